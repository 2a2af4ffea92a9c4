#include "WindowStacking.h"

#include <QVector>
#include <QWidget>
#include <QX11Info>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace platform {

namespace {

// EWMH _NET_WM_STATE actions and the source indication of a normal application.
constexpr long netWmStateRemove = 0;
constexpr long netWmStateAdd = 1;
constexpr long sourceApplication = 1;

struct StateAtoms
{
    Atom state;
    Atom above;
};

StateAtoms stateAtoms(Display *display)
{
    return {XInternAtom(display, "_NET_WM_STATE", False),
            XInternAtom(display, "_NET_WM_STATE_ABOVE", False)};
}

QVector<Atom> readStateProperty(Display *display, Window window, Atom state)
{
    QVector<Atom> atoms;
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char *data = nullptr;
    const int status = XGetWindowProperty(display, window, state, 0, 1024, False, XA_ATOM,
                                          &actualType, &actualFormat, &count, &remaining, &data);
    if (status == Success && actualType == XA_ATOM && actualFormat == 32 && data) {
        // Format 32 properties come back as an array of longs.
        const Atom *values = reinterpret_cast<const Atom *>(data);
        atoms.reserve(int(count));
        for (unsigned long i = 0; i < count; ++i)
            atoms.append(values[i]);
    }
    if (data)
        XFree(data);
    return atoms;
}

bool isMapped(Display *display, Window window)
{
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state != IsUnmapped;
}

// The window manager takes the state of a new window from this property when it maps it.
void writeInitialState(Display *display, Window window, const StateAtoms &atoms, bool on)
{
    QVector<Atom> states = readStateProperty(display, window, atoms.state);
    states.removeAll(atoms.above);
    if (on)
        states.append(atoms.above);
    XChangeProperty(display, window, atoms.state, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(states.constData()), states.size());
}

void requestState(Display *display, Window window, const StateAtoms &atoms, bool on)
{
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atoms.state;
    event.xclient.format = 32;
    event.xclient.data.l[0] = on ? netWmStateAdd : netWmStateRemove;
    event.xclient.data.l[1] = long(atoms.above);
    event.xclient.data.l[2] = 0;
    event.xclient.data.l[3] = sourceApplication;
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

} // namespace

void setStaysOnTop(QWidget *window, bool on)
{
    if (!window || !QX11Info::isPlatformX11())
        return;
    Display *display = QX11Info::display();
    if (!display)
        return;
    QWidget *topLevel = window->window();
    // A window that has no native window yet starts without the state: nothing to clear.
    if (!on && !topLevel->internalWinId())
        return;
    const bool shown = topLevel->isVisible() && topLevel->internalWinId();
    const Window id = Window(topLevel->winId());
    const StateAtoms atoms = stateAtoms(display);
    if (!shown) {
        writeInitialState(display, id, atoms, on);
    } else {
        // Shown but not yet mapped by the window manager: it may not have read the
        // property yet and would drop a request for a window it does not manage.
        if (!isMapped(display, id))
            writeInitialState(display, id, atoms, on);
        requestState(display, id, atoms, on);
    }
    XFlush(display);
}

bool staysOnTop(const QWidget *window)
{
    if (!window || !QX11Info::isPlatformX11())
        return false;
    Display *display = QX11Info::display();
    const WId id = window->window()->internalWinId();
    if (!display || !id || !isMapped(display, Window(id)))
        return false;
    const StateAtoms atoms = stateAtoms(display);
    return readStateProperty(display, Window(id), atoms.state).contains(atoms.above);
}

} // namespace platform
