#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

class PluginInstance;

// Follows the plug-in instances of every page through what passes between them and their pages
// (PluginActivity): the channel each was asked to play, whether its video plays, was hidden
// while playing or stopped, and its volume. One of them is the current instance; the media
// controls show and steer that one. Any page, and any frame in it, may embed the plug-in, so
// only playing moves the controls: the current instance is the one that started its video
// last, for as long as it plays or is paused. When it stops, an instance that still plays or
// is paused takes over (the one that started last); when none does, the stopped one stays, so
// that Play starts it again. Before any video, the instance embedded first is current. An
// instance that never plays changes nothing the controls show or steer.
//
// The controls steer it as its page does, through the plug-in's own methods: play is
// showPlayer (and, when stopped, start first), pause is hidePlayer, stop is stop. The plug-in
// answers with its usual callbacks, so the page hears everything as if it had asked itself.
// Channel up and down are the page's own: playercontroller.nextChannel and previousChannel,
// when the page that holds the instance defines them.
//
// A zap stops one channel and starts the next a moment later: a video that stops still shows
// as it was for a while (stopHoldMs), and for as long as the stream the page asked for since
// is on its way (up to zapHoldMs), so that the controls do not flicker to Stopped in between.
class PlaybackTracker : public QObject
{
    Q_OBJECT

public:
    enum class Status { Stopped, Playing, Paused };

    explicit PlaybackTracker(QObject *parent = nullptr);

    bool hasInstance() const { return !m_tracked.isEmpty(); }
    Status status() const;
    // The channel (the plug-in's "cname") that the current instance was last told to play.
    QString channel() const;
    // The current instance's volume in percent as its player plays it (0 to 200; 100 until
    // set).
    int volume() const;
    // What the player plays for the volume the plug-in keeps: it takes whole percents and
    // holds them to 0..200, so a huge or negative number plays as one of those ends.
    static int playedVolume(double pluginVolume);

    // Whether the current instance shows its picture full screen, and whether it can.
    bool isFullscreen() const;
    bool canSetFullscreen() const { return current() != nullptr; }

    // Whether the current instance's page zaps to the next or the previous channel on request.
    bool canGoNext() const;
    bool canGoPrevious() const;

    static constexpr int defaultStopHoldMs = 3000;
    static constexpr int zapHoldMs = 15000;
    // 0: a stop shows at once.
    void setStopHold(int ms) { m_stopHoldMs = ms; }

public slots:
    void play();
    void pause();
    void playPause();
    void stop();
    void setVolume(int volume);
    void next();
    void previous();
    // Asks the current instance's plug-in for full screen or for the picture in its page.
    void setFullscreen(bool on);

signals:
    // The first instance came or the last went.
    void presenceChanged(bool present);
    void statusChanged();
    void channelChanged();
    void volumeChanged();
    void fullscreenChanged();

private:
    struct Tracked
    {
        PluginInstance *instance = nullptr;
        QString callbackName;
        QString requestedChannel;
        QString channel;
        Status status = Status::Stopped;
        int volume = 100;
        // When its video started last (a count of starts), 0 before it ever started.
        quint64 startedAt = 0;
        // Its video stopped a moment ago and still shows as heldStatus; holdId tells the
        // hold's end from an earlier one's.
        bool held = false;
        Status heldStatus = Status::Stopped;
        quint64 holdId = 0;
        QElapsedTimer heldFor;
        // The page asked for a stream that has not started its video yet.
        bool streamAsked = false;
        bool fullscreen = false;
    };
    struct Snapshot
    {
        bool present;
        Status status;
        QString channel;
        int volume;
        bool fullscreen;
    };

    void instanceCreated(PluginInstance *instance);
    void instanceEnding(PluginInstance *instance);
    void scriptEvaluated(PluginInstance *instance, const QString &script);
    void methodInvoked(PluginInstance *instance, const QByteArray &name,
                       const QVariantList &arguments);
    void readVolume(PluginInstance *instance);
    void holdStop(Tracked *tracked, Status shown);
    void endHold(PluginInstance *instance, quint64 holdId);
    static Status shownStatus(const Tracked &tracked);
    bool pageDefines(const QString &function) const;
    void callPage(const QString &function);

    Tracked *find(PluginInstance *instance);
    const Tracked *current() const;
    void invoke(const char *method, const QVariantList &arguments = QVariantList());
    Snapshot snapshot() const;
    void announceChangesSince(const Snapshot &before);

    QList<Tracked> m_tracked; // in the order they were embedded
    quint64 m_starts = 0;
    quint64 m_holds = 0;
    // The instance the controls stopped, until its video stops.
    QPointer<PluginInstance> m_stoppedByControls;
    int m_stopHoldMs = defaultStopHoldMs;
};
