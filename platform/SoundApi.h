#pragma once

// Types and constants of the sound stand-in, shaped after the DirectSound interface that
// the plug-in's audio output was written against: a device, a looping secondary buffer with a
// play cursor, two-region Lock/Unlock and position notifications.

#include <cstdint>

namespace platform {

class AutoResetEvent;

// Results: 0 is success, failures have the top bit set (the DirectSound values).
using SoundResult = uint32_t;
constexpr SoundResult soundOk = 0;
constexpr SoundResult soundErrorGeneric = 0x80004005;
constexpr SoundResult soundErrorInvalidParam = 0x80070057;
constexpr SoundResult soundErrorBufferLost = 0x88780096;
constexpr SoundResult soundErrorInvalidCall = 0x88780032;
constexpr SoundResult soundErrorPrioLevelNeeded = 0x88780046;
inline bool soundFailed(SoundResult result)
{
    return (result & 0x80000000u) != 0;
}

constexpr uint16_t waveFormatPcm = 1;

struct WaveFormat
{
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint16_t cbSize = 0;
};

struct SoundGuid
{
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8] = {};
};

// Buffer capability flags.
constexpr uint32_t soundBufferCtrlPositionNotify = 0x00000100;
constexpr uint32_t soundBufferGetCurrentPosition2 = 0x00010000;
constexpr uint32_t soundBufferGlobalFocus = 0x00008000;

struct SoundBufferDescription
{
    uint32_t size = 0; // sizeof(SoundBufferDescription)
    uint32_t flags = 0;
    uint32_t bufferBytes = 0;
    uint32_t reserved = 0;
    const WaveFormat *format = nullptr;
    SoundGuid algorithm3d;
};

struct SoundBufferCaps
{
    uint32_t size = 0; // sizeof(SoundBufferCaps)
    uint32_t flags = 0;
    uint32_t bufferBytes = 0;
    uint32_t unlockTransferRate = 0;
    uint32_t playCpuOverhead = 0;
};

// A position notification: `event` is set when the play cursor passes `offset`.
constexpr uint32_t soundNotifyOffsetStop = 0xFFFFFFFF;
struct PositionNotify
{
    uint32_t offset = 0;
    AutoResetEvent *event = nullptr;
};

// Buffer status bits.
constexpr uint32_t soundStatusPlaying = 0x1;
constexpr uint32_t soundStatusBufferLost = 0x2;
constexpr uint32_t soundStatusLooping = 0x4;

// Cooperative levels and play flags.
constexpr uint32_t soundLevelNormal = 1;
constexpr uint32_t soundLevelPriority = 2;
constexpr uint32_t soundPlayLooping = 1;

} // namespace platform
