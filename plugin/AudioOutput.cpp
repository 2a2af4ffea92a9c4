#include "AudioOutput.h"

#include "PlaybackStats.h"
#include "PluginPlayer.h"
#include "PluginTrace.h"
#include "SoundBuffer.h"
#include "SoundDevice.h"
#include "SoundNotify.h"

#include <chrono>
#include <cstdio>
#include <cstring>

using namespace platform;

namespace {

void report(const char *message)
{
    std::puts(message);
    std::fflush(stdout);
}

WaveFormat waveFormatFor(uint32_t sampleRate, uint32_t channels)
{
    WaveFormat format;
    format.formatTag = waveFormatPcm;
    format.channels = uint16_t(channels);
    format.samplesPerSec = sampleRate;
    format.bitsPerSample = 16;
    format.blockAlign = uint16_t(format.channels * 2);
    format.avgBytesPerSec = format.blockAlign * sampleRate;
    format.cbSize = 0;
    return format;
}

bool createBuffer(AudioOutput *output)
{
    if (soundFailed(SoundDevice::create(nullptr, &output->device)))
        return false;
    if (soundFailed(output->device->setCooperativeLevel(output->ownerWindow, soundLevelPriority)))
        return false;
    const WaveFormat format = waveFormatFor(output->sampleRate, output->channels);
    SoundBufferDescription description;
    description.size = sizeof description;
    description.flags =
        soundBufferGetCurrentPosition2 | soundBufferGlobalFocus | soundBufferCtrlPositionNotify;
    description.bufferBytes = audioBufferBytes(output->sampleRate, output->channels);
    description.format = &format;
    if (soundFailed(output->device->createSoundBuffer(description, &output->buffer)))
        return false;
    std::unique_ptr<SoundNotify> notify;
    if (soundFailed(output->buffer->queryNotify(&notify)))
        return false;

    SoundBufferCaps caps;
    caps.size = sizeof caps;
    output->buffer->getCaps(&caps);
    output->bufferBytes = int32_t(caps.bufferBytes);
    PositionNotify positions[AudioOutput::notificationCount];
    for (int i = 0; i < AudioOutput::notificationCount; ++i) {
        positions[i].offset = audioNotificationOffset(i, caps.bufferBytes);
        positions[i].event = &output->event;
    }
    notify->setNotificationPositions(AudioOutput::notificationCount, positions);
    return true;
}

bool writeChunk(AudioOutput *output, uint32_t writePos, const uint8_t *chunk)
{
    SoundBuffer &buffer = *output->buffer;
    void *first = nullptr;
    void *second = nullptr;
    uint32_t firstBytes = 0;
    uint32_t secondBytes = 0;
    SoundResult result =
        buffer.lock(writePos, output->chunkBytes, &first, &firstBytes, &second, &secondBytes, 0);
    if (result == soundErrorBufferLost) {
        buffer.restore();
        result = buffer.lock(writePos, output->chunkBytes, &first, &firstBytes, &second,
                             &secondBytes, 0);
    }
    if (soundFailed(result))
        return false;
    std::memcpy(first, chunk, firstBytes);
    if (second)
        std::memcpy(second, chunk + firstBytes, secondBytes);
    return !soundFailed(buffer.unlock(first, firstBytes, second, secondBytes));
}

// Passes on the underruns of the device since the last call (benchmarks only).
void reportUnderruns(AudioOutput *output, PlaybackStats &stats)
{
    const uint32_t underruns = output->buffer->underruns();
    stats.addUnderruns(underruns - output->underrunsReported);
    output->underrunsReported = underruns;
}

void releaseDevice(AudioOutput *output)
{
    if (output->buffer) {
        output->buffer->stop();
        if (PlaybackStats *stats = PlaybackStats::instance())
            reportUnderruns(output, *stats);
    }
    output->buffer.reset();
    output->device.reset();
    output->underrunsReported = 0;
}

using Clock = std::chrono::steady_clock;
constexpr auto reopenInterval = std::chrono::seconds(1);

// Sleeps until `until`; false when the output is closed meanwhile (audioClose sets the event).
bool sleepUntil(AudioOutput *output, Clock::time_point until)
{
    while (output->running) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0)
            return true;
        output->event.waitFor(int(left.count()));
    }
    return false;
}

// After the device failed: a new device and buffer, at most once a second after the previous
// opening, until one works (true) or the output is closed (false).
bool reopenDevice(AudioOutput *output, Clock::time_point *lastOpened)
{
    releaseDevice(output);
    pluginTrace("audio output: the sound device failed; opening it again");
    while (sleepUntil(output, *lastOpened + reopenInterval)) {
        *lastOpened = Clock::now();
        if (createBuffer(output)) {
            ++output->reopenings;
            pluginTrace("audio output: sound device opened again, %u Hz, %u channels",
                        output->sampleRate, output->channels);
            return true;
        }
        releaseDevice(output);
        pluginTrace("audio output: the sound device cannot be opened; next try in a second");
    }
    return false;
}

