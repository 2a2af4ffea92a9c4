#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// Counters of what playback delivered (pictures drawn, sound underruns), for benchmarks that
// watch the real program from outside. Only when TELORA_PLUGIN_STATS names a file: then the
// counters are written there about once a second and when a view goes away. Otherwise
// instance() is null and playback pays one pointer test.
class PlaybackStats
{
public:
    static PlaybackStats *instance();

    // GUI thread.
    void frameShown();
    void writeIfDue();
    void write();

    // Any thread (the sound threads).
    void addUnderruns(uint32_t count);

private:
    explicit PlaybackStats(std::string path);

    const std::string m_path;
    uint64_t m_framesShown = 0;
    int64_t m_lastWriteMs = 0;
    std::atomic<uint64_t> m_underruns{0};
};
