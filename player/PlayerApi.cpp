// The exported C functions of libplayer.so.
#include "VlcPlayer.h"
#include "player.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#define PLAYER_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
VlcPlayer *playerOf(playerHandle handle)
{
    return static_cast<VlcPlayer *>(handle);
}

// libVLC's decoder threads allocate their pictures in glibc arenas of their own; once a stream
// is closed, most of that memory is free but stays mapped, and every zap adds arenas' worth.
// Handing free pages back keeps the client's size flat across zaps.
void returnFreeMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

constexpr int Ok = 0;
constexpr int Failed = -1;
} // namespace

PLAYER_EXPORT playerHandle playerOpen(const char *url)
{
    return VlcPlayer::open(url);
}

PLAYER_EXPORT void playerSetCallbacks(playerHandle handle, const PlayerCallbacks *callbacks)
{
    if (handle && callbacks)
        playerOf(handle)->setCallbacks(*callbacks);
}

PLAYER_EXPORT int playerAudioVolume(playerHandle handle, int volume)
{
    if (!handle)
        return Failed;
    playerOf(handle)->setVolume(volume);
    return Ok;
}

PLAYER_EXPORT int playerStartBuffering(playerHandle handle)
{
    return handle && playerOf(handle)->startBuffering() ? Ok : Failed;
}

PLAYER_EXPORT int playerStart(playerHandle handle)
{
    return handle && playerOf(handle)->start() ? Ok : Failed;
}

PLAYER_EXPORT int playerStop(playerHandle handle)
{
    if (!handle)
        return Failed;
    playerOf(handle)->stop();
    return Ok;
}

PLAYER_EXPORT void playerClose(playerHandle handle)
{
    VlcPlayer *player = playerOf(handle);
    if (!player || !player->close())
        return;
    delete player;
    returnFreeMemory();
}

PLAYER_EXPORT int playerVideoPop(playerHandle handle, videoFrame *frame, int *width, int *height)
{
    if (!frame)
        return Failed;
    *frame = nullptr;
    if (!handle)
        return Failed;
    const VideoFrame *next = playerOf(handle)->popVideo();
    if (next) {
        *frame = const_cast<VideoFrame *>(next);
        if (width)
            *width = int(next->width);
        if (height)
            *height = int(next->height);
    }
    return Ok;
}

PLAYER_EXPORT int playerVideoRender(videoFrame frame, void *destination, int pitch, int format,
                                    int flags, float *pixelAspect)
{
    (void)format; // always RGBA (1) from the plug-in
    (void)flags;
    const auto *picture = static_cast<const VideoFrame *>(frame);
    if (!picture || !destination || pitch < int(picture->width * 4))
        return Failed;
    picture->copyTo(destination, pitch);
    if (pixelAspect)
        *pixelAspect = picture->pixelAspect;
    return Ok;
}

PLAYER_EXPORT int playerAudioRender(playerAudioSource source, int frames, unsigned queuedMs,
                                    void *destination)
{
    // Far more than any device asks for at once (a second at 96 kHz), and no overflow below.
    constexpr int MaxFrames = 1 << 17;
    if (!source || !source->player || source->channels == 0 || !destination || frames <= 0 ||
        frames > MaxFrames)
        return Failed;
    const unsigned bytes = unsigned(frames) * source->channels * sizeof(std::int16_t);
    return int(source->player->renderAudio(destination, bytes, queuedMs));
}
