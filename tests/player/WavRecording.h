#pragma once

#include "player.h"

#include <QString>
#include <QVector>

#include <atomic>
#include <cstdint>
#include <vector>

// The plug-in's own sound output as a player's consumer, recording into the WAV file that
// TELORA_AUDIO_DEVICE names; and the readers of such a file once it is finished.
struct WavRecording
{
    std::atomic<int> opened{0};
    std::atomic<unsigned> lastRate{0};
    std::atomic<unsigned> channels{0};

    PlayerCallbacks callbacks();

    // Channel 0 of a finished 16-bit WAV file.
    static std::vector<std::int16_t> firstChannel(const QString &path, unsigned *sampleRate);
    // Each channel of the last second of a finished 16-bit WAV file, on its own.
    static QVector<std::vector<std::int16_t>> lastSecondByChannel(const QString &path,
                                                                  unsigned *sampleRate);

private:
    static void *open(void *context, unsigned sampleRate, unsigned channels,
                      playerAudioSource source);
    static void close(void *context, void *output);
};

// Frequency of a tone from its rising zero crossings.
double toneFrequency(const std::vector<std::int16_t> &samples, unsigned sampleRate);
