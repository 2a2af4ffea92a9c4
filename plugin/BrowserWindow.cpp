/*
 * Defines the shared native window handle, which starts out null.
 */
#include "BrowserWindow.h"

void *browserWindowHandle = nullptr;
