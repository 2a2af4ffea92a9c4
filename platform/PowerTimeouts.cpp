/*
 * Gives out the session's display timeouts: system() returns a test override when one is set,
 * otherwise one X11 implementation built on first use and kept for the program's life, wired to
 * the real DPMS calls only when an X11 display exists.
 */
#include "PowerTimeouts.h"

#include "X11PowerTimeouts.h"

#include <QX11Info>

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>

namespace platform {

namespace {

PowerTimeouts *overridden = nullptr;

bool getDpmsTimeouts(void *display, quint16 *standby, quint16 *suspend, quint16 *off)
{
    Display *x = static_cast<Display *>(display);
    int eventBase = 0, errorBase = 0;
    // Both checks come first, since there are no DPMS timeouts to read on a display without a
    // DPMS-capable extension.
    if (!DPMSQueryExtension(x, &eventBase, &errorBase) || !DPMSCapable(x))
        return false;
    CARD16 s = 0, p = 0, o = 0;
    if (!DPMSGetTimeouts(x, &s, &p, &o))
        return false;
    *standby = s;
    *suspend = p;
    *off = o;
    return true;
}

void setDpmsTimeouts(void *display, quint16 standby, quint16 suspend, quint16 off)
{
    Display *x = static_cast<Display *>(display);
    DPMSSetTimeouts(x, standby, suspend, off);
    // Flushed so that the new timeouts reach the server at once rather than with the next request.
    XFlush(x);
}

std::unique_ptr<PowerTimeouts> makeSystemTimeouts()
{
    void *display = QX11Info::isPlatformX11() ? QX11Info::display() : nullptr;
    // Without a display the implementation reads zeros and writes nothing.
    return makeX11PowerTimeouts(display, display ? realDpmsCalls() : DpmsCalls());
}

} // namespace

PowerTimeouts &PowerTimeouts::system()
{
    if (overridden)
        return *overridden;
    static const std::unique_ptr<PowerTimeouts> real = makeSystemTimeouts();
    return *real;
}

void PowerTimeouts::overrideSystem(PowerTimeouts *timeouts)
{
    overridden = timeouts;
}

DpmsCalls realDpmsCalls()
{
    DpmsCalls calls;
    calls.get = &getDpmsTimeouts;
    calls.set = &setDpmsTimeouts;
    return calls;
}

std::unique_ptr<PowerTimeouts> makeX11PowerTimeouts(void *display, DpmsCalls dpms)
{
    return std::make_unique<X11PowerTimeouts>(display, dpms);
}

} // namespace platform
