// Plays one stream through libplayer.so as the plug-in does, for bench/impairment: the
// plug-in's own sound output (TELORA_AUDIO_DEVICE=wav:... records it at the pace of the clock),
// pictures fetched every 10 ms as the video view polls them, and every status event.
// Usage: bench_impairedplayer URL SECONDS
// Prints one line a second "pictures T N" (seconds since open, pictures fetched so far), one
// line per status event "status T CODE VALUE" and one per sound output "audio T RATE CHANNELS".
#include "AudioOutput.h"
#include "player.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {
using Clock = std::chrono::steady_clock;
const Clock::time_point g_start = Clock::now();
std::mutex g_printMutex;

double secondsSinceStart()
{
    return std::chrono::duration<double>(Clock::now() - g_start).count();
}

void onStatus(void *, int code, float value)
{
    std::lock_guard<std::mutex> lock(g_printMutex);
    std::printf("status %.3f %d %.1f\n", secondsSinceStart(), code, double(value));
    std::fflush(stdout);
}

void *onAudioOpen(void *, unsigned sampleRate, unsigned channels, playerAudioSource source)
{
    static int ownerWindow;
    {
        std::lock_guard<std::mutex> lock(g_printMutex);
        std::printf("audio %.3f %u %u\n", secondsSinceStart(), sampleRate, channels);
        std::fflush(stdout);
    }
    return openAudioOutput(&ownerWindow, sampleRate, channels, source);
}

void onAudioClose(void *, void *output)
{
    closeAudioOutput(static_cast<AudioOutput *>(output));
}
} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s URL SECONDS\n", argv[0]);
        return 2;
    }
    const double seconds = std::atof(argv[2]);
    playerHandle handle = playerOpen(argv[1]);
    if (!handle) {
        std::fprintf(stderr, "playerOpen refused %s\n", argv[1]);
        return 1;
    }
    const PlayerCallbacks callbacks{nullptr, &onStatus, &onAudioOpen, &onAudioClose, nullptr};
    playerSetCallbacks(handle, &callbacks);
    playerStartBuffering(handle);
    playerStart(handle);
    long pictures = 0;
    double nextReport = 1.0;
    while (secondsSinceStart() < seconds) {
        videoFrame frame = nullptr;
        int width = 0, height = 0;
        playerVideoPop(handle, &frame, &width, &height);
        if (frame)
            ++pictures;
        const double now = secondsSinceStart();
        if (now >= nextReport) {
            std::lock_guard<std::mutex> lock(g_printMutex);
            std::printf("pictures %.3f %ld\n", now, pictures);
            std::fflush(stdout);
            nextReport += 1.0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    playerStop(handle);
    playerClose(handle);
    return 0;
}
