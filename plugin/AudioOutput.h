#pragma once

#include "AutoResetEvent.h"
#include "player.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

namespace platform {
class SoundBuffer;
class SoundDevice;
} // namespace platform

// One open sound output of the player library: a looping buffer of about a quarter of a
// second with ten position notifications, kept topped up to just over half by a thread that
// pulls chunks of whole sample frames with playerAudioRender (2048 bytes, 512 frames, for
// stereo). When the device fails under it (a headset unplugged), the thread opens it again, at
// most once a second, until the output is closed.
struct AudioOutput
{
    static constexpr uint32_t maxChunkBytes = 2048;
    static constexpr int notificationCount = 10;

    uint32_t sampleRate = 0;
    uint32_t channels = 0;
    uint32_t chunkFrames = 0; // whole sample frames per chunk
    uint32_t chunkBytes = 0;  // chunkFrames x channels x 2, at most maxChunkBytes
    playerAudioSource source = nullptr;
    void *ownerWindow = nullptr; // the sound device's owner: the instance's browser window
    // Null while a failed device waits to be opened again (the audio thread's own).
    std::unique_ptr<platform::SoundDevice> device;
    std::unique_ptr<platform::SoundBuffer> buffer;
    platform::AutoResetEvent event;
    int32_t bufferBytes = 0;
    std::atomic<int> running{0};
    std::atomic<uint32_t> reopenings{0}; // devices opened again after a failure
    uint32_t underrunsReported = 0;
    std::thread thread;
};

// The sample frames of one chunk: as many as fit in 2048 bytes; 0 for no or too many channels.
uint32_t audioChunkFrames(uint32_t channels);
// A quarter of the byte rate, rounded down to whole chunks, plus one chunk.
uint32_t audioBufferBytes(uint32_t sampleRate, uint32_t channels);
// The middle of the index-th tenth of the buffer.
uint32_t audioNotificationOffset(int index, uint32_t bufferBytes);

// Opens an output whose sound device is owned by `ownerWindow`; null (after writing "Error
// initializing DirectSound output" to standard output) when the sound device fails.
AudioOutput *openAudioOutput(void *ownerWindow, unsigned sampleRate, unsigned channels,
                             playerAudioSource source);
// Stops the output's thread and frees it; null is accepted.
void closeAudioOutput(AudioOutput *output);

// The player library's audio callbacks; `context` is the instance's PluginPlayer, whose browser
// window owns the sound device.
void *audioOpen(void *context, unsigned sampleRate, unsigned channels, playerAudioSource source);
void audioClose(void *context, void *output);
