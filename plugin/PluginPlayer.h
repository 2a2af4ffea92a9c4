#pragma once

#include "npapi/NpApi.h"
#include "player.h"

#include <QObject>
#include <QRect>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class FullscreenWindow;
class QWidget;
class QWindow;
class QScreen;
class QtMovieView;

// Binds one instance to the player library: the open stream, the video widget placed into the
// browser's plug-in window, the volume and the shown state the page asked for. Library and
// view events become signals.
class PluginPlayer : public QObject
{
    Q_OBJECT

public:
    PluginPlayer();
    ~PluginPlayer() override;

    void setWindow(const NPWindow &window);
    void open(const QString &url);
    void close();
    void show();
    void hide();

    // The picture over the whole screen that shows the element, and back into the element.
    // Each announces itself before and after; asking for the state already in force does
    // nothing. Escape and a double-click in full screen come back as well.
    void enterFullscreen();
    void exitFullscreen();
    bool isFullscreen() const { return m_fullscreen != nullptr; }

    int volume() const { return m_volume; }
    void setVolume(int volume);
    bool isOpen() const { return m_handle != nullptr; }

    // The library's status callback; `context` is the player. On a library thread: the page
    // hears of it through signals emitted on the GUI thread.
    static void statusEvent(void *context, int code, float value);
    // The library's "picture due" notification; `context` is the player. On a library thread:
    // becomes one queued call on the GUI thread, however many pictures fall due before it runs.
    static void pictureReady(void *context);
    // The browser window that owns this instance's sound device; null until embedded. Any
    // thread (the library opens sound outputs on its own).
    void *audioOwnerWindow() const { return m_audioOwnerWindow.load(); }

signals:
    void didChangeVideoSize(int width, int height);
    void didStartBuffering();
    void didStartVideo();
    void didStopVideo();
    void didPlayerError(int error);
    void didDoubleClick();
    void didBuffer(float percent);
    void didFinishBuffering(int count);
    void willEnterFullscreen();
    void didEnterFullscreen();
    void willExitFullscreen();
    void didExitFullscreen();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QScreen *screenOfElement() const;
    void embedInto(void *browserWindow);
    void placeWindows();
    void handleStatus(int code, float value);
    void closeFailedStream(unsigned streamNumber);
    void showDuePicture();
    void queueOnGuiThread(std::function<void()> call);
    void viewDoubleClicked();
    void returnViewToElement();

    std::unique_ptr<QWindow> m_browserWindow;
    std::unique_ptr<QWidget> m_hostWidget;
    QtMovieView *m_movieView = nullptr;
    // While full screen: the window that holds the view (the view is its child then).
    std::unique_ptr<FullscreenWindow> m_fullscreen;
    QRect m_area; // the plug-in area the browser gave, in the host's coordinates
    playerHandle m_handle = nullptr;
    int m_volume = 100;
    // Written by the library's thread through statusEvent.
    std::atomic<bool> m_buffering{false};
    std::atomic<int> m_bufferCount{0};
    // The page has heard didStartBuffering for the round under way or about to begin.
    std::atomic<bool> m_roundAnnounced{false};
    bool m_shown = false;
    // Set while a call of showDuePicture is queued (written by the library's video thread).
    std::atomic<bool> m_pictureCallQueued{false};
    std::atomic<void *> m_audioOwnerWindow{nullptr};
    // Counts the streams opened; set before the library may call back.
    std::atomic<unsigned> m_streamNumber{0};
};
