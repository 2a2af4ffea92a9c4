#pragma once

// The native (X11) handle of the browser window the plug-in most recently embedded its video
// into; the audio output gives it to the sound device as owner window. Null until then.
extern void *browserWindowHandle;
