/*
 * Turns media key presses anywhere in the application into commands on the PlaybackTracker. A
 * filter on the application object sees key presses for every object. While the tracker holds an
 * instance, it runs the matching command and swallows the key, so no widget or page also reacts to
 * it.
 */
#include "MediaKeys.h"

#include "PlaybackTracker.h"

#include <QCoreApplication>
#include <QKeyEvent>

MediaKeys::MediaKeys(PlaybackTracker *tracker, QObject *parent)
    : QObject(parent), m_tracker(tracker)
{
    QCoreApplication::instance()->installEventFilter(this);
}

// Seen first by the window the key went to, before any widget or page in it: taken there, a
// key acts once.
bool MediaKeys::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || !m_tracker || !m_tracker->hasInstance())
        return QObject::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    switch (key->key()) {
    case Qt::Key_MediaPlay:
    case Qt::Key_MediaTogglePlayPause:
        // Auto-repeats are still consumed, so a held key neither repeats the command nor reaches
        // the page.
        if (!key->isAutoRepeat())
            m_tracker->playPause();
        return true;
    case Qt::Key_MediaPause:
        if (!key->isAutoRepeat())
            m_tracker->pause();
        return true;
    case Qt::Key_MediaStop:
        if (!key->isAutoRepeat())
            m_tracker->stop();
        return true;
    case Qt::Key_MediaNext:
        if (!key->isAutoRepeat())
            m_tracker->next();
        return true;
    case Qt::Key_MediaPrevious:
        if (!key->isAutoRepeat())
            m_tracker->previous();
        return true;
    default:
        return QObject::eventFilter(watched, event);
    }
}
