/*
 * Plays interleaved 16-bit little-endian sound through an ALSA PCM: open configures the device and
 * hands back the sink, write blocks until every whole frame has gone out, stop discards what is
 * queued and readies the device for the next write, and the destructor discards the queue before
 * closing.
 */
#include "AlsaSoundSink.h"

#include <alsa/asoundlib.h>

namespace platform {

namespace {
// Keep the device's own queue short: the sound buffer in front of it holds the real margin.
constexpr unsigned deviceLatencyMicroseconds = 50000;
} // namespace

std::unique_ptr<SoundSink> AlsaSoundSink::open(const std::string &pcmName, const WaveFormat &format,
                                               std::string *error)
{
    snd_pcm_t *pcm = nullptr;
    int result = snd_pcm_open(&pcm, pcmName.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
    if (result < 0) {
        if (error)
            *error = "cannot open ALSA PCM " + pcmName + ": " + snd_strerror(result);
        return nullptr;
    }
    // The 1 lets ALSA resample when the device lacks the requested rate; the format is always
    // S16_LE whatever the WaveFormat says.
    result =
        snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED,
                           format.channels, format.samplesPerSec, 1, deviceLatencyMicroseconds);
    if (result < 0) {
        if (error)
            *error = "cannot configure ALSA PCM " + pcmName + ": " + snd_strerror(result);
        snd_pcm_close(pcm);
        return nullptr;
    }
    return std::unique_ptr<SoundSink>(new AlsaSoundSink(pcm, format.blockAlign));
}

// A zero block alignment is taken as 1, so that write never divides by zero.
AlsaSoundSink::AlsaSoundSink(snd_pcm_t *pcm, uint32_t blockAlign)
    : m_pcm(pcm), m_blockAlign(blockAlign ? blockAlign : 1)
{
}

AlsaSoundSink::~AlsaSoundSink()
{
    snd_pcm_drop(m_pcm);
    snd_pcm_close(m_pcm);
}

void AlsaSoundSink::stop()
{
    snd_pcm_drop(m_pcm);
    snd_pcm_prepare(m_pcm);
}

bool AlsaSoundSink::write(const uint8_t *data, size_t bytes)
{
    // Only whole frames go out: with a blockAlign of 4, 10 bytes give 2 frames and the last 2
    // bytes are never written.
    snd_pcm_uframes_t frames = bytes / m_blockAlign;
    while (frames > 0) {
        snd_pcm_sframes_t written = snd_pcm_writei(m_pcm, data, frames);
        if (written < 0) {
            // An underrun or a suspend: recover and go on, as a sound card keeps playing.
            if (snd_pcm_recover(m_pcm, int(written), 1) < 0)
                return false;
            continue;
        }
        frames -= snd_pcm_uframes_t(written);
        data += size_t(written) * m_blockAlign;
    }
    return true;
}

} // namespace platform
