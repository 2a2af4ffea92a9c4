/*
 * Asks the X server for the pointer's button state; off X11, or when XQueryPointer reports the
 * pointer on another screen, the answer is false.
 */
#include "PointerButtons.h"

#include <QX11Info>

#include <X11/Xlib.h>

namespace platform {

bool primaryButtonHeld()
{
    if (!QX11Info::isPlatformX11())
        return false;
    Display *display = QX11Info::display();
    Window root = 0;
    Window child = 0;
    int rootX = 0, rootY = 0, winX = 0, winY = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &winX,
                       &winY, &mask))
        return false;
    return mask & Button1Mask;
}

} // namespace platform
