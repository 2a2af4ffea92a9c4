// The peer of the client's playback: libVLC alone decoding a stream through its video callbacks
// into pictures of the chroma given ("RV32", 32-bit RGB, by default; "I420" or "RGBA"), with
// the same options as the player library, sound taken and dropped, nothing drawn. Prints
// "<monotonic ms> <pictures displayed>" once a second on standard output.
// With "x11" or "gl" in place of the chroma it is VLC's own player instead: libVLC shows the
// pictures in a window of its own through VLC's plain X11 or its OpenGL video output (Debian's
// vlc-plugin-video-output), the pictures counted by libVLC's statistics. (The vlc program
// itself refuses to run as root, as benchmarks here do.)
// Usage: bench_barevlc udp://@127.0.0.1:PORT [seconds] [width height]
//        [chroma|x11|gl|x11-full|gl-full]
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

// Without a format callback libVLC gives every plane the pitch and lines of the first.
constexpr int PlaneCount = 3;

void *lockPicture(void *opaque, void **planes)
{
    auto *pictures = static_cast<Pictures *>(opaque);
    const size_t plane = pictures->pixels.size() / PlaneCount;
    for (int index = 0; index < PlaneCount; ++index)
        planes[index] = pictures->pixels.data() + plane * index;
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
        std::fprintf(stderr, "usage: %s udp://@127.0.0.1:PORT [seconds] [width height] [chroma]\n",
                     argv[0]);
        return 2;
    }
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
    const unsigned width = argc > 4 ? unsigned(std::atoi(argv[3])) : 1280;
    const unsigned height = argc > 4 ? unsigned(std::atoi(argv[4])) : 720;
    const std::string chroma = argc > 5 ? argv[5] : "RV32";
    const unsigned pitch = chroma == "I420" ? width : width * 4;
    // VLC's own player, in a window or ("x11-full", "gl-full") over the whole screen.
    const bool fullScreen = chroma == "x11-full" || chroma == "gl-full";
    const bool ownOutput = chroma == "x11" || chroma == "gl" || fullScreen;

    std::vector<const char *> arguments = {
        "--ignore-config",   "--no-video-title-show", "--no-osd", "--no-spu", "--no-lua",
        "--avcodec-hw=none", "--codec=avcodec,any",   "--quiet"};
    if (ownOutput) {
        arguments.push_back(chroma.rfind("x11", 0) == 0 ? "--vout=xcb_x11" : "--vout=gl");
        if (fullScreen)
            arguments.push_back("--fullscreen");
    } else {
        arguments.insert(arguments.end(), {"--no-xlib", "--no-stats", "--avcodec-dr"});
    }
    libvlc_instance_t *vlc = libvlc_new(int(arguments.size()), arguments.data());
    if (!vlc)
        return 1;
    libvlc_media_t *media = libvlc_media_new_location(vlc, argv[1]);
    libvlc_media_add_option(media, ":network-caching=300");
    libvlc_media_player_t *player = libvlc_media_player_new_from_media(media);

    Pictures pictures;
    if (!ownOutput) {
        pictures.pixels.resize(size_t(pitch) * height * PlaneCount);
        libvlc_video_set_callbacks(player, lockPicture, unlockPicture, displayPicture, &pictures);
        libvlc_video_set_format(player, chroma.c_str(), width, height, pitch);
    }
    libvlc_audio_set_callbacks(player, dropSound, nullptr, nullptr, nullptr, nullptr, nullptr);
    libvlc_audio_set_format(player, "S16N", 48000, 2);
    libvlc_media_player_play(player);

    bool fullScreenAsked = false;
    for (int second = 0; second < seconds; ++second) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        // Without VLC's own interface, --fullscreen leaves the video window at the picture's
        // size: the player is switched once its video output exists.
        if (fullScreen && !fullScreenAsked && libvlc_media_player_has_vout(player) > 0) {
            libvlc_set_fullscreen(player, 1);
            fullScreenAsked = true;
        }
        if (ownOutput) {
            libvlc_media_stats_t stats{};
            if (libvlc_media_get_stats(media, &stats))
                pictures.displayed = static_cast<unsigned long>(stats.i_displayed_pictures);
        }
        std::printf("%lld %lu\n", monotonicMs(), pictures.displayed.load());
        std::fflush(stdout);
    }
    libvlc_media_player_stop(player);
    libvlc_media_player_release(player);
    libvlc_media_release(media);
    libvlc_release(vlc);
    return 0;
}
