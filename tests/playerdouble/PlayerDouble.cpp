// A stand-in of the player library for tests, configured by environment variables read at
// playerOpen:
//   PLAYERDOUBLE_FAIL_OPEN=1        playerOpen returns null
//   PLAYERDOUBLE_COLOUR=RRGGBB      colour of every pixel (default 3366CC)
//   PLAYERDOUBLE_SIZES=WxH[/A][@RRGGBB][*N],...
//                                   frames: N of each size, the last one for ever (default
//                                   320x240); /A and @RRGGBB override the pixel aspect and
//                                   the colour for those frames
//   PLAYERDOUBLE_ASPECT=A           pixel aspect ratio (default 1)
//   PLAYERDOUBLE_FRAME_MS=N         a new frame falls due every N ms (default 20)
//   PLAYERDOUBLE_PICTURES=N         only N frames fall due, then the stream stands still
//   PLAYERDOUBLE_BUFFERING=c:v,...  status events sent from a library thread after
//                                   playerStartBuffering ("1:37.8,0"; "1:20,2" for a stream
//                                   that fails while buffering)
//   PLAYERDOUBLE_AUDIO=RATExCH      opens an audio output at the first playerStart; the
//                                   samples are a counter: sample k (interleaved) is k mod 2^16
// Frames fall due on a thread of the double, which announces each through pictureReady, only
// between playerStart and playerStop, and only once the PLAYERDOUBLE_BUFFERING events have been
// sent (never after one that reports a failure); playerVideoPop hands out the newest one.
// Pictures are 4-byte RGBA.

#include "PlayerDouble.h"
#include "player.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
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
    long count;   // 0: for ever
    float aspect; // 0: PLAYERDOUBLE_ASPECT
    long colour;  // -1: PLAYERDOUBLE_COLOUR
};

struct Frame
{
    int width = 0;
    int height = 0;
    float aspect = 1;
    std::vector<unsigned char> pixels; // kept until the next pop
};

struct Handle
{
    PlayerCallbacks callbacks = {};
    unsigned colour = 0x3366CC;
    std::vector<FrameSize> sizes;
    float aspect = 1;
    int frameMs = 20;
    long pictureLimit = 0; // 0: no limit
    std::vector<std::pair<int, float>> bufferingEvents;
    unsigned audioRate = 0;
    unsigned audioChannels = 0;
    PlayerAudioSource audio;
    void *audioOutput = nullptr;
    std::thread statusThread;

    // The pictures: the thread that makes them due and what it shares with playerVideoPop.
    std::mutex mutex;
    std::condition_variable wake;
    bool running = false;
    bool closing = false;
    bool buffering = false; // PLAYERDOUBLE_BUFFERING's events are still being sent
    bool failed = false;    // they held a failure: no picture comes
    long framesDue = 0;     // frames that fell due so far
    long framesPopped = 0;  // the number of the frame handed out last
    Frame frame;
    std::thread pictureThread;
};

std::mutex g_mutex;
std::string g_calls;
std::string g_callsCopy;
std::vector<unsigned> g_delays;
long g_renderedSamples = 0;
long g_poppedFrames = 0;
long g_popCalls = 0;
long g_announced = 0;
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
        FrameSize size = {0, 0, 0, 0, -1};
        if (std::sscanf(item.c_str(), "%dx%d", &size.width, &size.height) != 2)
            continue;
        if (const auto at = item.find('/'); at != std::string::npos)
            size.aspect = std::strtof(item.c_str() + at + 1, nullptr);
        if (const auto at = item.find('@'); at != std::string::npos)
            size.colour = long(std::strtoul(item.c_str() + at + 1, nullptr, 16));
        if (const auto at = item.find('*'); at != std::string::npos)
            size.count = std::atol(item.c_str() + at + 1);
        sizes.push_back(size);
    }
    if (sizes.empty())
        sizes.push_back({320, 240, 0, 0, -1});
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

