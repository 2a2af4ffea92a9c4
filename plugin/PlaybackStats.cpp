/*
 * Keeps process-wide playback counters behind a singleton made on first use, and writes them as
 * three name-value lines to the file TELORA_PLUGIN_STATS names. writeIfDue() limits writes to one
 * per interval; write() rewrites the whole file. The underrun count is atomic for the sound
 * threads, the other fields are used from the GUI thread.
 */
#include "PlaybackStats.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

constexpr int64_t writeIntervalMs = 1000;

int64_t monotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Milliseconds from seconds and nanoseconds, e.g. 3 s and 250000000 ns give 3250.
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

} // namespace

PlaybackStats *PlaybackStats::instance()
{
    // Never destroyed: sound threads may still count while the library unloads.
    static PlaybackStats *const stats = [] {
        const char *path = std::getenv("TELORA_PLUGIN_STATS");
        // An unset or empty variable leaves the instance null for the life of the process.
        return path && *path ? new PlaybackStats(path) : nullptr;
    }();
    return stats;
}

PlaybackStats::PlaybackStats(std::string path) : m_path(std::move(path)) {}

void PlaybackStats::frameShown()
{
    ++m_framesShown;
}

void PlaybackStats::addUnderruns(uint32_t count)
{
    m_underruns += count;
}

void PlaybackStats::writeIfDue()
{
    if (monotonicMs() - m_lastWriteMs >= writeIntervalMs)
        write();
}

void PlaybackStats::write()
{
    m_lastWriteMs = monotonicMs();
    // Written aside and renamed, so a reader never sees half a file.
    const std::string partial = m_path + ".part";
    FILE *file = std::fopen(partial.c_str(), "w");
    if (!file)
        return;
    std::fprintf(file, "time_ms %lld\nframes_shown %llu\naudio_underruns %llu\n",
                 static_cast<long long>(m_lastWriteMs),
                 static_cast<unsigned long long>(m_framesShown),
                 static_cast<unsigned long long>(m_underruns.load()));
    // Renamed only after a clean close; on failure the previous file stays as it was.
    if (std::fclose(file) == 0)
        std::rename(partial.c_str(), m_path.c_str());
}
