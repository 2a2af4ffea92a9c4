#pragma once

#include "SoundApi.h"

#include <cstddef>
#include <memory>
#include <string>

namespace platform {

// Where a playing sound buffer's data goes. write() takes the next bytes at the play cursor
// and returns about when they have been played, which paces the cursor.
class SoundSink
{
public:
    virtual ~SoundSink() = default;
    // Playback (re)starts: the sink's clock begins now.
    virtual void start() {}
    // Playback stops; unplayed data may be dropped.
    virtual void stop() {}
    virtual bool write(const uint8_t *data, size_t bytes) = 0;
};

// The sink named by TELORA_AUDIO_DEVICE: "wav:/path/file.wav" writes a WAV file paced by the
// clock ("%w" in the path stands for the owner window's id, so that each player of a page
// records into a file of its own); any other value names an ALSA PCM; unset means the ALSA PCM
// "default". Null with `error` filled when the sink cannot be opened.
std::unique_ptr<SoundSink> openSoundSink(const WaveFormat &format, void *ownerWindow,
                                         std::string *error);

} // namespace platform
