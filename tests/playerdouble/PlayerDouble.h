#pragma once

// What the player test double offers tests beyond the player library's own functions. Tests
// reach these through dlsym once the plug-in has loaded the double as libplayer.so.

#ifdef __cplusplus
extern "C" {
#endif

// The calls the plug-in made since the last reset, as "name arg;name arg;..." in order
// (playerVideoPop and playerAudioRender are left out: they are too many).
const char *playerDoubleCalls(void);
void playerDoubleReset(void);
// Sends a status event to the newest open handle from a thread of the library (any code, also
// PLAYER_STATUS_STREAM_FAILED).
void playerDoubleEmitStatus(int code, float value);
// Delays passed to playerAudioRender since the last reset; returns how many were copied.
int playerDoubleAudioDelays(unsigned *delays, int max);
// Interleaved samples rendered since the last reset.
long playerDoubleRenderedSamples(void);
// Frames handed out by playerVideoPop since the last reset.
long playerDoublePoppedFrames(void);
// Lets the newest open handle make frames due up to `limit` in all (0: no limit): a stream that
// stood still at PLAYERDOUBLE_PICTURES goes on.
void playerDoubleSetPictureLimit(long limit);
// The number (from 1) of the frame the newest open handle handed out last; 0 for none.
long playerDoubleLastFrameHandedOut(void);
// Calls of playerVideoPop since the last reset, also those that found no frame due.
long playerDoublePopCalls(void);
// Frames announced through pictureReady since the last reset.
long playerDoubleAnnouncedFrames(void);

typedef const char *(*PlayerDoubleCallsFunc)(void);
typedef void (*PlayerDoubleResetFunc)(void);
typedef void (*PlayerDoubleEmitStatusFunc)(int, float);
typedef int (*PlayerDoubleAudioDelaysFunc)(unsigned *, int);
typedef long (*PlayerDoubleCountFunc)(void);
typedef void (*PlayerDoubleSetPictureLimitFunc)(long);

#ifdef __cplusplus
}
#endif
