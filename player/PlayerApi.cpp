// The exported C functions of libplayer.so.
#include "VlcPlayer.h"
#include "player.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <mutex>

#define PLAYER_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
VlcPlayer *playerOf(playerHandle handle)
{
    return reinterpret_cast<VlcPlayer *>(handle);
}

const VideoFrame *pictureOf(videoFrame frame)
{
    return reinterpret_cast<const VideoFrame *>(frame);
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

// glibc serves an allocation above its mmap threshold with a mapping of its own, returned to the
// system when freed; but each time such a block is freed it raises the threshold to that
// block's size. After the first zap, pictures (1.4 MB at 720p in I420) and the decoder's frame
// buffers then come from the decoder threads' heap arenas, where every stream leaves its
// fragments: the client grew by 65 MB over 100 zaps (bench/playback). A fixed threshold keeps
// large blocks in mappings of their own, and the size flat across zaps. Process-wide, once.
void keepLargeBlocksMapped()
{
#if defined(__GLIBC__)
    constexpr int MmapThreshold = 128 * 1024; // glibc's own starting value
    static std::once_flag once;
    std::call_once(once, [] { mallopt(M_MMAP_THRESHOLD, MmapThreshold); });
#endif
}
} // namespace

PLAYER_EXPORT playerHandle playerOpen(const char *url)
{
    keepLargeBlocksMapped();
    return reinterpret_cast<playerHandle>(VlcPlayer::open(url));
}

PLAYER_EXPORT void playerSetCallbacks(playerHandle handle, const PlayerCallbacks *callbacks)
{
    if (handle && callbacks)
        playerOf(handle)->setCallbacks(*callbacks);
}

PLAYER_EXPORT int playerAudioVolume(playerHandle handle, int volume)
{
    if (!handle)
        return PLAYER_FAILED;
    playerOf(handle)->setVolume(volume);
    return PLAYER_OK;
}

PLAYER_EXPORT int playerStartBuffering(playerHandle handle)
{
    return handle && playerOf(handle)->startBuffering() ? PLAYER_OK : PLAYER_FAILED;
}

PLAYER_EXPORT int playerStart(playerHandle handle)
{
    return handle && playerOf(handle)->start() ? PLAYER_OK : PLAYER_FAILED;
}

PLAYER_EXPORT int playerStop(playerHandle handle)
{
    if (!handle)
        return PLAYER_FAILED;
    playerOf(handle)->stop();
    return PLAYER_OK;
}

PLAYER_EXPORT int playerClose(playerHandle handle)
{
    VlcPlayer *player = playerOf(handle);
    if (!player)
        return PLAYER_FAILED;
    if (!player->close())
        return PLAYER_REFUSED;
    delete player;
    returnFreeMemory();
    return PLAYER_OK;
}

PLAYER_EXPORT int playerVideoPop(playerHandle handle, videoFrame *frame, int *width, int *height)
{
    if (!frame)
        return PLAYER_FAILED;
    *frame = nullptr;
    if (!handle)
        return PLAYER_FAILED;
    const VideoFrame *next = playerOf(handle)->popVideo();
    if (next) {
        *frame = reinterpret_cast<videoFrame>(const_cast<VideoFrame *>(next));
        if (width)
            *width = next->layout.width;
        if (height)
            *height = next->layout.height;
    }
    return PLAYER_OK;
}

PLAYER_EXPORT int playerVideoLayout(videoFrame frame, PlayerPictureLayout *layout)
{
    if (!frame || !layout)
        return PLAYER_FAILED;
    *layout = pictureOf(frame)->layout;
    return PLAYER_OK;
}

PLAYER_EXPORT int playerAudioRender(playerAudioSource source, int frames, unsigned queuedMs,
                                    void *destination)
{
    // Far more than any device asks for at once (a second at 96 kHz), and no overflow below.
    constexpr int MaxFrames = 1 << 17;
    if (!source || !source->player || source->channels == 0 || !destination || frames <= 0 ||
        frames > MaxFrames)
        return PLAYER_FAILED;
    const unsigned bytes = unsigned(frames) * source->channels * sizeof(std::int16_t);
    return int(source->player->renderAudio(destination, bytes, queuedMs));
}
