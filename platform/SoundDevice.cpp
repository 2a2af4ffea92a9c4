/*
 * Checks each request before creating buffers. A device exists only for the default id, needs a
 * cooperative level and an owner window, and accepts only consistent 8- or 16-bit PCM formats.
 * Each buffer gets the faults read from the environment at that moment and a newly opened sink.
 */
#include "SoundDevice.h"

#include "SoundBuffer.h"
#include "SoundFaults.h"
#include "SoundSink.h"

#include <cstdio>

namespace platform {

namespace {

bool isValidPcmFormat(const WaveFormat *format)
{
    // Example: stereo 16-bit at 44100 Hz needs blockAlign 4 and avgBytesPerSec 176400.
    return format && format->formatTag == waveFormatPcm && format->channels > 0 &&
           format->samplesPerSec > 0 &&
           (format->bitsPerSample == 8 || format->bitsPerSample == 16) &&
           format->blockAlign == format->channels * format->bitsPerSample / 8 &&
           format->avgBytesPerSec == format->blockAlign * format->samplesPerSec;
}

} // namespace

SoundResult SoundDevice::create(const SoundGuid *deviceId, std::unique_ptr<SoundDevice> *device)
{
    if (!device || deviceId)
        return soundErrorInvalidParam;
    device->reset(new SoundDevice);
    return soundOk;
}

SoundResult SoundDevice::setCooperativeLevel(void *window, uint32_t level)
{
    if (!window || level < soundLevelNormal || level > 3)
        return soundErrorInvalidParam;
    m_level = level;
    m_window = window;
    return soundOk;
}

SoundResult SoundDevice::createSoundBuffer(const SoundBufferDescription &description,
                                           std::unique_ptr<SoundBuffer> *buffer)
{
    if (!buffer)
        return soundErrorInvalidParam;
    // Zero means setCooperativeLevel has not yet succeeded.
    if (m_level == 0)
        return soundErrorPrioLevelNeeded;
    if (description.size != sizeof(SoundBufferDescription) ||
        !isValidPcmFormat(description.format) || description.bufferBytes < 4 ||
        description.bufferBytes > 0x0FFFFFFF)
        return soundErrorInvalidParam;

    const SoundFaults faults = SoundFaults::fromEnvironment();
    uint32_t bytes = faults.grantedBytes ? faults.grantedBytes : description.bufferBytes;
    // Rounded down to whole frames, e.g. 4410 with blockAlign 4 becomes 4408.
    bytes -= bytes % description.format->blockAlign;

    // Preset so that an injected open failure still prints a reason; openSoundSink fills it in on
    // a real failure.
    std::string error = "the sink failed to open (fault injected)";
    std::unique_ptr<SoundSink> sink =
        faults.nextOpenFails() ? nullptr : openSoundSink(*description.format, m_window, &error);
    if (!sink) {
        std::fprintf(stderr, "sound: %s\n", error.c_str());
        return soundErrorGeneric;
    }
    buffer->reset(
        new SoundBuffer(*description.format, description.flags, bytes, std::move(sink), faults));
    return soundOk;
}

} // namespace platform
