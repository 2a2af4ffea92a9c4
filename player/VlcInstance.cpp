#include "VlcInstance.h"

#include "PlayerDebugLog.h"

#include <vlc/vlc.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {
// How long libVLC buffers a live stream before it plays, in milliseconds: the delay behind the
// live picture, paid again on every zap. bench/player-latency measured 100 to 500 ms as equally
// smooth on a loopback channel (about 24 of 25 fps, no sound underruns) and 1000 ms (libVLC's
// default) as worse; bench/zap put 100 ms at 74 ms above ffmpeg's own time to a first picture
// and 300 ms at 204 ms above it, with no underrun in 60 s of 720p50 playback either way.
constexpr int DefaultNetworkCachingMs = 100;
} // namespace

// One libVLC instance serves every stream of the process and lives as long as it: an instance
// of its own per stream loaded and unloaded libVLC's modules again on every zap, and left some
// of their memory behind each time. Each player holds a reference of its own.
libvlc_instance_t *VlcInstance::acquire()
{
    static libvlc_instance_t *const instance = [] {
        // No window, no interface, no sound device of libVLC's own: everything comes back to
        // us through callbacks. Decoding stays in software: a hardware surface cannot be read
        // back into memory here. The decoder writes straight into the pictures of libVLC's
        // pool (direct rendering), which spares a copy of every picture on its thread.
        std::vector<const char *> arguments = {
            "--no-xlib",          "--ignore-config",   "--no-video-title-show",
            "--no-osd",           "--no-spu",          "--no-stats",
            "--no-lua",           "--avcodec-hw=none", "--avcodec-dr",
            "--codec=avcodec,any"};
        // libVLC's own log on standard error, for finding out why a stream does not play.
        arguments.push_back(PlayerDebugLog::enabled() ? "-vv" : "--quiet");
        return libvlc_new(int(arguments.size()), arguments.data());
    }();
    if (instance)
        libvlc_retain(instance);
    return instance;
}

void VlcInstance::addStreamOptions(libvlc_media_t *media)
{
    const std::string caching = ":network-caching=" + std::to_string(networkCachingMs());
    libvlc_media_add_option(media, caching.c_str());
    // A datagram lost on the way takes a few transport packets with it. When the demultiplexer
    // checks their continuity counters, it marks what follows as a discontinuity: the sound's
    // packetizer then throws away everything up to the next time stamp (a tenth of a second
    // and more for each loss), and damaged pictures are dropped whole. Unchecked, the
    // packetizer loses only the frames the missing bytes belonged to and the decoder conceals
    // the damaged parts of a picture: bench/impairment measured 99 % of the sound heard at 1 %
    // loss instead of 96 %, and 24.7 pictures a second of 25 instead of 19.5.
    libvlc_media_add_option(media, ":no-ts-cc-check");
}

int VlcInstance::networkCachingMs()
{
    // An override for latency measurements.
    if (const char *value = std::getenv("TELORA_PLAYER_NETWORK_CACHING")) {
        const int ms = std::atoi(value);
        if (ms > 0 && ms <= 10000)
            return ms;
    }
    return DefaultNetworkCachingMs;
}
