#include "PluginPlayer.h"

#include "AudioOutput.h"
#include "FullscreenWindow.h"
#include "PageErrors.h"
#include "PluginTrace.h"
#include "QtMovieView.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <utility>

PluginPlayer::PluginPlayer() = default;

PluginPlayer::~PluginPlayer()
{
    close();
    returnViewToElement();
    delete m_movieView;
    m_movieView = nullptr;
    // The host widget's window is a child of the foreign browser window: it goes first.
    m_hostWidget.reset();
    m_browserWindow.reset();
}

void PluginPlayer::setWindow(const NPWindow &window)
{
    m_area = QRect(0, 0, int(window.width), int(window.height));
    if (m_hostWidget)
        placeWindows();
    else if (window.window)
        embedInto(window.window);
}

void PluginPlayer::placeWindows()
{
    m_hostWidget->setGeometry(m_area);
    if (!m_fullscreen)
        m_movieView->setGeometry(m_area);
}

// Both widgets are placed before they are shown: nothing is drawn at a new widget's default
// size first.
void PluginPlayer::embedInto(void *browserWindow)
{
    m_hostWidget = std::make_unique<QWidget>();
    m_hostWidget->setGeometry(m_area);
    m_hostWidget->winId(); // the native window that goes into the browser's
    m_audioOwnerWindow = browserWindow;
    // X11: the browser's window id is a foreign window; making the host's window its child is
    // an X reparent, which keeps the video inside the page's plug-in area.
    m_browserWindow.reset(QWindow::fromWinId(WId(reinterpret_cast<quintptr>(browserWindow))));
    m_hostWidget->windowHandle()->setParent(m_browserWindow.get());

    m_movieView = new QtMovieView(m_hostWidget.get());
    m_movieView->setGeometry(m_area);
    m_movieView->setVisible(true);
    m_hostWidget->setVisible(true);
    m_hostWidget->installEventFilter(this);
    m_movieView->installEventFilter(this);
    connect(m_movieView, &QtMovieView::didChangeVideoSize, this, &PluginPlayer::didChangeVideoSize);
    connect(m_movieView, &QtMovieView::didReceiveFirstFrame, this, &PluginPlayer::didStartVideo);
    connect(m_movieView, &QtMovieView::didDoubleClick, this, &PluginPlayer::viewDoubleClicked);
}

// The page hears of the double-click as before; in full screen it also brings the picture back.
void PluginPlayer::viewDoubleClicked()
{
    emit didDoubleClick();
    if (m_fullscreen)
        exitFullscreen();
}

void PluginPlayer::enterFullscreen()
{
    if (!m_movieView || m_fullscreen)
        return;
    emit willEnterFullscreen();
    QScreen *const screen = screenOfElement();
    m_fullscreen = std::make_unique<FullscreenWindow>(screen);
    connect(m_fullscreen.get(), &FullscreenWindow::escapePressed, this,
            &PluginPlayer::exitFullscreen);
    m_fullscreen->show(m_movieView);
    emit didEnterFullscreen();
}

// The screen under the element's centre. The browser's own widget knows where its window is;
// the host's window, a child of a foreign window, may not have heard yet where that went.
QScreen *PluginPlayer::screenOfElement() const
{
    const QPoint centre = m_area.center();
    const QWidget *browser = m_browserWindow ? QWidget::find(m_browserWindow->winId()) : nullptr;
    QScreen *screen = browser ? QGuiApplication::screenAt(browser->mapToGlobal(centre)) : nullptr;
    if (!screen)
        screen =
            QGuiApplication::screenAt(m_hostWidget->mapToGlobal(m_hostWidget->rect().center()));
    return screen ? screen : QGuiApplication::primaryScreen();
}

void PluginPlayer::exitFullscreen()
{
    if (!m_fullscreen)
        return;
    emit willExitFullscreen();
    returnViewToElement();
    emit didExitFullscreen();
}

void PluginPlayer::returnViewToElement()
{
    if (!m_fullscreen)
        return;
    if (m_movieView) {
        m_movieView->setParent(m_hostWidget.get());
        m_movieView->setGeometry(m_area);
        m_movieView->setVisible(true);
    }
    m_fullscreen.reset();
}

