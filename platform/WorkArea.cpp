/*
 * Finds the work area of the screen that shows a window. It tries the screen of its native window,
 * then the one under its centre, then the primary screen, and gives an empty rectangle when there
 * is no screen at all.
 */
#include "WorkArea.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace platform {

namespace {

QScreen *screenOf(const QWidget *window)
{
    if (!window)
        return QGuiApplication::primaryScreen();
    const QWidget *topLevel = window->window();
    if (const QWindow *handle = topLevel->windowHandle()) {
        if (QScreen *screen = handle->screen())
            return screen;
    }
    const QPoint centre = topLevel->mapToGlobal(topLevel->rect().center());
    if (QScreen *screen = QGuiApplication::screenAt(centre))
        return screen;
    return QGuiApplication::primaryScreen();
}

} // namespace

QRect workArea(const QWidget *window)
{
    const QScreen *screen = screenOf(window);
    return screen ? screen->availableGeometry() : QRect();
}

} // namespace platform
