// A stand-in of the player library for tests, configured by environment variables read at
// playerOpen:
//   PLAYERDOUBLE_FAIL_OPEN=1        playerOpen returns null
//   PLAYERDOUBLE_COLOUR=RRGGBB      colour of every pixel (default 3366CC)
//   PLAYERDOUBLE_SIZES=WxH[*N],...  frame sizes: N frames of each, the last one for ever
//                                   (default 320x240)
//   PLAYERDOUBLE_ASPECT=A           pixel aspect ratio (default 1)
//   PLAYERDOUBLE_FRAME_MS=N         at least N ms between frames (default 20)
//   PLAYERDOUBLE_BUFFERING=c:v,...  status events sent from a library thread after
//                                   playerStartBuffering ("1:37.8,0"; "1:20,2" for a stream
//                                   that fails while buffering)
//   PLAYERDOUBLE_AUDIO=RATExCH      opens an audio output at the first playerStart; the
//                                   samples are a counter: sample k (interleaved) is k mod 2^16
// Frames are handed out only between playerStart and playerStop.

#include "PlayerDouble.h"
#include "player.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#define EXPORT extern "C" __attribute__((visibility("default")))

// The sound of one output: a counter.
struct PlayerAudioSource
{
    unsigned sampleRate = 0;
    unsigned channels = 0;
    unsigned long long nextSample = 0;
};

namespace {

using Clock = std::chrono::steady_clock;

struct FrameSize
{
    int width;
    int height;
    long count; // 0: for ever
};

struct Frame
{
    int width = 0;
    int height = 0;
};

struct Handle
{
    PlayerCallbacks callbacks = {};
    unsigned colour = 0x3366CC;
    std::vector<FrameSize> sizes;
    float aspect = 1;
    int frameMs = 20;
    std::vector<std::pair<int, float>> buffering;
    unsigned audioRate = 0;
    unsigned audioChannels = 0;
    bool running = false;
    long framesPopped = 0;
    Clock::time_point lastFrame;
    Frame frame;
    PlayerAudioSource audio;
    void *audioOutput = nullptr;
    std::thread statusThread;
};

std::mutex g_mutex;
std::string g_calls;
std::string g_callsCopy;
std::vector<unsigned> g_delays;
long g_renderedSamples = 0;
long g_poppedFrames = 0;
Handle *g_newest = nullptr;

void record(const std::string &call)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_calls += call;
    g_calls += ';';
}

std::string env(const char *name, const char *fallback)
{
    const char *value = std::getenv(name);
    return value && *value ? value : fallback;
}

std::vector<FrameSize> parseSizes(const std::string &text)
{
    std::vector<FrameSize> sizes;
    std::stringstream list(text);
    std::string item;
    while (std::getline(list, item, ',')) {
        FrameSize size = {0, 0, 0};
        if (std::sscanf(item.c_str(), "%dx%d*%ld", &size.width, &size.height, &size.count) >= 2)
            sizes.push_back(size);
    }
    if (sizes.empty())
        sizes.push_back({320, 240, 0});
    return sizes;
}

std::vector<std::pair<int, float>> parseStatusEvents(const std::string &text)
{
    std::vector<std::pair<int, float>> events;
    std::stringstream list(text);
    std::string item;
    while (std::getline(list, item, ',')) {
        int code = 0;
        float value = 0;
        if (std::sscanf(item.c_str(), "%d:%f", &code, &value) >= 1)
            events.emplace_back(code, value);
    }
    return events;
}

FrameSize sizeOfFrame(const Handle &handle, long index)
{
    for (const FrameSize &size : handle.sizes) {
        if (size.count == 0 || index < size.count)
            return size;
        index -= size.count;
    }
    return handle.sizes.back();
}

void joinStatusThread(Handle *handle)
{
    if (handle->statusThread.joinable())
        handle->statusThread.join();
}

} // namespace

EXPORT playerHandle playerOpen(const char *url)
{
    record(std::string("playerOpen ") + (url ? url : "(null)"));
    if (env("PLAYERDOUBLE_FAIL_OPEN", "0") == "1")
        return nullptr;
    auto *handle = new Handle;
    handle->colour =
        unsigned(std::strtoul(env("PLAYERDOUBLE_COLOUR", "3366CC").c_str(), nullptr, 16));
    handle->sizes = parseSizes(env("PLAYERDOUBLE_SIZES", "320x240"));
    handle->aspect = std::strtof(env("PLAYERDOUBLE_ASPECT", "1").c_str(), nullptr);
    handle->frameMs = std::atoi(env("PLAYERDOUBLE_FRAME_MS", "20").c_str());
    handle->buffering = parseStatusEvents(env("PLAYERDOUBLE_BUFFERING", ""));
    std::sscanf(env("PLAYERDOUBLE_AUDIO", "").c_str(), "%ux%u", &handle->audioRate,
                &handle->audioChannels);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_newest = handle;
    return handle;
}

