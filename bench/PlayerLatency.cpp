// Start-up and smoothness of libplayer.so on a live stream, for choosing its buffering.
// Usage: bench_playerlatency udp://@127.0.0.1:PORT [seconds]
// (bench/player-latency sends a channel and runs this for several network-caching values.)
#include "player.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {
using Clock = std::chrono::steady_clock;

std::atomic<bool> g_audioRunning{false};
std::atomic<int> g_audioBlocks{0};
std::atomic<int> g_audioShortBlocks{0};
std::thread g_audioThread;

// Pulls sound at the pace of a device and counts blocks the library could not fill.
void *openOutput(void *, unsigned sampleRate, unsigned channels, playerAudioSource source)
{
    g_audioRunning = true;
    g_audioThread = std::thread([=] {
        const unsigned frames = 2048 / (2 * channels);
        const auto period = std::chrono::microseconds(std::int64_t(frames) * 1000000 / sampleRate);
        short block[1024];
        auto next = Clock::now();
        while (g_audioRunning) {
            const int got = playerAudioRender(source, int(frames), 0, block);
            ++g_audioBlocks;
            if (got < int(frames))
                ++g_audioShortBlocks;
            next += period;
            std::this_thread::sleep_until(next);
        }
    });
    return &g_audioRunning;
}

void closeOutput(void *, void *output)
{
    if (!output)
        return;
    g_audioRunning = false;
    if (g_audioThread.joinable())
        g_audioThread.join();
}

Clock::time_point g_start;
std::atomic<double> g_bufferedMs{-1};

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The end of the first buffering round: a player page shows the picture from then on.
void noteStatus(void *, int code, float)
{
    double none = -1;
    if (code == PLAYER_STATUS_BUFFERING_DONE)
        g_bufferedMs.compare_exchange_strong(none, msSince(g_start));
}
} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s udp://@127.0.0.1:PORT [seconds]\n", argv[0]);
        return 2;
    }
    const double seconds = argc > 2 ? std::atof(argv[2]) : 10.0;
    const auto start = g_start = Clock::now();
    playerHandle handle = playerOpen(argv[1]);
    if (!handle) {
        std::fprintf(stderr, "playerOpen failed\n");
        return 1;
    }
    PlayerCallbacks callbacks{nullptr, &noteStatus, &openOutput, &closeOutput, nullptr};
    playerSetCallbacks(handle, &callbacks);
    playerStartBuffering(handle);
    playerStart(handle);

    double firstFrameMs = -1, lastFrameMs = 0, maxGapMs = 0;
    int steadyFrames = 0, steadyShortAtStart = -1, steadyBlocksAtStart = 0;
    const double steadyFromMs = 3000; // after buffering, which would make any player look slow
    while (msSince(start) < seconds * 1000) {
        videoFrame frame = nullptr;
        int width = 0, height = 0;
        playerVideoPop(handle, &frame, &width, &height);
        const double now = msSince(start);
        if (steadyShortAtStart < 0 && now >= steadyFromMs) {
            steadyShortAtStart = g_audioShortBlocks;
            steadyBlocksAtStart = g_audioBlocks;
        }
        if (frame) {
            if (firstFrameMs < 0)
                firstFrameMs = now;
            if (now >= steadyFromMs) {
                ++steadyFrames;
                maxGapMs = std::max(maxGapMs, now - lastFrameMs);
            }
            lastFrameMs = now;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10)); // the video view's poll
    }
    const double steadySeconds = seconds - steadyFromMs / 1000;
    std::printf("buffered %.0f ms, first picture %.0f ms, steady %.1f fps, longest gap %.0f ms, "
                "short sound blocks %d of %d\n",
                g_bufferedMs.load(), firstFrameMs, steadyFrames / steadySeconds, maxGapMs,
                g_audioShortBlocks - std::max(0, steadyShortAtStart),
                g_audioBlocks - steadyBlocksAtStart);
    playerStop(handle);
    playerClose(handle);
    return 0;
}
