// The peer of the client's playback: libVLC alone decoding a stream to RGBA pictures through
// its video callbacks (same options as the player library, sound taken and dropped), with
// nothing drawn. Prints "<monotonic ms> <pictures displayed>" once a second on standard output.
// Usage: bench_barevlc udp://@127.0.0.1:PORT [seconds] [width height]
#include <vlc/vlc.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Pictures
{
    std::vector<unsigned char> pixels;
    std::atomic<unsigned long> displayed{0};
};

void *lockPicture(void *opaque, void **planes)
{
    planes[0] = static_cast<Pictures *>(opaque)->pixels.data();
    return nullptr;
}

void unlockPicture(void *, void *, void *const *) {}

void displayPicture(void *opaque, void *)
{
    ++static_cast<Pictures *>(opaque)->displayed;
}

void dropSound(void *, const void *, unsigned, int64_t) {}

long long monotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s udp://@127.0.0.1:PORT [seconds] [width height]\n", argv[0]);
        return 2;
    }
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
    const unsigned width = argc > 4 ? unsigned(std::atoi(argv[3])) : 1280;
    const unsigned height = argc > 4 ? unsigned(std::atoi(argv[4])) : 720;

    const char *arguments[] = {"--no-xlib",
                               "--ignore-config",
                               "--no-video-title-show",
                               "--no-osd",
                               "--no-spu",
                               "--no-stats",
                               "--no-lua",
                               "--avcodec-hw=none",
                               "--no-avcodec-dr",
                               "--codec=avcodec,any",
                               "--quiet"};
    libvlc_instance_t *vlc = libvlc_new(int(sizeof arguments / sizeof *arguments), arguments);
    if (!vlc)
        return 1;
    libvlc_media_t *media = libvlc_media_new_location(vlc, argv[1]);
    libvlc_media_add_option(media, ":network-caching=300");
    libvlc_media_player_t *player = libvlc_media_player_new_from_media(media);

    Pictures pictures;
    pictures.pixels.resize(size_t(width) * height * 4);
    libvlc_video_set_callbacks(player, lockPicture, unlockPicture, displayPicture, &pictures);
    libvlc_video_set_format(player, "RGBA", width, height, width * 4);
    libvlc_audio_set_callbacks(player, dropSound, nullptr, nullptr, nullptr, nullptr, nullptr);
    libvlc_audio_set_format(player, "S16N", 48000, 2);
    libvlc_media_player_play(player);

    for (int second = 0; second < seconds; ++second) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        std::printf("%lld %lu\n", monotonicMs(), pictures.displayed.load());
        std::fflush(stdout);
    }
    libvlc_media_player_stop(player);
    libvlc_media_player_release(player);
    libvlc_media_release(media);
    libvlc_release(vlc);
    return 0;
}
