#pragma once

#include <QDBusAbstractAdaptor>
#include <QPointer>
#include <QStringList>

class PlaybackTracker;
class QWidget;

// org.mpris.MediaPlayer2: who the player is. Raise brings the main window to the front;
// quitting is left to the window. Fullscreen is the picture's, as the plug-in shows it.
class MprisRoot : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)
    Q_PROPERTY(bool Fullscreen READ fullscreen WRITE setFullscreen)
    Q_PROPERTY(bool CanSetFullscreen READ canSetFullscreen)

public:
    // `object` is the exported object that owns this interface.
    MprisRoot(QObject *object, QWidget *window, PlaybackTracker *tracker);

    bool canQuit() const { return false; }
    bool canRaise() const { return true; }
    bool hasTrackList() const { return false; }
    QString identity() const;
    QString desktopEntry() const;
    QStringList supportedUriSchemes() const { return {}; }
    QStringList supportedMimeTypes() const { return {}; }
    bool fullscreen() const;
    void setFullscreen(bool on);
    bool canSetFullscreen() const;

    // What Raise does to `window`: shown, restored when minimised, raised and activated.
    static void raise(QWidget *window);

public slots:
    void Raise();
    void Quit() {}

private:
    QPointer<QWidget> m_window;
    PlaybackTracker *m_tracker;
};