// The plug-in area is the browser's to set. With a busy X server, a configure notification
// now and then sets the view's window back to the size it was created with after it was
// placed, which would leave the picture in a corner of the area: such a resize is undone.
bool PluginPlayer::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize && event->spontaneous() && !m_fullscreen &&
        static_cast<QWidget *>(watched)->size() != m_area.size()) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_hostWidget)
                    placeWindows();
            },
            Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void PluginPlayer::open(const QString &url)
{
    if (m_handle) {
        pluginTrace("ERROR: Attempting to join a channel when we already have one. Request "
                    "ignored.");
        return;
    }
    m_buffering = false;
    m_bufferCount = 0;
    m_roundAnnounced = true; // below, by didStartBuffering
    m_handle = playerOpen(url.toLatin1().constData());
    if (!m_handle) {
        emit didPlayerError(PageErrors::openFailed);
        return;
    }
    ++m_streamNumber; // before the callbacks: a failure names the stream it belongs to
    const PlayerCallbacks callbacks = {this, &PluginPlayer::statusEvent, &audioOpen, &audioClose,
                                       &PluginPlayer::pictureReady};
    playerSetCallbacks(m_handle, &callbacks);
    playerAudioVolume(m_handle, m_volume);
    playerStartBuffering(m_handle);
    emit didStartBuffering();
    if (m_shown)
        show();
}

void PluginPlayer::close()
{
    if (!m_handle)
        return;
    hide();
    // Only a call from inside one of the library's callbacks is refused, and those reach this
    // object queued; the handle is given up either way, as the page has closed the stream.
    const int closed = playerClose(m_handle);
    if (closed != PLAYER_OK)
        pluginTrace("playerClose: %s", playerResultString(closed));
    m_handle = nullptr;
    emit didStopVideo();
}

void PluginPlayer::show()
{
    if (m_handle)
        playerStart(m_handle);
    if (m_movieView)
        m_movieView->setPlayer(m_handle);
    m_shown = true;
}

void PluginPlayer::hide()
{
    if (m_handle)
        playerStop(m_handle);
    if (m_movieView)
        m_movieView->setPlayer(nullptr);
    m_shown = false;
}

void PluginPlayer::setVolume(int volume)
{
    m_volume = volume;
    if (m_handle)
        playerAudioVolume(m_handle, volume);
}

// Library thread (the watchdog's, or libVLC's input for a failure).
void PluginPlayer::statusEvent(void *context, int code, float value)
{
    static_cast<PluginPlayer *>(context)->handleStatus(code, value);
}

// Library thread (the video output's): leaves it for the GUI thread once, however many pictures
// fall due before the queued call runs; the view takes the newest then.
void PluginPlayer::pictureReady(void *context)
{
    auto *self = static_cast<PluginPlayer *>(context);
    if (!self->m_pictureCallQueued.exchange(true))
        self->queueOnGuiThread([self] { self->showDuePicture(); });
}

// GUI thread.
void PluginPlayer::showDuePicture()
{
    m_pictureCallQueued = false;
    if (m_movieView)
        m_movieView->showNextPicture();
}

// Library thread. The round's state is kept here, in the order the library reports the events;
// what the page hears goes over to the GUI thread in that same order.
void PluginPlayer::handleStatus(int code, float value)
{
    if (code == PLAYER_STATUS_BUFFERING) {
        // A round after the first (the library starts one when the signal is lost) is
        // announced to the page like the first, which open() announced.
        const bool roundBegins = !m_buffering.exchange(true) && !m_roundAnnounced.exchange(true);
        queueOnGuiThread([this, roundBegins, value] {
            if (roundBegins)
                emit didStartBuffering();
            emit didBuffer(value);
        });
    } else if (code == PLAYER_STATUS_BUFFERING_DONE && m_buffering.exchange(false)) {
        m_roundAnnounced = false;
        const int count = ++m_bufferCount;
        queueOnGuiThread([this, count] { emit didFinishBuffering(count); });
    } else if (code == PLAYER_STATUS_STREAM_FAILED) {
        // The library's thread must not close its own player: the GUI thread does.
        const unsigned failed = m_streamNumber;
        queueOnGuiThread([this, failed] { closeFailedStream(failed); });
    }
}

// GUI thread. A stream that fails after it opened is still an open failure, reported and then
// closed like the session's failures, unless the page has closed or replaced that stream in the
// meantime.
void PluginPlayer::closeFailedStream(unsigned streamNumber)
{
    if (!m_handle || m_streamNumber != streamNumber)
        return;
    pluginTrace("The stream failed; closing the player");
    emit didPlayerError(PageErrors::openFailed);
    close();
}

// Leaves the calling library thread and enters the GUI thread: `call` runs from the event loop,
// after the calls queued before it. The player outlives every callback (its destructor closes
// the stream first), and a call still queued when it is deleted is dropped.
void PluginPlayer::queueOnGuiThread(std::function<void()> call)
{
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}
