#include "FullscreenWindow.h"

#include <QKeyEvent>
#include <QScreen>
#include <QWindow>

FullscreenWindow::FullscreenWindow(QScreen *screen)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
{
    setWindowTitle(QStringLiteral("Telora"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
    setCursor(Qt::BlankCursor);
    if (!screen)
        return;
    // The window belongs to that screen before it is first shown: a window manager puts a
    // window that starts full screen on the screen its window system window names.
    winId();
    windowHandle()->setScreen(screen);
    setGeometry(screen->geometry());
}

void FullscreenWindow::show(QWidget *view)
{
    m_view = view;
    view->setParent(this);
    view->setGeometry(rect());
    view->setVisible(true);
    showFullScreen();
    activateWindow();
    view->setFocus();
}

void FullscreenWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        emit escapePressed();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The window reaches the screen's size only once the window manager has made it full screen.
void FullscreenWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_view && m_view->parentWidget() == this)
        m_view->setGeometry(rect());
}
