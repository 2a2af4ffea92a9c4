// A stand-in of the player library for tests, configured by environment variables read at
// playerOpen:
//   PLAYERDOUBLE_FAIL_OPEN=1        playerOpen returns null
//   PLAYERDOUBLE_COLOUR=RRGGBB      colour of every pixel (default 3366CC)
//   PLAYERDOUBLE_SIZES=WxH[/A][@RRGGBB][*N],...
//                                   frames: N of each size, the last one for ever (default
//                                   320x240); /A and @RRGGBB override the pixel aspect and
//                                   the colour for those frames
//   PLAYERDOUBLE_ASPECT=A           pixel aspect ratio (default 1)
//   PLAYERDOUBLE_CORNER=RRGGBB      colour of the top left quarter (default: the picture's)
//   PLAYERDOUBLE_FORMAT=I420        pictures in planar YUV (BT.601, limited range) instead of
//                                   4-byte RGBA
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

#include "PlayerDouble.h"
#include "player.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Gives each exported function C linkage and default visibility, so dlsym and the plug-in find it
// under its plain, unmangled name.
#define EXPORT extern "C" __attribute__((visibility("default")))

// The sound of one output: a counter.
struct PlayerAudioSource
{
    // Copied from the handle's PLAYERDOUBLE_AUDIO settings at playerStart, before audioOpen
    // receives a pointer to this struct.
    unsigned sampleRate = 0;
    unsigned channels = 0;
    // Running index of the next interleaved sample; playerAudioRender writes only its low 16 bits,
    // so the values wrap to 0 after 65536 samples.
    unsigned long long nextSample = 0;
};

namespace {

using Clock = std::chrono::steady_clock;

// One entry of PLAYERDOUBLE_SIZES; sizeOfFrame walks the entries in order, using up `count` frames
// of each.
struct FrameSize
{
    int width;
    int height;
    long count;   // 0: for ever
    float aspect; // 0: PLAYERDOUBLE_ASPECT
    long colour;  // -1: PLAYERDOUBLE_COLOUR
};

// The picture that playerVideoPop last painted; playerVideoLayout points straight into `pixels`
// and copies nothing.
struct Frame
{
    int width = 0;
    int height = 0;
    // Either the size's own aspect or the handle's PLAYERDOUBLE_ASPECT, chosen at each pop.
    float aspect = 1;
    bool planar = false;               // I420: Y, then U, then V, each plane tightly packed
    std::vector<unsigned char> pixels; // kept until the next pop
};

// Everything one playerOpen sets up. The opaque playerHandle and every videoFrame handed out are
// this pointer cast, and playerClose deletes it.
struct Handle
{
    // Set by playerSetCallbacks under `mutex`; the picture thread copies them under the lock and
    // calls pictureReady outside it.
    PlayerCallbacks callbacks = {};
    // 24-bit RGB; bits 16 to 23 hold red.
    unsigned colour = 0x3366CC;
    long corner = -1; // -1: no corner of its own
    bool planar = false;
    std::vector<FrameSize> sizes;
    float aspect = 1;
    // At least 1, because playerOpen clamps it.
    int frameMs = 20;
    long pictureLimit = 0; // 0: no limit
    // Pairs of status code and value, sent in order by statusThread.
    std::vector<std::pair<int, float>> bufferingEvents;
    // Stays 0 when PLAYERDOUBLE_AUDIO is unset or unparsable, and then no audio output is opened.
    unsigned audioRate = 0;
    unsigned audioChannels = 0;
    // Its address goes to audioOpen as the source, so it has to outlive the output; playerClose
    // calls audioClose before the delete.
    PlayerAudioSource audio;
    // Whatever audioOpen returned; while it is non-null, later playerStart calls do not open
    // another output.
    void *audioOutput = nullptr;
    // Sends bufferingEvents. It is joined before another one starts and before the handle is
    // closed.
    std::thread statusThread;

