#pragma once

#include "SoundApi.h"

#include <memory>

namespace platform {

class SoundBuffer;

// The sound device: creates secondary buffers once a cooperative level is set for an owner
// window.
class SoundDevice
{
public:
    // `deviceId` null selects the default device (the only one).
    static SoundResult create(const SoundGuid *deviceId, std::unique_ptr<SoundDevice> *device);

    // Fails for a null window, as the owner window is required.
    SoundResult setCooperativeLevel(void *window, uint32_t level);
    // Opens the sink of TELORA_AUDIO_DEVICE for the buffer's format.
    SoundResult createSoundBuffer(const SoundBufferDescription &description,
                                  std::unique_ptr<SoundBuffer> *buffer);

    // Beyond the DirectSound shape, for tests.
    void *ownerWindow() const { return m_window; }

private:
    SoundDevice() = default;

    uint32_t m_level = 0;
    void *m_window = nullptr;
};

} // namespace platform
