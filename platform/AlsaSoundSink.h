#pragma once

#include "SoundSink.h"

typedef struct _snd_pcm snd_pcm_t;

namespace platform {

// Plays into an ALSA PCM; blocking writes pace the buffer's play cursor.
class AlsaSoundSink : public SoundSink
{
public:
    static std::unique_ptr<SoundSink> open(const std::string &pcmName, const WaveFormat &format,
                                           std::string *error);
    ~AlsaSoundSink() override;

    void stop() override;
    bool write(const uint8_t *data, size_t bytes) override;

private:
    AlsaSoundSink(snd_pcm_t *pcm, uint32_t blockAlign);

    snd_pcm_t *m_pcm;
    uint32_t m_blockAlign;
};

} // namespace platform