    // The pictures: the thread that makes them due and what it shares with playerVideoPop.
    std::mutex mutex;
    // Notified after every change to running, closing, buffering, failed or pictureLimit, so the
    // picture thread checks its state again.
    std::condition_variable wake;
    bool running = false;
    bool closing = false;
    bool buffering = false; // PLAYERDOUBLE_BUFFERING's events are still being sent
    bool failed = false;    // they held a failure: no picture comes
    long framesDue = 0;     // frames that fell due so far
    long framesPopped = 0;  // the number of the frame handed out last
    Frame frame;
    // Started by playerOpen, runs makePicturesDue until `closing` is set, and is joined by
    // playerClose.
    std::thread pictureThread;
};

// Guards every g_ variable below, shared by all handles. playerVideoPop takes it while already
// holding a handle's mutex; the other functions hold only one of the two at a time.
std::mutex g_mutex;
// Each recorded call, followed by ';'.
std::string g_calls;
// The snapshot returned by playerDoubleCalls. Its pointer stays valid after the lock is released
// and while g_calls keeps growing, until the next playerDoubleCalls overwrites it.
std::string g_callsCopy;
// The queuedMs of each playerAudioRender, oldest first.
std::vector<unsigned> g_delays;
long g_renderedSamples = 0;
long g_poppedFrames = 0;
long g_popCalls = 0;
// Counted even when no pictureReady callback is set.
long g_announced = 0;
// The handle playerOpen returned last. playerClose clears it only if it still names the handle
// being closed; the test functions below act on it.
Handle *g_newest = nullptr;

// "playerStart" is appended as "playerStart;"; the lock keeps calls from the picture, status and
// test threads from interleaving.
void record(const std::string &call)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_calls += call;
    g_calls += ';';
}

// An unset and an empty variable both give the fallback, so PLAYERDOUBLE_CORNER= behaves as if
// unset.
std::string env(const char *name, const char *fallback)
{
    const char *value = std::getenv(name);
    return value && *value ? value : fallback;
}

