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

/* What the player functions that answer return. */
typedef enum PlayerResult {
    PLAYER_OK = 0,
    PLAYER_FAILED = -1, /* a null handle or argument, or the stream could not do it */
    PLAYER_REFUSED = -2 /* playerClose inside a callback of the same player: nothing was done */
} PlayerResult;

/* The name of a result, for logs: static text, never null. Inline, so that every build of the
 * library answers alike. */
static inline const char *playerResultString(int result)
{
    switch (result) {
    case PLAYER_OK:
        return "PLAYER_OK";
    case PLAYER_FAILED:
        return "PLAYER_FAILED";
    case PLAYER_REFUSED:
        return "PLAYER_REFUSED";
    default:
        return "unknown player result";
    }
}

/* Status codes of statusEvent. */
enum {
    PLAYER_STATUS_BUFFERING_DONE = 0, /* value unused; ends a round, once */
    PLAYER_STATUS_BUFFERING = 1,      /* value: progress in percent. A round begins with the
                                         first buffering after playerStartBuffering, and again
                                         when the signal is lost: no new picture and no sound
                                         for 2 s while started. Then progress 0 comes once a
                                         second until a picture comes again (sound, for a
                                         stream without pictures), which ends the round. */
    PLAYER_STATUS_STREAM_FAILED = 2   /* the stream cannot be opened or broke off; value unused.
                                         Sent once; nothing more comes from the stream, and the
                                         consumer closes the player. */
};

/* The library's side of one sound output, passed back to playerAudioRender. */
typedef struct PlayerAudioSource *playerAudioSource;

/*
 * Threading rules, for the callbacks below and every player function.
 *
 * Which threads call back. Only threads of the library, never a thread while it runs a player
 * function for the consumer, with one exception: audioClose also runs on the thread that calls
 * playerClose, before playerClose returns.
 * - statusEvent: the library's own watchdog thread for the buffering rounds, one event at a
 *   time and in order; libVLC's input thread for PLAYER_STATUS_STREAM_FAILED, which may come
 *   at the same time as a buffering event.
 * - audioOpen, audioClose: libVLC's audio decoding thread (and playerClose, above); never two
 *   at once for one player.
 * - pictureReady: the stream's video output thread; never two at once for one player.
 * Otherwise callbacks may overlap: a picture can fall due while a status event is delivered or
 * a sound output opens. Callbacks of different players are independent of each other.
 *
 * Locks. The library holds none of its locks while a callback runs. A callback may call any
 * player function, of its own player or of another: playerAudioVolume, playerStart, playerStop,
 * playerVideoPop, playerVideoLayout, playerAudioRender, and playerClose of
 * another player. playerClose of the player whose callback is running is refused: it returns
 * PLAYER_REFUSED at once, the player stays open, and the consumer closes it later from a thread of
 * its own. A callback must not wait for a thread that may be inside playerClose of its player (hand
 * the event over, for instance as a queued call, instead).
 *
 * Closing. playerClose waits for the callbacks in progress on other threads to return. When it
 * returns no callback of that player comes any more, every output opened through audioOpen has
 * been closed through audioClose, and the handle and the picture it handed out last are dead.
 *
 * The consumer's side. A player's functions may be called from any thread of the consumer, but
 * none at the same time as playerClose of that player. A picture is the consumer's until the
 * next playerVideoPop, which ends its life, so one thread at a time fetches and reads a
 * player's pictures (the plug-in's GUI thread). playerAudioRender of a source runs on its
 * output's own thread, between audioOpen and audioClose of that output.
 *
 * Cost. Callbacks run on the threads that decode and pace the stream: they return quickly and
 * leave the work to the consumer's own threads. The plug-in turns a status event into a queued
 * signal and pictureReady into one queued call on its GUI thread, however many pictures fall
 * due before that call runs.
 *
 * `context` is PlayerCallbacks.context.
 */
typedef void (*PlayerStatusEventCallback)(void *context, int code, float value);
/* Opens a sound output of 16-bit interleaved PCM with `channels` channels; returns it, or null
 * when the device fails. The output pulls the sound of `source` with playerAudioRender on a
 * thread of its own until audioClose. */
typedef void *(*PlayerAudioOpenCallback)(void *context, unsigned sampleRate, unsigned channels,
                                         playerAudioSource source);
/* Stops an output returned by audioOpen (null is accepted): its thread has ended and no
 * playerAudioRender of its source runs when this returns. */
typedef void (*PlayerAudioCloseCallback)(void *context, void *output);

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

/* `url` is zero-terminated 8-bit text beginning with "udp://@" (MPEG-TS in UDP datagrams) or
 * "rtp://@" (MPEG-TS in RTP packets). Null for any other address, one
 * with control characters, or one whose port is not a number from 1 to 65535. An address the
 * library finds out only later that it cannot open comes as PLAYER_STATUS_STREAM_FAILED. */
playerHandle playerOpen(const char *url);
void playerSetCallbacks(playerHandle handle, const PlayerCallbacks *callbacks);
/* The functions below answer a PlayerResult unless they say otherwise. */
/* Volume in percent (default 100), applied at once. */
int playerAudioVolume(playerHandle handle, int volume);
/* Starts buffering; progress arrives through statusEvent. */
int playerStartBuffering(playerHandle handle);
int playerStart(playerHandle handle);
int playerStop(playerHandle handle);
/* PLAYER_OK: closed, the handle is dead. PLAYER_REFUSED: called inside a callback of this
 * player; it stays open. PLAYER_FAILED: a null handle. */
int playerClose(playerHandle handle);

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
 * valid as long as the picture does. PLAYER_FAILED for a null picture or layout. */
int playerVideoLayout(videoFrame frame, PlayerPictureLayout *layout);

/* Fills `destination` with the next `frames` whole sample frames of interleaved 16-bit PCM in
 * the format given to audioOpen: frames x channels x 2 bytes, silence where no sound is due.
 * `queuedMs` is the sound already queued ahead of the device's play position. Returns the
 * number of frames taken from the stream (the rest is silence), or PLAYER_FAILED for bad
 * arguments.
 * Called on the output's own thread, between audioOpen and audioClose of its output. */
int playerAudioRender(playerAudioSource source, int frames, unsigned queuedMs, void *destination);

#ifdef __cplusplus
}
#endif

#endif /* TELORA_PLAYER_H */