// Waits for the next notification of the playing buffer. They come ten times a pass; after a
// whole pass without one the buffer is asked whether it still plays: a device that failed
// under it stops it (false).
bool waitForNotification(AudioOutput *output, int passMs)
{
    while (!output->event.waitFor(passMs)) {
        uint32_t status = 0;
        output->buffer->getStatus(&status);
        if (!(status & soundStatusPlaying))
            return false;
    }
    return true;
}

void audioThread(AudioOutput *output)
{
    PlaybackStats *const stats = PlaybackStats::instance();
    const uint64_t bytesPerSecond = uint64_t(output->channels) * output->sampleRate * 2;
    Clock::time_point lastOpened = Clock::now();
    uint32_t writePos = 0;
    bool playing = false;
    uint8_t chunk[AudioOutput::maxChunkBytes];
    while (output->running) {
        const int32_t bufferBytes = output->bufferBytes;
        bool failed = false;
        uint32_t playCursor = 0;
        output->buffer->getCurrentPosition(&playCursor, nullptr);
        int32_t queued = int32_t(writePos) - int32_t(playCursor);
        if (queued < 0)
            queued += bufferBytes;
        if (queued > bufferBytes - bufferBytes / 2) {
            if (!playing) {
                output->buffer->play(0, 0, soundPlayLooping);
                playing = true;
            }
            if (stats)
                reportUnderruns(output, *stats);
            const int passMs = int(uint64_t(bufferBytes) * 1000 / bytesPerSecond) + 1;
            failed = !waitForNotification(output, passMs);
        } else {
            const auto queuedMs = unsigned(uint64_t(queued) * 1000 / bytesPerSecond);
            playerAudioRender(output->source, int(output->chunkFrames), queuedMs, chunk);
            failed = !writeChunk(output, writePos, chunk);
            writePos = (writePos + output->chunkBytes) % uint32_t(bufferBytes);
        }
        if (failed && output->running) {
            report("Error in DirectSound thread, aborting");
            if (!reopenDevice(output, &lastOpened))
                return;
            writePos = 0;
            playing = false;
        }
    }
}

} // namespace

uint32_t audioChunkFrames(uint32_t channels)
{
    const uint32_t frameBytes = 2 * channels;
    return channels > 0 && frameBytes <= AudioOutput::maxChunkBytes
               ? AudioOutput::maxChunkBytes / frameBytes
               : 0;
}

uint32_t audioBufferBytes(uint32_t sampleRate, uint32_t channels)
{
    const uint32_t chunkBytes = audioChunkFrames(channels) * 2 * channels;
    if (chunkBytes == 0)
        return 0;
    const uint32_t bytesPerSecond = channels * 2 * sampleRate;
    const uint32_t quarter = bytesPerSecond / 4;
    return quarter - quarter % chunkBytes + chunkBytes;
}

uint32_t audioNotificationOffset(int index, uint32_t bufferBytes)
{
    return uint32_t((uint64_t(bufferBytes) + uint64_t(index) * 2 * bufferBytes) / 20);
}

AudioOutput *openAudioOutput(void *ownerWindow, unsigned sampleRate, unsigned channels,
                             playerAudioSource source)
{
    auto output = std::make_unique<AudioOutput>();
    output->sampleRate = sampleRate;
    output->channels = channels;
    output->chunkFrames = audioChunkFrames(channels);
    output->chunkBytes = output->chunkFrames * 2 * channels;
    output->source = source;
    output->ownerWindow = ownerWindow;
    if (output->chunkFrames == 0 || !createBuffer(output.get())) {
        report("Error initializing DirectSound output");
        return nullptr;
    }
    // No raised priority: an unprivileged Linux process cannot raise a thread above its peers,
    // and the half-buffer margin covers ordinary scheduling delays.
    output->running = 1;
    output->thread = std::thread(audioThread, output.get());
    return output.release();
}

void closeAudioOutput(AudioOutput *output)
{
    if (!output)
        return;
    output->running = 0;
    // Wakes a thread waiting for a notification that will not come (the buffer does not play).
    output->event.set();
    if (output->thread.joinable())
        output->thread.join();
    releaseDevice(output);
    delete output;
}

void *audioOpen(void *context, unsigned sampleRate, unsigned channels, playerAudioSource source)
{
    const auto *player = static_cast<const PluginPlayer *>(context);
    return openAudioOutput(player ? player->audioOwnerWindow() : nullptr, sampleRate, channels,
                           source);
}

void audioClose(void *, void *output)
{
    closeAudioOutput(static_cast<AudioOutput *>(output));
}