// "640x480*3,320x240/1.5@FF0000" gives {640,480,3,0,-1} and {320,240,0,1.5,0xFF0000}. Items that
// do not start with WxH are dropped, suffixes are found in any order, and an empty result becomes
// 320x240 for ever.
std::vector<FrameSize> parseSizes(const std::string &text)
{
    std::vector<FrameSize> sizes;
    std::stringstream list(text);
    std::string item;
    while (std::getline(list, item, ',')) {
        // Count 0 means for ever, aspect 0 falls back to the handle's aspect, and colour -1 falls
        // back to the handle's colour.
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

// "1:37.8,0" gives (1, 37.8) and (0, 0). An item with only a code keeps value 0; an item with no
// leading integer is dropped.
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

// The index counts from 0. With sizes 640x480*3 and 320x240*2, index 4 skips the first three
// frames, leaving 1 < 2, so it gets 320x240. Index 5 runs past every counted entry and gets the
// last entry, which then repeats for ever.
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
    // The lock is held throughout, except while waiting and while a frame is announced.
    std::unique_lock<std::mutex> lock(handle->mutex);
    // Deadline of the next frame.
    auto next = Clock::now();
    while (!handle->closing) {
        // While idle, the thread waits with no timeout. Setting `next` to now makes the first
        // frame after a start, the end of buffering or a raised limit fall due at once, instead of
        // the frames missed while idle arriving in a burst.
        if (!handle->running || handle->buffering || handle->failed ||
            (handle->pictureLimit && handle->framesDue >= handle->pictureLimit)) {
            handle->wake.wait(lock);
            next = Clock::now();
            continue;
        }
        // A notification or a spurious wake before the deadline only sends the loop back to
        // recheck its state; `next` is kept, so an unrelated notify does not put the frame off.
        if (handle->wake.wait_until(lock, next) != std::cv_status::timeout)
            continue;
        // Advancing from the previous deadline, not from now, keeps the average rate; when the
        // thread falls behind, wait_until returns at once and the frames come back to back.
        next += std::chrono::milliseconds(handle->frameMs);
        // The timeout can coincide with playerStop or playerClose, so those two flags are checked
        // again before a frame falls due.
        if (!handle->running || handle->closing)
            continue;
        ++handle->framesDue;
        // The callbacks are copied and the lock is dropped so that pictureReady may call
        // playerVideoPop, which takes this same mutex.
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

// Does nothing if no status thread was started or it was already joined.
void joinStatusThread(Handle *handle)
{
    if (handle->statusThread.joinable())
        handle->statusThread.join();
}

// BT.601, limited range, as a decoder hands it over.
void toYuv(unsigned colour, unsigned char yuv[3])
{
    const double r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
    yuv[0] = uint8_t(std::lround(16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255));
    yuv[1] = uint8_t(std::lround(128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255));
    yuv[2] = uint8_t(std::lround(128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255));
}

// The whole picture in `colour`, its top left quarter in `corner`.
void paint(Frame &picture, unsigned colour, unsigned corner)
{
    const int width = picture.width, height = picture.height;
    const auto colourAt = [&](int x, int y) {
        return x < width / 2 && y < height / 2 ? corner : colour;
    };
    if (!picture.planar) {
        // Bytes are R, G, B, then alpha 255, with no row padding.
        picture.pixels.resize(std::size_t(width) * std::size_t(height) * 4);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const unsigned c = colourAt(x, y);
                unsigned char *pixel = &picture.pixels[(std::size_t(y) * width + x) * 4];
                pixel[0] = uint8_t(c >> 16);
                pixel[1] = uint8_t(c >> 8);
                pixel[2] = uint8_t(c);
                pixel[3] = 255;
            }
        }
        return;
    }
    // The chroma planes are half size, rounded up: 5x3 gives 3x2. Each chroma sample takes the
    // colour at the top left of its 2x2 block, without averaging.
    const int chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
    const std::size_t lumaSize = std::size_t(width) * height;
    const std::size_t chromaSize = std::size_t(chromaWidth) * chromaHeight;
    picture.pixels.resize(lumaSize + 2 * chromaSize);
    unsigned char yuv[3];
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            toYuv(colourAt(x, y), yuv);
            picture.pixels[std::size_t(y) * width + x] = yuv[0];
        }
    }
    for (int y = 0; y < chromaHeight; ++y) {
        for (int x = 0; x < chromaWidth; ++x) {
            toYuv(colourAt(x * 2, y * 2), yuv);
            picture.pixels[lumaSize + std::size_t(y) * chromaWidth + x] = yuv[1];
            picture.pixels[lumaSize + chromaSize + std::size_t(y) * chromaWidth + x] = yuv[2];
        }
    }
}

} // namespace

// The call is recorded even when opening fails. All settings are read here, so a test can change
// the environment between opens.
EXPORT playerHandle playerOpen(const char *url)
{
    record(std::string("playerOpen ") + (url ? url : "(null)"));
    if (env("PLAYERDOUBLE_FAIL_OPEN", "0") == "1")
        return nullptr;
    auto *handle = new Handle;
    // Parsed as hex; an unparsable value gives 0, which is black.
    handle->colour =
        unsigned(std::strtoul(env("PLAYERDOUBLE_COLOUR", "3366CC").c_str(), nullptr, 16));
    const std::string corner = env("PLAYERDOUBLE_CORNER", "");
    handle->corner = corner.empty() ? -1 : long(std::strtoul(corner.c_str(), nullptr, 16));
    handle->planar = env("PLAYERDOUBLE_FORMAT", "") == "I420";
    handle->sizes = parseSizes(env("PLAYERDOUBLE_SIZES", "320x240"));
    handle->aspect = std::strtof(env("PLAYERDOUBLE_ASPECT", "1").c_str(), nullptr);
    // 0, a negative number or an unparsable value all give 1 ms.
    handle->frameMs = std::max(1, std::atoi(env("PLAYERDOUBLE_FRAME_MS", "20").c_str()));
    handle->pictureLimit = std::atol(env("PLAYERDOUBLE_PICTURES", "0").c_str());
    handle->bufferingEvents = parseStatusEvents(env("PLAYERDOUBLE_BUFFERING", ""));
    // If parsing fails, audioRate stays 0 and no audio output is opened.
    std::sscanf(env("PLAYERDOUBLE_AUDIO", "").c_str(), "%ux%u", &handle->audioRate,
                &handle->audioChannels);
    // The thread starts at once but stays idle until playerStart.
    handle->pictureThread = std::thread(makePicturesDue, handle);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_newest = handle;
    return reinterpret_cast<playerHandle>(handle);
}

