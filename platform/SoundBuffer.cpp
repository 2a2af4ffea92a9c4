/*
 * Emulates a sound buffer. Callers lock regions of the byte ring, write into them and unlock them.
 * play() then starts a thread that copies one period at a time from the play cursor to the sink,
 * and the sink's write paces it. One mutex guards the cursor, flags, notifications and counters
 * that the caller's thread and the playback thread share; sink writes and event setting happen
 * outside it. After each period, advanceCursor moves the cursor, sets the events it passed, counts
 * underruns against the bytes unlocked so far and ends a one-shot pass at the wrap.
 */
#include "SoundBuffer.h"

#include "AutoResetEvent.h"
#include "SoundNotify.h"
#include "SoundSink.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

// The sink takes 10 ms of sound at a time.
uint32_t periodBytesFor(const WaveFormat &format, uint32_t bufferBytes)
{
    // Ten milliseconds is samplesPerSec / 100 frames, at least one; e.g. 44100 Hz with blockAlign
    // 4 gives 441 frames, or 1764 bytes.
    const uint32_t frames = std::max<uint32_t>(1, format.samplesPerSec / 100);
    // A ring smaller than one period is sent whole each time, starting at the cursor.
    return std::min(bufferBytes, frames * format.blockAlign);
}

} // namespace

SoundBuffer::SoundBuffer(const WaveFormat &format, uint32_t flags, uint32_t bytes,
                         std::unique_ptr<SoundSink> sink, const SoundFaults &faults)
    : m_format(format), m_flags(flags), m_periodBytes(periodBytesFor(format, bytes)),
      m_faults(faults), m_data(bytes, 0), m_sink(std::move(sink))
{
}

SoundBuffer::~SoundBuffer()
{
    // Stopping joins the playback thread before the members it reads are destroyed.
    stop();
}

SoundResult SoundBuffer::queryNotify(std::unique_ptr<SoundNotify> *notify)
{
    // Notification is offered only to a buffer created with the position-notify flag; the returned
    // object keeps a plain pointer to this buffer.
    if (!notify || !(m_flags & soundBufferCtrlPositionNotify))
        return soundErrorInvalidParam;
    notify->reset(new SoundNotify(this));
    return soundOk;
}

SoundResult SoundBuffer::getCaps(SoundBufferCaps *caps) const
{
    if (!caps || caps->size != sizeof(SoundBufferCaps))
        return soundErrorInvalidParam;
    caps->flags = m_flags;
    caps->bufferBytes = uint32_t(m_data.size());
    caps->unlockTransferRate = 0;
    caps->playCpuOverhead = 0;
    return soundOk;
}

SoundResult SoundBuffer::getCurrentPosition(uint32_t *playCursor, uint32_t *writeCursor) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (playCursor)
        *playCursor = m_playCursor;
    // Data up to one period ahead of the play cursor is already committed to the sink.
    if (writeCursor)
        *writeCursor = m_playing ? (m_playCursor + m_periodBytes) % m_data.size() : m_playCursor;
    return soundOk;
}

SoundResult SoundBuffer::getStatus(uint32_t *status) const
{
    if (!status)
        return soundErrorInvalidParam;
    std::lock_guard<std::mutex> lock(m_mutex);
    *status = (m_playing ? soundStatusPlaying : 0) |
              (m_playing && m_looping ? soundStatusLooping : 0) |
              (m_lost ? soundStatusBufferLost : 0);
    return soundOk;
}

SoundResult SoundBuffer::lock(uint32_t offset, uint32_t bytes, void **region1, uint32_t *bytes1,
                              void **region2, uint32_t *bytes2, uint32_t flags)
{
    (void)flags;
    const uint32_t size = uint32_t(m_data.size());
    if (!region1 || !bytes1 || offset >= size || bytes == 0 || bytes > size)
        return soundErrorInvalidParam;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Each Lock call that passes the argument checks is counted from 1, so lost-lock=N hits
        // the N-th; the lost state then lasts until restore().
        ++m_lockCount;
        if (m_faults.lostLocks.count(m_lockCount))
            m_lost = true;
        if (m_lost)
            return soundErrorBufferLost;
    }
    // Example: offset 3000 and 1764 bytes in a 4000-byte ring give 1000 bytes at 3000 and 764 from
    // the start.
    const uint32_t first = std::min(bytes, size - offset);
    *region1 = m_data.data() + offset;
    *bytes1 = first;
    const uint32_t rest = bytes - first;
    if (region2)
        *region2 = rest ? m_data.data() : nullptr;
    if (bytes2)
        *bytes2 = rest;
    if (rest && !region2)
        return soundErrorInvalidParam;
    return soundOk;
}

SoundResult SoundBuffer::unlock(void *region1, uint32_t bytes1, void *region2, uint32_t bytes2)
{
    const uint8_t *begin = m_data.data();
    const uint8_t *end = begin + m_data.size();
    auto inside = [&](void *region, uint32_t bytes) {
        const auto *at = static_cast<const uint8_t *>(region);
        return at >= begin && at + bytes <= end;
    };
    // Only the bounds are checked, so any range inside the ring is accepted.
    if (!region1 || !inside(region1, bytes1) || (region2 && !inside(region2, bytes2)))
        return soundErrorInvalidParam;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_everPlayed)
        ++m_unlocksBeforePlay;
    // Unlocked bytes count as queued data, capped at one ring; advanceCursor uses them up to
    // detect underruns.
    m_queuedBytes = std::min<uint32_t>(uint32_t(m_data.size()),
                                       m_queuedBytes + bytes1 + (region2 ? bytes2 : 0));
    return soundOk;
}

