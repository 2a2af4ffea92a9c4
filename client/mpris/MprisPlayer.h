#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QVariantMap>

class PlaybackTracker;

// org.mpris.MediaPlayer2.Player: the channel that plays in the current plug-in instance. A
// live channel has no position or rate; next and previous are the page's channel up and down,
// when it has them. Its volume is the level its player plays, 1.0 for 100 %, up to the
// player's 2.0 (200 %).
class MprisPlayer : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate WRITE setRate)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ canGoNext)
    Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
    Q_PROPERTY(bool CanPlay READ yes)
    Q_PROPERTY(bool CanPause READ yes)
    Q_PROPERTY(bool CanSeek READ no)
    Q_PROPERTY(bool CanControl READ yes)

public:
    MprisPlayer(QObject *object, PlaybackTracker *tracker);

    QString playbackStatus() const;
    double rate() const { return 1.0; }
    void setRate(double) {}
    QVariantMap metadata() const;
    double volume() const;
    void setVolume(double volume);
    qlonglong position() const { return 0; }
    bool canGoNext() const;
    bool canGoPrevious() const;
    bool yes() const { return true; }
    bool no() const { return false; }

    // The track id of a channel: an object path of its own for every channel name.
    static QDBusObjectPath trackId(const QString &channel);
    // The plug-in's volume in percent for an MPRIS volume, held to 0.0..maximumVolume;
    // *ok is false for NaN, which sets nothing.
    static int percentFor(double volume, bool *ok);
    static constexpr double maximumVolume = 2.0;

public slots:
    void Play();
    void Pause();
    void PlayPause();
    void Stop();
    void Next();
    void Previous();
    void Seek(qlonglong) {}
    void SetPosition(const QDBusObjectPath &, qlonglong) {}
    void OpenUri(const QString &) {}

signals:
    void Seeked(qlonglong position);

private:
    PlaybackTracker *m_tracker;
};
