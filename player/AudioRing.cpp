#include "AudioRing.h"

#include <algorithm>
#include <cstring>

namespace {
// Two seconds of sound: far more than libVLC decodes ahead of time with our caching.
constexpr unsigned RingSeconds = 2;
// A head that is due later than this is held back (silence); one later than LateUs is dropped.
constexpr std::int64_t EarlyUs = 30000;
constexpr std::int64_t LateUs = 120000;
constexpr int MaxVolume = 200;
// A block due this much later than where the queued sound ends follows a gap (datagrams lost
// with the sound they carried): the gap is played as silence, so that what follows stays due
// when it is due and the queued sound plays on. A block that lies further ahead starts over
// (the stream's clock jumped: a restarted sender, a long outage).
constexpr std::int64_t GapToleranceUs = 5000;
constexpr std::int64_t MaxConcealedGapUs = 1500000;
// A block due this much earlier than where the queued sound ends overlaps it: its time was
// estimated anew. libVLC dates the first blocks after a start 150 to 210 ms later than those
// that follow; appended as they came, they kept the sound that far behind the pictures, and
// later gaps in the sound were swallowed instead of played as silence. The newer time wins:
// the queued sound the block overlaps is dropped. Smaller overlaps are the time stamps' jitter.
constexpr std::int64_t OverlapToleranceUs = 20000;

std::int16_t scaled(std::int16_t sample, int volume)
{
    const int value = int(sample) * volume / 100;
    return std::int16_t(std::clamp(value, -32768, 32767));
}
} // namespace

AudioRing::AudioRing(Clock clock) : m_clock(clock) {}

void AudioRing::setFormat(unsigned sampleRate, unsigned channels)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sampleRate = sampleRate;
    m_channels = channels;
    m_ring.assign(std::size_t(sampleRate) * channels * RingSeconds, 0);
    m_readPos = 0;
    m_fill = 0;
    m_headPts = 0;
}

void AudioRing::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_readPos = 0;
    m_fill = 0;
    m_headPts = 0;
}

std::size_t AudioRing::framesQueued() const
{
    return m_channels ? m_fill / m_channels : 0;
}

void AudioRing::push(const std::int16_t *samples, unsigned frames, std::int64_t pts)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_ring.empty() || m_channels == 0)
        return;
    std::size_t count = std::size_t(frames) * m_channels;
    if (count > m_ring.size()) { // keep the newest part of an oversized block
        const std::size_t skipped = count - m_ring.size();
        samples += skipped;
        count = m_ring.size();
        if (pts > 0)
            pts += std::int64_t(skipped / m_channels) * 1000000 / m_sampleRate;
    }
    if (pts > 0 && m_headPts > 0 && m_fill > 0) {
        const std::int64_t queuedEnd =
            m_headPts + std::int64_t(framesQueued()) * 1000000 / m_sampleRate;
        const std::int64_t gap = pts - queuedEnd;
        if (gap > GapToleranceUs && gap <= MaxConcealedGapUs)
            appendSilence(std::size_t(gap * m_sampleRate / 1000000));
        else if (gap > MaxConcealedGapUs)
            dropFrames(framesQueued());
        else if (-gap > OverlapToleranceUs)
            dropNewestFrames(std::size_t(-gap * m_sampleRate / 1000000));
    }
    const std::size_t overflow =
        m_fill + count > m_ring.size() ? m_fill + count - m_ring.size() : 0;
    if (overflow)
        dropFrames(overflow / m_channels);
    if (m_fill == 0)
        m_headPts = pts;
    std::size_t writePos = (m_readPos + m_fill) % m_ring.size();
    const std::size_t first = std::min(count, m_ring.size() - writePos);
    std::memcpy(m_ring.data() + writePos, samples, first * sizeof(std::int16_t));
    std::memcpy(m_ring.data(), samples + first, (count - first) * sizeof(std::int16_t));
    m_fill += count;
}

void AudioRing::appendSilence(std::size_t frames)
{
    const std::size_t count = std::min(frames * m_channels, m_ring.size() - m_fill);
    const std::size_t writePos = (m_readPos + m_fill) % m_ring.size();
    const std::size_t first = std::min(count, m_ring.size() - writePos);
    std::fill_n(m_ring.begin() + std::ptrdiff_t(writePos), first, std::int16_t(0));
    std::fill_n(m_ring.begin(), count - first, std::int16_t(0));
    m_fill += count;
}

void AudioRing::dropFrames(std::size_t frames)
{
    const std::size_t count = std::min(frames * m_channels, m_fill);
    m_readPos = (m_readPos + count) % m_ring.size();
    m_fill -= count;
    if (m_headPts > 0)
        m_headPts += std::int64_t(count / m_channels) * 1000000 / m_sampleRate;
    if (m_fill == 0)
        m_headPts = 0;
}

void AudioRing::dropNewestFrames(std::size_t frames)
{
    m_fill -= std::min(frames * m_channels, m_fill);
    if (m_fill == 0)
        m_headPts = 0;
}

void AudioRing::readFrames(std::int16_t *out, std::size_t frames)
{
    const int volume = m_volume.load();
    const std::size_t count = frames * m_channels;
    for (std::size_t i = 0; i < count; ++i)
        out[i] = scaled(m_ring[(m_readPos + i) % m_ring.size()], volume);
    dropFrames(frames);
}

unsigned AudioRing::render(void *destination, unsigned bytes, unsigned queuedMs, bool playing)
{
    std::memset(destination, 0, bytes);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_channels == 0 || m_ring.empty())
        return 0;
    const std::size_t wanted = bytes / (sizeof(std::int16_t) * m_channels);
    if (!playing) {
        // Not shown: the sound of a live stream is skipped, not saved up.
        dropFrames(framesQueued());
        return 0;
    }
    std::size_t offset = 0; // frames of silence before the first sample
    if (m_headPts > 0) {
        const std::int64_t headEntersDevice = m_clock() + std::int64_t(queuedMs) * 1000;
        const std::int64_t early = m_headPts - headEntersDevice;
        if (early > EarlyUs) {
            offset = std::size_t(std::min<std::int64_t>(wanted, early * m_sampleRate / 1000000));
        } else if (early < -LateUs) {
            dropFrames(std::size_t(-early * m_sampleRate / 1000000));
        }
    }
    const std::size_t frames = std::min(wanted - offset, framesQueued());
    readFrames(static_cast<std::int16_t *>(destination) + offset * m_channels, frames);
    return unsigned(frames);
}

void AudioRing::setVolume(int percent)
{
    m_volume.store(std::clamp(percent, 0, MaxVolume));
}