// Makes a frame due every frameMs while the handle runs, and announces it.
void makePicturesDue(Handle *handle)
{
    std::unique_lock<std::mutex> lock(handle->mutex);
    auto next = Clock::now();
    while (!handle->closing) {
        if (!handle->running || handle->buffering || handle->failed ||
            (handle->pictureLimit && handle->framesDue >= handle->pictureLimit)) {
            handle->wake.wait(lock);
            next = Clock::now();
            continue;
        }
        if (handle->wake.wait_until(lock, next) != std::cv_status::timeout)
            continue;
        next += std::chrono::milliseconds(handle->frameMs);
        if (!handle->running || handle->closing)
            continue;
        ++handle->framesDue;
        const PlayerCallbacks callbacks = handle->callbacks;
        lock.unlock();
        {
            std::lock_guard<std::mutex> countLock(g_mutex);
            ++g_announced;
        }
        if (callbacks.pictureReady)
            callbacks.pictureReady(callbacks.context);
        lock.lock();
    }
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
    handle->frameMs = std::max(1, std::atoi(env("PLAYERDOUBLE_FRAME_MS", "20").c_str()));
    handle->pictureLimit = std::atol(env("PLAYERDOUBLE_PICTURES", "0").c_str());
    handle->bufferingEvents = parseStatusEvents(env("PLAYERDOUBLE_BUFFERING", ""));
    std::sscanf(env("PLAYERDOUBLE_AUDIO", "").c_str(), "%ux%u", &handle->audioRate,
                &handle->audioChannels);
    handle->pictureThread = std::thread(makePicturesDue, handle);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_newest = handle;
    return reinterpret_cast<playerHandle>(handle);
}

EXPORT void playerSetCallbacks(playerHandle opaque, const PlayerCallbacks *callbacks)
{
    record("playerSetCallbacks");
    auto *handle = reinterpret_cast<Handle *>(opaque);
    std::lock_guard<std::mutex> lock(handle->mutex);
    handle->callbacks = *callbacks;
}

EXPORT int playerAudioVolume(playerHandle, int volume)
{
    record("playerAudioVolume " + std::to_string(volume));
    return 0;
}

EXPORT int playerStartBuffering(playerHandle opaque)
{
    record("playerStartBuffering");
    auto *handle = reinterpret_cast<Handle *>(opaque);
    joinStatusThread(handle);
    if (!handle->bufferingEvents.empty()) {
        // A stream buffers before its pictures come, and one that failed sends none.
        {
            std::lock_guard<std::mutex> lock(handle->mutex);
            handle->buffering = true;
        }
        handle->statusThread = std::thread([handle] {
            bool failed = false;
            for (const auto &event : handle->bufferingEvents) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                failed = failed || event.first == PLAYER_STATUS_STREAM_FAILED;
                handle->callbacks.statusEvent(handle->callbacks.context, event.first, event.second);
            }
            {
                std::lock_guard<std::mutex> lock(handle->mutex);
                handle->buffering = false;
                handle->failed = failed;
            }
            handle->wake.notify_all();
        });
    }
    return 0;
}

EXPORT int playerStart(playerHandle opaque)
{
    record("playerStart");
    auto *handle = reinterpret_cast<Handle *>(opaque);
    {
        std::lock_guard<std::mutex> lock(handle->mutex);
        handle->running = true;
    }
    handle->wake.notify_all();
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
    auto *handle = reinterpret_cast<Handle *>(opaque);
    {
        std::lock_guard<std::mutex> lock(handle->mutex);
        handle->running = false;
    }
    handle->wake.notify_all();
    return 0;
}

