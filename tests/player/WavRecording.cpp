/*
 * Connects the library's sound to the audio output used elsewhere in the program, and reads back
 * the WAV file that output writes. callbacks() hands the library a no-op status callback, open and
 * close, and no picture callback. open records the format and counts openings before handing over
 * to openAudioOutput. The readers take sample data to start right after a 44-byte header, with
 * channel count and sample rate read from that header.
 */
#include "WavRecording.h"

#include "AudioOutput.h"

#include <QFile>
#include <QtEndian>

PlayerCallbacks WavRecording::callbacks()
{
    // A lambda without captures converts to the plain function pointer the struct expects.
    return PlayerCallbacks{this, [](void *, int, float) {}, &WavRecording::open,
                           &WavRecording::close, nullptr};
}

void *WavRecording::open(void *context, unsigned sampleRate, unsigned channels,
                         playerAudioSource source)
{
    static int ownerWindow;
    auto *self = static_cast<WavRecording *>(context);
    self->lastRate = sampleRate;
    self->channels = channels;
    ++self->opened;
    // The address of the static int serves as owner for every output opened here.
    return openAudioOutput(&ownerWindow, sampleRate, channels, source);
}

void WavRecording::close(void *, void *output)
{
    closeAudioOutput(static_cast<AudioOutput *>(output));
}

namespace {

// The bytes of a finished 16-bit WAV file and its channel count; empty when it is no such file.
QByteArray readWav(const QString &path, quint16 *channels, unsigned *sampleRate)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    // A canonical header is 44 bytes; channel count sits at offset 22 and sample rate at 24.
    if (bytes.size() < 44)
        return {};
    *channels = qFromLittleEndian<quint16>(bytes.constData() + 22);
    *sampleRate = qFromLittleEndian<quint32>(bytes.constData() + 24);
    // Zero channels yields empty, so the readers never divide by zero.
    return *channels ? bytes : QByteArray();
}

} // namespace

std::vector<std::int16_t> WavRecording::firstChannel(const QString &path, unsigned *sampleRate)
{
    quint16 channels = 0;
    const QByteArray bytes = readWav(path, &channels, sampleRate);
    std::vector<std::int16_t> samples;
    // Each frame is 2 * channels bytes: stereo reads offsets 44, 48, 52 and so on, stopping before
    // a frame that does not fit whole.
    for (int at = 44; !bytes.isEmpty() && at + 2 * channels <= bytes.size(); at += 2 * channels)
        samples.push_back(qFromLittleEndian<qint16>(bytes.constData() + at));
    return samples;
}

QVector<std::vector<std::int16_t>> WavRecording::lastSecondByChannel(const QString &path,
                                                                     unsigned *sampleRate)
{
    quint16 channels = 0;
    const QByteArray bytes = readWav(path, &channels, sampleRate);
    if (bytes.isEmpty())
        return {};
    const int frames = (bytes.size() - 44) / (2 * channels);
    // At 48000 Hz with 100000 frames, reading starts at frame 52000; shorter files are read from
    // frame 0.
    const int first = qMax(0, frames - int(*sampleRate));
    QVector<std::vector<std::int16_t>> byChannel(channels);
    for (int frame = first; frame < frames; ++frame) {
        for (int channel = 0; channel < channels; ++channel)
            byChannel[channel].push_back(qFromLittleEndian<qint16>(
                bytes.constData() + 44 + 2 * (frame * channels + channel)));
    }
    return byChannel;
}

double toneFrequency(const std::vector<std::int16_t> &samples, unsigned sampleRate)
{
    int crossings = 0;
    for (std::size_t i = 1; i < samples.size(); ++i)
        crossings += samples[i - 1] < 0 && samples[i] >= 0;
    // A tone crosses zero upward once a period: 440 crossings over 48000 samples at 48000 Hz give
    // 440 Hz. Empty input gives 0.
    return samples.empty() ? 0.0 : double(crossings) * sampleRate / double(samples.size());
}