// The callbacks struct is copied, so the caller's struct need not outlive this call.
EXPORT void playerSetCallbacks(playerHandle opaque, const PlayerCallbacks *callbacks)
{
    record("playerSetCallbacks");
    auto *handle = reinterpret_cast<Handle *>(opaque);
    std::lock_guard<std::mutex> lock(handle->mutex);
    handle->callbacks = *callbacks;
}

// Only records the volume; the player state is unchanged.
EXPORT int playerAudioVolume(playerHandle, int volume)
{
    record("playerAudioVolume " + std::to_string(volume));
    return 0;
}

// The previous status thread is joined first, so two never run at once. With no events configured,
// nothing is sent and pictures do not wait.
EXPORT int playerStartBuffering(playerHandle opaque)
{
    record("playerStartBuffering");
    auto *handle = reinterpret_cast<Handle *>(opaque);
    joinStatusThread(handle);
    if (!handle->bufferingEvents.empty()) {
        // A stream buffers before its pictures come, and one that failed sends none.
        {
            std::lock_guard<std::mutex> lock(handle->mutex);
            // `buffering` is set before the thread starts, so no frame can fall due in between.
            handle->buffering = true;
        }
        handle->statusThread = std::thread([handle] {
            // Latched: events after a failure are still sent, but the failure stands.
            bool failed = false;
            for (const auto &event : handle->bufferingEvents) {
                // 5 ms before each event, so "1:37.8,0" takes about 10 ms before pictures may
                // come.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                failed = failed || event.first == PLAYER_STATUS_STREAM_FAILED;
                handle->callbacks.statusEvent(handle->callbacks.context, event.first, event.second);
            }
            {
                std::lock_guard<std::mutex> lock(handle->mutex);
                handle->buffering = false;
                // A later playerStartBuffering whose events hold no failure clears `failed` again.
                handle->failed = failed;
            }
            handle->wake.notify_all();
        });
    }
    return 0;
}

// Frames resume from the handle's running count, because playerStop does not reset framesDue.
EXPORT int playerStart(playerHandle opaque)
{
    record("playerStart");
    auto *handle = reinterpret_cast<Handle *>(opaque);
    {
        std::lock_guard<std::mutex> lock(handle->mutex);
        handle->running = true;
    }
    handle->wake.notify_all();
    // The output opens only when PLAYERDOUBLE_AUDIO gave a rate, none is open yet and audioOpen is
    // set. After a failed open, audioOutput stays null, so the next playerStart tries again.
    if (handle->audioRate && !handle->audioOutput && handle->callbacks.audioOpen) {
        handle->audio.sampleRate = handle->audioRate;
        handle->audio.channels = handle->audioChannels;
        handle->audioOutput = handle->callbacks.audioOpen(
            handle->callbacks.context, handle->audioRate, handle->audioChannels, &handle->audio);
        record(handle->audioOutput ? "audioOpen" : "audioOpen failed");
    }
    return 0;
}

// While stopped, no frame falls due and playerVideoPop hands out nothing.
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

// Steps in order: join the status thread, which uses the handle; stop and join the picture thread;
// close the audio output, whose source lives in the handle; then unregister and delete.
EXPORT int playerClose(playerHandle opaque)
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
    return PLAYER_OK;
}

