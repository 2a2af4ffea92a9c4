/*
 * Answers the MPRIS root interface from application metadata and passes fullscreen reads and
 * writes to the PlaybackTracker.
 */
#include "MprisRoot.h"

#include "PlaybackTracker.h"

#include <QGuiApplication>
#include <QWidget>

MprisRoot::MprisRoot(QObject *object, QWidget *window, PlaybackTracker *tracker)
    : QDBusAbstractAdaptor(object), m_window(window), m_tracker(tracker)
{
}

bool MprisRoot::fullscreen() const
{
    return m_tracker->isFullscreen();
}

void MprisRoot::setFullscreen(bool on)
{
    m_tracker->setFullscreen(on);
}

bool MprisRoot::canSetFullscreen() const
{
    return m_tracker->canSetFullscreen();
}

QString MprisRoot::identity() const
{
    return QCoreApplication::applicationName();
}

// The desktop entry's name without ".desktop", as the program names it.
QString MprisRoot::desktopEntry() const
{
    return QGuiApplication::desktopFileName();
}

void MprisRoot::Raise()
{
    // m_window is a QPointer, so once the window is destroyed Raise does nothing.
    if (m_window)
        raise(m_window);
}

void MprisRoot::raise(QWidget *window)
{
    // A minimised window is restored to normal first, then shown, stacked on top and given focus.
    if (window->isMinimized())
        window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
}
