#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

// Decoded sound between libVLC's audio thread and the output's own thread: interleaved
// 16-bit samples with the presentation time of the oldest one, so that the output plays each
// sample when it is due and stays in step with the pictures.
class AudioRing
{
public:
    // Clock of the presentation times, in microseconds (libVLC's clock).
    using Clock = std::int64_t (*)();

    explicit AudioRing(Clock clock);

    void setFormat(unsigned sampleRate, unsigned channels);
    void clear();
    // Appends `frames` sample frames, the first one due at `pts` (0: as soon as possible).
    void push(const std::int16_t *samples, unsigned frames, std::int64_t pts);

    // Fills `bytes` bytes of `destination` with whole sample frames that are due once the
    // `queuedMs` already queued at the device have played; silence where none are. Never waits.
    // Returns the number of sample frames taken from the ring.
    unsigned render(void *destination, unsigned bytes, unsigned queuedMs, bool playing);

    void setVolume(int percent);
    int volume() const { return m_volume.load(); }

private:
    std::size_t framesQueued() const;
    void appendSilence(std::size_t frames);
    void dropFrames(std::size_t frames);       // the oldest ones
    void dropNewestFrames(std::size_t frames); // the latest ones, not played yet
    void readFrames(std::int16_t *out, std::size_t frames);

    Clock m_clock;
    std::atomic<int> m_volume{100};
    std::mutex m_mutex;
    unsigned m_sampleRate = 0;
    unsigned m_channels = 0;
    std::vector<std::int16_t> m_ring; // capacity in samples, a whole number of frames
    std::size_t m_readPos = 0;        // in samples
    std::size_t m_fill = 0;           // in samples
    std::int64_t m_headPts = 0;       // due time of the sample at m_readPos, 0 if unknown
};
