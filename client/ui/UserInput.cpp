/*
 * On first use, installs an application-wide event filter that records which top-level window last
 * got a real click or key press, and when. isRecentIn compares a window and a time limit against
 * that record.
 */
#include "UserInput.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

UserInput *UserInput::instance()
{
    static UserInput *const input = new UserInput;
    return input;
}

UserInput::UserInput() : QObject(qApp)
{
    qApp->installEventFilter(this);
}

bool UserInput::isRecentIn(const QWidget *window, int milliseconds) const
{
    return window && m_window == window && m_since.isValid() && m_since.elapsed() <= milliseconds;
}

// Only events from the window system count: a click that a script makes is no viewer's.
bool UserInput::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
        if (event->spontaneous() && watched->isWidgetType()) {
            m_window = static_cast<QWidget *>(watched)->window();
            m_since.start();
        }
        break;
    default:
        break;
    }
    // Returning false lets every event go on to its target unchanged.
    return false;
}
