#ifndef TELORA_PLAYER_H
#define TELORA_PLAYER_H

/*
 * The contract of the `player` media library (libplayer.so), which receives, decodes and
 * buffers a stream for the plug-in. Plain C.
 *
 * Order of use: playerOpen, playerSetCallbacks, playerAudioVolume, playerStartBuffering,
 * then playerStart / playerStop any number of times, playerVideoPop whenever pictureReady says
 * that a picture is due, and finally playerStop and playerClose. After playerClose returns,
 * every audio output has been closed through audioClose and no callback comes any more.
 */

#ifdef __cplusplus
extern "C" {
#endif

/* The open stream; null means failure. */
typedef struct PlayerStream *playerHandle;
/* One decoded picture, owned by the library; null means no new picture. A picture handed out
 * by playerVideoPop stays valid and unchanged until the next playerVideoPop on its stream or
 * playerClose, whichever comes first (playerStop does not end it). It is never released by
 * the caller. */
typedef struct PlayerPicture *videoFrame;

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

/* A picture fell due while the stream is started (between playerStart and playerStop): the
 * consumer should fetch it with playerVideoPop. Called on the library's video thread, once per
 * new picture; a picture that merely repeats the previous one (a stalled stream) is not
 * announced. Meant to be cheap: the consumer forwards it to its own thread and returns. */
typedef void (*PlayerPictureReadyCallback)(void *context);

/* Five pointer-sized words; the library copies the record before playerSetCallbacks returns. */
typedef struct PlayerCallbacks
{
    void *context;
    PlayerStatusEventCallback statusEvent;
    PlayerAudioOpenCallback audioOpen;
    PlayerAudioCloseCallback audioClose;
    PlayerPictureReadyCallback pictureReady;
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

/* Hands out the newest due picture not handed out yet: *frame is null when there is none, or
 * while the stream is stopped. Sizes in pixels. A due picture that was not fetched before the
 * next one fell due is skipped. */
int playerVideoPop(playerHandle handle, videoFrame *frame, int *width, int *height);

/* How a picture lies in memory. */
enum {
    /* One plane of 4 bytes a pixel: red, green, blue, alpha (255) in memory order. */
    PLAYER_PICTURE_RGBA = 1,
    /* One plane of 4 bytes a pixel: blue, green, red, then an unused byte. */
    PLAYER_PICTURE_BGRX = 2,
    /* Three planes, Y, U and V, one byte a sample; U and V have half the width and height,
     * rounded up. BT.601 colours, limited range (Y 16-235, U and V 16-240). */
    PLAYER_PICTURE_I420 = 3
};

typedef struct PlayerPictureLayout
{
    int format; /* PLAYER_PICTURE_* */
    int width;  /* visible picture in pixels */
    int height;
    float pixelAspect; /* width over height of one pixel */
    int planeCount;
    const unsigned char *planes[3];
    int pitches[3];     /* bytes from one row of a plane to the next */
    int planeWidths[3]; /* samples a row */
    int planeHeights[3];
} PlayerPictureLayout;

/* Describes the picture's own memory, to be read in place (no copy is made): the pointers stay
 * valid as long as the picture does. Returns 0, or -1 for a null picture or layout. */
int playerVideoLayout(videoFrame frame, PlayerPictureLayout *layout);

/* Writes the picture converted to `format` (PLAYER_PICTURE_RGBA or PLAYER_PICTURE_BGRX) into
 * `destination`, width x height pixels of 4 bytes, rows `pitch` bytes apart, and stores the
 * aspect ratio of one pixel (width over height) in *pixelAspect when it is not null. Returns 0,
 * or -1 for another format, a pitch narrower than a row or a null argument. */
int playerVideoRender(videoFrame frame, void *destination, int pitch, int format,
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