EXPORT void playerClose(playerHandle opaque)
{
    record("playerClose");
    auto *handle = reinterpret_cast<Handle *>(opaque);
    joinStatusThread(handle);
    {
        std::lock_guard<std::mutex> lock(handle->mutex);
        handle->closing = true;
    }
    handle->wake.notify_all();
    handle->pictureThread.join();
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
    auto *handle = reinterpret_cast<Handle *>(opaque);
    *frame = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        ++g_popCalls;
    }
    std::lock_guard<std::mutex> lock(handle->mutex);
    if (!handle->running || handle->framesPopped >= handle->framesDue)
        return 0;
    // The newest due frame; one that nobody fetched in time is skipped.
    const FrameSize size = sizeOfFrame(*handle, handle->framesDue - 1);
    handle->framesPopped = handle->framesDue;
    Frame &picture = handle->frame;
    picture.width = size.width;
    picture.height = size.height;
    picture.aspect = size.aspect > 0 ? size.aspect : handle->aspect;
    picture.pixels.resize(std::size_t(size.width) * std::size_t(size.height) * 4);
    const unsigned colour = size.colour >= 0 ? unsigned(size.colour) : handle->colour;
    const unsigned char pixel[4] = {uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour),
                                    255};
    for (std::size_t at = 0; at < picture.pixels.size(); at += 4)
        std::memcpy(&picture.pixels[at], pixel, 4);
    {
        std::lock_guard<std::mutex> countLock(g_mutex);
        ++g_poppedFrames;
    }
    *frame = reinterpret_cast<videoFrame>(handle);
    if (width)
        *width = size.width;
    if (height)
        *height = size.height;
    return 0;
}

EXPORT int playerVideoLayout(videoFrame opaque, PlayerPictureLayout *layout)
{
    if (!opaque || !layout)
        return -1;
    auto *handle = reinterpret_cast<Handle *>(opaque);
    const Frame &picture = handle->frame;
    *layout = PlayerPictureLayout{};
    layout->format = PLAYER_PICTURE_RGBA;
    layout->width = picture.width;
    layout->height = picture.height;
    layout->pixelAspect = picture.aspect;
    layout->planeCount = 1;
    layout->planes[0] = picture.pixels.data();
    layout->pitches[0] = picture.width * 4;
    layout->planeWidths[0] = picture.width;
    layout->planeHeights[0] = picture.height;
    return 0;
}

EXPORT int playerVideoRender(videoFrame opaque, void *destination, int pitch, int format,
                             float *pixelAspect)
{
    auto *handle = reinterpret_cast<Handle *>(opaque);
    if (!handle || !destination || format != PLAYER_PICTURE_RGBA)
        return -1;
    const Frame &picture = handle->frame;
    for (int y = 0; y < picture.height; ++y)
        std::memcpy(static_cast<unsigned char *>(destination) + std::size_t(y) * pitch,
                    picture.pixels.data() + std::size_t(y) * picture.width * 4,
                    std::size_t(picture.width) * 4);
    if (pixelAspect)
        *pixelAspect = picture.aspect;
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
    g_popCalls = 0;
    g_announced = 0;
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

namespace {

long counterValue(const long &counter)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return counter;
}

Handle *newestHandle()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_newest;
}

} // namespace

EXPORT long playerDoubleRenderedSamples(void)
{
    return counterValue(g_renderedSamples);
}

EXPORT long playerDoublePoppedFrames(void)
{
    return counterValue(g_poppedFrames);
}

EXPORT void playerDoubleSetPictureLimit(long limit)
{
    Handle *handle = newestHandle();
    if (!handle)
        return;
    {
        std::lock_guard<std::mutex> lock(handle->mutex);
        handle->pictureLimit = limit;
    }
    handle->wake.notify_all();
}

EXPORT long playerDoubleLastFrameHandedOut(void)
{
    Handle *handle = newestHandle();
    if (!handle)
        return 0;
    std::lock_guard<std::mutex> lock(handle->mutex);
    return handle->framesPopped;
}

EXPORT long playerDoublePopCalls(void)
{
    return counterValue(g_popCalls);
}

EXPORT long playerDoubleAnnouncedFrames(void)
{
    return counterValue(g_announced);
}