SoundResult SoundBuffer::restore()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lost = false;
    return soundOk;
}

SoundResult SoundBuffer::play(uint32_t reserved, uint32_t priority, uint32_t flags)
{
    if (reserved != 0)
        return soundErrorInvalidParam;
    (void)priority;
    std::thread finishedPass;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_faults.playFails || m_lost)
            return m_lost ? soundErrorBufferLost : soundErrorGeneric;
        // The looping flag is taken even while already playing, so a running pass can switch
        // between looping and one-shot.
        m_looping = (flags & soundPlayLooping) != 0;
        if (m_playing)
            return soundOk;
        finishedPass = std::move(m_thread);
    }
    // A pass that ended by itself (one-shot, or its device failed): its thread still takes
    // the lock once on its way out, so it is joined without holding it.
    if (finishedPass.joinable())
        finishedPass.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_playing || m_thread.joinable())
        return soundOk; // another play() came first
    m_playing = true;
    m_everPlayed = true;
    // The sink's clock starts before the thread's first write.
    m_sink->start();
    m_thread = std::thread(&SoundBuffer::playbackLoop, this);
    return soundOk;
}

SoundResult SoundBuffer::stop()
{
    std::vector<PositionNotify> onStop;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const bool wasPlaying = m_playing;
        m_playing = false;
        // Stop-offset events fire only when this call ended a pass, and only after the thread is
        // joined and the sink stopped, outside the lock.
        if (wasPlaying) {
            for (const PositionNotify &notify : m_notifications)
                if (notify.offset == soundNotifyOffsetStop)
                    onStop.push_back(notify);
        }
    }
    // Joined without the lock, since the loop takes it at each period to see that m_playing was
    // cleared.
    if (m_thread.joinable())
        m_thread.join();
    m_sink->stop();
    for (const PositionNotify &notify : onStop)
        notify.event->set();
    return soundOk;
}

uint32_t SoundBuffer::underruns() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_underruns;
}

uint32_t SoundBuffer::unlocksBeforePlay() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_unlocksBeforePlay;
}

bool SoundBuffer::isPlaying() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_playing;
}

std::vector<uint32_t> SoundBuffer::notificationOffsets() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<uint32_t> offsets;
    for (const PositionNotify &notify : m_notifications)
        offsets.push_back(notify.offset);
    return offsets;
}

SoundResult SoundBuffer::setNotifications(std::vector<PositionNotify> positions)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_playing)
        return soundErrorInvalidCall;
    // Every position is checked before the old list is replaced, so a refused call leaves it
    // unchanged.
    for (const PositionNotify &notify : positions) {
        if (!notify.event ||
            (notify.offset >= m_data.size() && notify.offset != soundNotifyOffsetStop))
            return soundErrorInvalidParam;
    }
    m_notifications = std::move(positions);
    return soundOk;
}

void SoundBuffer::playbackLoop()
{
    const uint32_t size = uint32_t(m_data.size());
    std::vector<uint8_t> period(m_periodBytes);
    for (;;) {
        uint32_t from;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_playing)
                return;
            // Only the start offset is read under the lock; the bytes are copied without it.
            from = m_playCursor;
        }
        const uint32_t first = std::min(m_periodBytes, size - from);
        std::memcpy(period.data(), m_data.data() + from, first);
        // The part past the end of the ring is taken from offset 0, so the sink always gets a full
        // period.
        std::memcpy(period.data() + first, m_data.data(), m_periodBytes - first);
        // A failed write, real or injected, ends the pass as if stopped but without the
        // stop-offset events; the next play() joins this thread.
        if (m_faults.nextWriteFails() || !m_sink->write(period.data(), period.size())) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_playing = false;
            return;
        }
        advanceCursor(from, m_periodBytes);
    }
}

void SoundBuffer::advanceCursor(uint32_t from, uint32_t bytes)
{
    const uint32_t size = uint32_t(m_data.size());
    std::vector<AutoResetEvent *> passed;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const PositionNotify &notify : m_notifications) {
            if (notify.offset == soundNotifyOffsetStop)
                continue;
            // Distance forward from the period's start to the offset; e.g. size 4000, from 3800
            // and offset 100 give 300, which lies within a 400-byte period, so the event is set.
            const uint32_t distance = (notify.offset + size - from) % size;
            if (distance < bytes)
                passed.push_back(notify.event);
        }
        // Playing more than was unlocked counts one underrun and drops the remainder.
        if (bytes > m_queuedBytes) {
            ++m_underruns;
            m_queuedBytes = 0;
        } else {
            m_queuedBytes -= bytes;
        }
        // Reaching the end exactly also counts as a wrap: a one-shot pass stops there with the
        // cursor back at 0.
        const bool wrapped = from + bytes >= size;
        m_playCursor = (from + bytes) % size;
        if (wrapped && !m_looping) {
            m_playing = false;
            m_playCursor = 0;
        }
    }
    // Events are set after the lock is released.
    for (AutoResetEvent *event : passed)
        event->set();
}

} // namespace platform
