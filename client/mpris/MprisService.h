#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class MprisPlayer;
class MprisRoot;
class PlaybackTracker;
class QWidget;

// The desktop's media controls (MPRIS 2): while a page holds a plug-in instance, the player
// "org.mpris.MediaPlayer2.telora" is on the session bus at /org/mpris/MediaPlayer2, and every
// change of what it shows is announced with PropertiesChanged. A second program on the same bus
// takes the name with ".instance<pid>" added, as the MPRIS rules ask.
//
// Without a session bus nothing is attempted and nothing is logged.
class MprisService : public QObject
{
    Q_OBJECT

public:
    // Shows and steers what `tracker` follows when there is a session bus; `window` is what
    // Raise brings to the front. Owned by `parent`.
    static void startIfBusAvailable(QWidget *window, PlaybackTracker *tracker, QObject *parent);

private:
    MprisService(QWidget *window, PlaybackTracker *tracker, QObject *parent);

    void setOnBus(bool onBus);
    bool claimName();
    void announce(const QString &interface, const QStringList &properties);

    PlaybackTracker *m_tracker;
    MprisPlayer *m_player;
    MprisRoot *m_root = nullptr;
    QString m_name;
    // What was last announced of the page's channel up and down.
    bool m_canGoNext = false;
    bool m_canGoPrevious = false;
};
