#pragma once

class QWidget;

namespace platform {

// Asks the window manager to keep `window` (a top-level widget) above others, or to
// stop doing so, without moving, resizing or activating it (EWMH _NET_WM_STATE_ABOVE).
// Before the window is mapped the initial state property is written instead.
void setStaysOnTop(QWidget *window, bool on);

// Whether the window manager currently keeps the window above others (reads the
// window's _NET_WM_STATE). False for unmapped windows or without X11.
bool staysOnTop(const QWidget *window);

} // namespace platform