// Always returns 0; a null *frame means no frame. Every call is counted, including those that find
// nothing.
EXPORT int playerVideoPop(playerHandle opaque, videoFrame *frame, int *width, int *height)
{
    auto *handle = reinterpret_cast<Handle *>(opaque);
    *frame = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        ++g_popCalls;
    }
    std::lock_guard<std::mutex> lock(handle->mutex);
    // Nothing is handed out while stopped, or once the newest due frame has already been handed
    // out.
    if (!handle->running || handle->framesPopped >= handle->framesDue)
        return 0;
    // The newest due frame; one that nobody fetched in time is skipped.
    const FrameSize size = sizeOfFrame(*handle, handle->framesDue - 1);
    // With framesDue 5 and framesPopped 2, frame 5 is handed out and frames 3 and 4 are never
    // seen.
    handle->framesPopped = handle->framesDue;
    Frame &picture = handle->frame;
    picture.width = size.width;
    picture.height = size.height;
    picture.aspect = size.aspect > 0 ? size.aspect : handle->aspect;
    picture.planar = handle->planar;
    // A size's own colour wins over PLAYERDOUBLE_COLOUR; with no corner set, the corner takes the
    // same colour and the picture is plain.
    const unsigned colour = size.colour >= 0 ? unsigned(size.colour) : handle->colour;
    paint(picture, colour, handle->corner >= 0 ? unsigned(handle->corner) : colour);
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

// Returns -1 for a null frame or layout. For a planar 5x3 picture, Y is 5 wide by 3 rows at offset
// 0, U is 3 by 2 at 15, and V is 3 by 2 at 21, for 27 bytes in all.
EXPORT int playerVideoLayout(videoFrame opaque, PlayerPictureLayout *layout)
{
    if (!opaque || !layout)
        return -1;
    auto *handle = reinterpret_cast<Handle *>(opaque);
    const Frame &picture = handle->frame;
    *layout = PlayerPictureLayout{};
    layout->width = picture.width;
    layout->height = picture.height;
    layout->pixelAspect = picture.aspect;
    if (!picture.planar) {
        layout->format = PLAYER_PICTURE_RGBA;
        layout->planeCount = 1;
        layout->planes[0] = picture.pixels.data();
        // Rows are tightly packed: 4 bytes for each pixel.
        layout->pitches[0] = picture.width * 4;
        layout->planeWidths[0] = picture.width;
        layout->planeHeights[0] = picture.height;
        return 0;
    }
    layout->format = PLAYER_PICTURE_I420;
    layout->planeCount = 3;
    const unsigned char *at = picture.pixels.data();
    for (int plane = 0; plane < 3; ++plane) {
        layout->planeWidths[plane] = plane ? (picture.width + 1) / 2 : picture.width;
        layout->planeHeights[plane] = plane ? (picture.height + 1) / 2 : picture.height;
        layout->pitches[plane] = layout->planeWidths[plane];
        layout->planes[plane] = at;
        at += std::size_t(layout->pitches[plane]) * std::size_t(layout->planeHeights[plane]);
    }
    return 0;
}

// Fills frames times channels int16 values and returns frames. With 2 channels and 3 frames, 6
// samples continue the counter, and queuedMs is recorded once.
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

// Only the records are cleared; open handles and g_newest are unchanged.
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

// Does nothing without an open handle or a statusEvent callback. Otherwise it runs the callback on
// a new thread and joins it, so the event arrives off the caller's thread but has been handled by
// the time this returns.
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

// Copies at most `max` delays, oldest first.
EXPORT int playerDoubleAudioDelays(unsigned *delays, int max)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    const int count = std::min(max, int(g_delays.size()));
    std::copy(g_delays.begin(), g_delays.begin() + count, delays);
    return count;
}

namespace {

// Reads the counter under g_mutex, since the counters are written from the library's threads.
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

// The notify wakes a picture thread that stood still at the old limit. A limit at or below
// framesDue stops further frames.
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

// Reads framesPopped under the handle's mutex, so the value is whole with respect to a pop running
// at the same moment.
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