EXPORT void playerSetCallbacks(playerHandle opaque, const PlayerCallbacks *callbacks)
{
    record("playerSetCallbacks");
    static_cast<Handle *>(opaque)->callbacks = *callbacks;
}

EXPORT int playerAudioVolume(playerHandle, int volume)
{
    record("playerAudioVolume " + std::to_string(volume));
    return 0;
}

EXPORT int playerStartBuffering(playerHandle opaque)
{
    record("playerStartBuffering");
    auto *handle = static_cast<Handle *>(opaque);
    joinStatusThread(handle);
    if (!handle->buffering.empty()) {
        handle->statusThread = std::thread([handle] {
            for (const auto &event : handle->buffering) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                handle->callbacks.statusEvent(handle->callbacks.context, event.first, event.second);
            }
        });
    }
    return 0;
}

EXPORT int playerStart(playerHandle opaque)
{
    record("playerStart");
    auto *handle = static_cast<Handle *>(opaque);
    handle->running = true;
    if (handle->audioRate && !handle->audioOutput && handle->callbacks.audioOpen) {
        handle->audio.sampleRate = handle->audioRate;
        handle->audio.channels = handle->audioChannels;
        handle->audioOutput = handle->callbacks.audioOpen(
            handle->callbacks.context, handle->audioRate, handle->audioChannels, &handle->audio);
        record(handle->audioOutput ? "audioOpen" : "audioOpen failed");
    }
    return 0;
}

EXPORT int playerStop(playerHandle opaque)
{
    record("playerStop");
    static_cast<Handle *>(opaque)->running = false;
    return 0;
}

EXPORT void playerClose(playerHandle opaque)
{
    record("playerClose");
    auto *handle = static_cast<Handle *>(opaque);
    joinStatusThread(handle);
    if (handle->audioOutput && handle->callbacks.audioClose) {
        handle->callbacks.audioClose(handle->callbacks.context, handle->audioOutput);
        record("audioClose");
    }
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_newest == handle)
            g_newest = nullptr;
    }
    delete handle;
}

EXPORT int playerVideoPop(playerHandle opaque, videoFrame *frame, int *width, int *height)
{
    auto *handle = static_cast<Handle *>(opaque);
    *frame = nullptr;
    const Clock::time_point now = Clock::now();
    if (!handle->running || (handle->framesPopped > 0 &&
                             now - handle->lastFrame < std::chrono::milliseconds(handle->frameMs)))
        return 0;
    const FrameSize size = sizeOfFrame(*handle, handle->framesPopped);
    handle->frame.width = size.width;
    handle->frame.height = size.height;
    handle->lastFrame = now;
    ++handle->framesPopped;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        ++g_poppedFrames;
    }
    *frame = handle;
    *width = size.width;
    *height = size.height;
    return 0;
}

EXPORT int playerVideoRender(videoFrame opaque, void *destination, int pitch, int, int,
                             float *pixelAspect)
{
    auto *handle = static_cast<Handle *>(opaque);
    const unsigned char pixel[4] = {uint8_t(handle->colour >> 16), uint8_t(handle->colour >> 8),
                                    uint8_t(handle->colour), 255};
    for (int y = 0; y < handle->frame.height; ++y) {
        auto *row = static_cast<unsigned char *>(destination) + size_t(y) * pitch;
        for (int x = 0; x < handle->frame.width; ++x)
            std::memcpy(row + 4 * x, pixel, 4);
    }
    *pixelAspect = handle->aspect;
    return 0;
}

EXPORT int playerAudioRender(playerAudioSource audio, int frames, unsigned queuedMs,
                             void *destination)
{
    if (!audio || audio->channels == 0 || frames <= 0 || !destination)
        return -1;
    auto *samples = static_cast<int16_t *>(destination);
    const int count = frames * int(audio->channels);
    for (int i = 0; i < count; ++i)
        samples[i] = int16_t(uint16_t(audio->nextSample++ & 0xFFFF));
    std::lock_guard<std::mutex> lock(g_mutex);
    g_delays.push_back(queuedMs);
    g_renderedSamples += count;
    return frames;
}

EXPORT const char *playerDoubleCalls(void)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_callsCopy = g_calls;
    return g_callsCopy.c_str();
}

EXPORT void playerDoubleReset(void)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_calls.clear();
    g_delays.clear();
    g_renderedSamples = 0;
    g_poppedFrames = 0;
}

EXPORT void playerDoubleEmitStatus(int code, float value)
{
    Handle *handle = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        handle = g_newest;
    }
    if (!handle || !handle->callbacks.statusEvent)
        return;
    std::thread([handle, code, value] {
        handle->callbacks.statusEvent(handle->callbacks.context, code, value);
    }).join();
}

EXPORT int playerDoubleAudioDelays(unsigned *delays, int max)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    const int count = std::min(max, int(g_delays.size()));
    std::copy(g_delays.begin(), g_delays.begin() + count, delays);
    return count;
}

EXPORT long playerDoubleRenderedSamples(void)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_renderedSamples;
}

EXPORT long playerDoublePoppedFrames(void)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_poppedFrames;
}
