#pragma once

#include <QString>

// The pitch of the sound most recently written into a WAV file that is still being recorded
// (16-bit PCM, its sizes not yet final).
class WavTone
{
public:
    // The tone's frequency over the last `seconds` of the file, from its rising zero crossings
    // in the first channel; 0 when that stretch holds no tone (missing file, silence).
    static double recentFrequency(const QString &path, double seconds = 1.0);
};
