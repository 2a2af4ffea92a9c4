#pragma once

namespace platform {

// Whether the primary (left) mouse button is held down right now, anywhere on the
// screen, including on a window frame that the window manager is dragging.
bool primaryButtonHeld();

} // namespace platform
