#ifndef TELORA_PLAYER_H
#define TELORA_PLAYER_H

/*
 * The contract of the `player` media library (libplayer.so), which receives, decodes and
 * buffers a stream for the plug-in. Plain C.
 *
 * Order of use: playerOpen, playerSetCallbacks, playerAudioVolume, playerStartBuffering,
 * then playerStart / playerStop any number of times, playerVideoPop polled by the video view,
 * and finally playerStop and playerClose. After playerClose returns, every audio output has
 * been closed through audioClose and no callback comes any more.
 */

#ifdef __cplusplus
extern "C" {
#endif

/* The open stream; null means failure. */
typedef void *playerHandle;
/* One decoded picture, owned by the library; null means no new picture. */
typedef void *videoFrame;

/* Status codes of statusEvent. */
enum {
    PLAYER_STATUS_BUFFERING_DONE = 0, /* value unused */
    PLAYER_STATUS_BUFFERING = 1       /* value: progress in percent */
};

/* Called on any thread of the library. */
typedef void (*PlayerStatusEventCallback)(void *context, int code, float value);
/* Opens a sound output of 16-bit interleaved PCM; returns it, or null when the device fails.
 * `audioHandle` is the library's own, passed back to playerAudioRender. */
typedef void *(*PlayerAudioOpenCallback)(unsigned sampleRate, unsigned channels, void *audioHandle);
/* Stops and frees an output returned by audioOpen; null is accepted. */
typedef void (*PlayerAudioCloseCallback)(void *output);

/* Four pointer-sized words; the library copies the record before playerSetCallbacks returns. */
typedef struct PlayerCallbacks
{
    void *context;
    PlayerStatusEventCallback statusEvent;
    PlayerAudioOpenCallback audioOpen;
    PlayerAudioCloseCallback audioClose;
} PlayerCallbacks;

/* `url` is zero-terminated 8-bit text beginning with "udp://@". */
playerHandle playerOpen(const char *url);
void playerSetCallbacks(playerHandle handle, const PlayerCallbacks *callbacks);
/* Volume in percent (default 100), applied at once. */
int playerAudioVolume(playerHandle handle, int volume);
/* Starts buffering; progress arrives through statusEvent. */
int playerStartBuffering(playerHandle handle);
int playerStart(playerHandle handle);
int playerStop(playerHandle handle);
void playerClose(playerHandle handle);

/* Hands out the next picture when one is due: *frame is null when none is. Sizes in pixels. */
int playerVideoPop(playerHandle handle, videoFrame *frame, int *width, int *height);
/* Writes the picture as width x height pixels of R, G, B, A bytes into `destination`, rows
 * `pitch` bytes apart, and stores the aspect ratio of one pixel (width over height) in
 * *pixelAspect. The plug-in passes 1 and 0 as `format` and `flags`. */
int playerVideoRender(videoFrame frame, void *destination, int pitch, int format, int flags,
                      float *pixelAspect);

/* Fills the whole 2048-byte `destination` with the next samples of interleaved 16-bit PCM:
 * `frames` (512) sample frames of stereo, or as many whole frames as fit for other channel
 * counts. `queuedMs` is the sound already queued ahead of the device's play position. Called
 * on the output's own thread. */
int playerAudioRender(void *audioHandle, int frames, unsigned queuedMs, void *destination);

#ifdef __cplusplus
}
#endif

#endif /* TELORA_PLAYER_H */
