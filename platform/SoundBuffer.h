#pragma once

#include "SoundApi.h"
#include "SoundFaults.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

class SoundNotify;
class SoundSink;

// A secondary sound buffer: a ring of bytes that, once playing, a thread of its own hands to
// the sink from the play cursor on, period by period, setting the notification events the
// cursor passes.
class SoundBuffer
{
public:
    SoundBuffer(const WaveFormat &format, uint32_t flags, uint32_t bytes,
                std::unique_ptr<SoundSink> sink, const SoundFaults &faults);
    ~SoundBuffer();

    SoundResult queryNotify(std::unique_ptr<SoundNotify> *notify);
    SoundResult getCaps(SoundBufferCaps *caps) const;
    SoundResult getCurrentPosition(uint32_t *playCursor, uint32_t *writeCursor) const;
    // Playing, looping, lost. A buffer whose device failed under it stops playing by itself.
    SoundResult getStatus(uint32_t *status) const;
    // Gives direct access to `bytes` bytes from `offset`, in two regions when they wrap.
    SoundResult lock(uint32_t offset, uint32_t bytes, void **region1, uint32_t *bytes1,
                     void **region2, uint32_t *bytes2, uint32_t flags);
    SoundResult play(uint32_t reserved, uint32_t priority, uint32_t flags);
    SoundResult stop();
    SoundResult unlock(void *region1, uint32_t bytes1, void *region2, uint32_t bytes2);
    SoundResult restore();

    // Beyond the DirectSound shape, for tests.
    std::vector<uint32_t> notificationOffsets() const;
    uint32_t unlocksBeforePlay() const;
    // Times the play cursor overtook the data written so far and played stale data.
    uint32_t underruns() const;
    bool isPlaying() const;

private:
    friend class SoundNotify;
    SoundResult setNotifications(std::vector<PositionNotify> positions);
    void playbackLoop();
    void advanceCursor(uint32_t from, uint32_t bytes);

    const WaveFormat m_format;
    const uint32_t m_flags;
    const uint32_t m_periodBytes;
    const SoundFaults m_faults;
    std::vector<uint8_t> m_data;
    std::unique_ptr<SoundSink> m_sink;

    mutable std::mutex m_mutex;
    uint32_t m_playCursor = 0;
    bool m_playing = false;
    bool m_looping = false;
    bool m_lost = false;
    bool m_everPlayed = false;
    uint32_t m_lockCount = 0;
    std::vector<PositionNotify> m_notifications;
    uint32_t m_unlocksBeforePlay = 0;
    uint32_t m_queuedBytes = 0;
    uint32_t m_underruns = 0;
    std::thread m_thread;
};

} // namespace platform
