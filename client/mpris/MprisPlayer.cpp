#include "MprisPlayer.h"

#include "PlaybackTracker.h"

#include <QtMath>

MprisPlayer::MprisPlayer(QObject *object, PlaybackTracker *tracker)
    : QDBusAbstractAdaptor(object), m_tracker(tracker)
{
}

QString MprisPlayer::playbackStatus() const
{
    switch (m_tracker->status()) {
    case PlaybackTracker::Status::Playing:
        return QStringLiteral("Playing");
    case PlaybackTracker::Status::Paused:
        return QStringLiteral("Paused");
    case PlaybackTracker::Status::Stopped:
        break;
    }
    return QStringLiteral("Stopped");
}

QVariantMap MprisPlayer::metadata() const
{
    if (!m_tracker->hasInstance())
        return {{QStringLiteral("mpris:trackid"),
                 QVariant::fromValue(QDBusObjectPath(
                     QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack")))}};
    const QString channel = m_tracker->channel();
    return {{QStringLiteral("mpris:trackid"), QVariant::fromValue(trackId(channel))},
            {QStringLiteral("xesam:title"), channel}};
}

QDBusObjectPath MprisPlayer::trackId(const QString &channel)
{
    // Object path elements hold only [A-Za-z0-9_]; every other byte of the name is written
    // as "_" and its two hex digits, so that different names keep different paths.
    QString element;
    for (const char byte : channel.toUtf8()) {
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9');
        if (plain)
            element += QLatin1Char(byte);
        else
            element += QStringLiteral("_%1").arg(uchar(byte), 2, 16, QLatin1Char('0'));
    }
    return QDBusObjectPath(QStringLiteral("/example/telora/Telora/channel/_") + element);
}

double MprisPlayer::volume() const
{
    return m_tracker->volume() / 100.0;
}

int MprisPlayer::percentFor(double volume, bool *ok)
{
    // NaN asks for no level at all; anything else, infinities included, is held to what the
    // player can play before it becomes a whole percent, so that no value wraps around.
    *ok = !qIsNaN(volume);
    if (!*ok)
        return 0;
    return qRound(qBound(0.0, volume, maximumVolume) * 100.0);
}

void MprisPlayer::setVolume(double volume)
{
    bool ok = false;
    const int percent = percentFor(volume, &ok);
    if (ok)
        m_tracker->setVolume(percent);
}

void MprisPlayer::Play()
{
    m_tracker->play();
}

void MprisPlayer::Pause()
{
    m_tracker->pause();
}

void MprisPlayer::PlayPause()
{
    m_tracker->playPause();
}

void MprisPlayer::Stop()
{
    m_tracker->stop();
}

bool MprisPlayer::canGoNext() const
{
    return m_tracker->canGoNext();
}

bool MprisPlayer::canGoPrevious() const
{
    return m_tracker->canGoPrevious();
}

// Without the page's channel up and down, as the interface asks: no effect.
void MprisPlayer::Next()
{
    m_tracker->next();
}

void MprisPlayer::Previous()
{
    m_tracker->previous();
}
