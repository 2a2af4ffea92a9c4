/*
 * Publishes the PlaybackTracker on the session bus as an MPRIS player. The constructor attaches
 * the root and player adaptors to this object and follows the tracker's signals. presenceChanged
 * registers or removes the object and bus name, and the other signals become PropertiesChanged
 * messages, sent only while a name is held. The adaptors read the tracker live, so announce only
 * reads their current property values.
 */
#include "MprisService.h"

#include "MprisPlayer.h"
#include "MprisRoot.h"
#include "PlaybackTracker.h"
#include "SessionBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QVariantMap>

namespace {

const QString objectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString serviceName = QStringLiteral("org.mpris.MediaPlayer2.telora");
const QString rootInterface = QStringLiteral("org.mpris.MediaPlayer2");
const QString playerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

} // namespace

void MprisService::startIfBusAvailable(QWidget *window, PlaybackTracker *tracker, QObject *parent)
{
    // The service is created only with a configured bus; its parent owns it, so no pointer is
    // kept.
    if (platform::sessionBusConfigured())
        new MprisService(window, tracker, parent);
}

MprisService::MprisService(QWidget *window, PlaybackTracker *tracker, QObject *parent)
    : QObject(parent), m_tracker(tracker), m_player(new MprisPlayer(this, m_tracker))
{
    m_root = new MprisRoot(this, window, m_tracker);
    connect(m_tracker, &PlaybackTracker::presenceChanged, this, &MprisService::setOnBus);
    // A page that plays has loaded: whether it has channel up and down is asked again.
    connect(m_tracker, &PlaybackTracker::statusChanged, this, [this] {
        QStringList changed{QStringLiteral("PlaybackStatus")};
        // m_canGoNext holds what was last announced; flipping it when it differs makes it equal
        // the tracker's current answer, which runs a script in the page each time.
        if (m_tracker->canGoNext() != m_canGoNext) {
            m_canGoNext = !m_canGoNext;
            changed.append(QStringLiteral("CanGoNext"));
        }
        if (m_tracker->canGoPrevious() != m_canGoPrevious) {
            m_canGoPrevious = !m_canGoPrevious;
            changed.append(QStringLiteral("CanGoPrevious"));
        }
        announce(playerInterface, changed);
    });
    connect(m_tracker, &PlaybackTracker::channelChanged, this,
            [this] { announce(playerInterface, {QStringLiteral("Metadata")}); });
    connect(m_tracker, &PlaybackTracker::volumeChanged, this,
            [this] { announce(playerInterface, {QStringLiteral("Volume")}); });
    connect(m_tracker, &PlaybackTracker::fullscreenChanged, this,
            [this] { announce(rootInterface, {QStringLiteral("Fullscreen")}); });
}

void MprisService::setOnBus(bool onBus)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    if (!onBus) {
        // Only a name this service holds is released; the object path is unregistered either way.
        if (!m_name.isEmpty())
            bus.unregisterService(m_name);
        bus.unregisterObject(objectPath);
        m_name.clear();
        return;
    }
    // Object first, then name. If no name can be claimed, the object is taken back off the bus and
    // m_name stays empty, so announce stays silent.
    if (bus.registerObject(objectPath, this, QDBusConnection::ExportAdaptors) && !claimName())
        bus.unregisterObject(objectPath);
}

bool MprisService::claimName()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString instanceName =
        serviceName + QStringLiteral(".instance%1").arg(QCoreApplication::applicationPid());
    // The plain name is tried first, then the per-process one, e.g. ".instance1234" added for pid
    // 1234. Neither queues nor allows replacement, so a refusal is immediate.
    for (const QString &name : {serviceName, instanceName}) {
        const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
            bus.interface()->registerService(name, QDBusConnectionInterface::DontQueueService,
                                             QDBusConnectionInterface::DontAllowReplacement);
        if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
            m_name = name;
            return true;
        }
    }
    return false;
}

// Adaptors do not announce their properties' changes themselves.
void MprisService::announce(const QString &interface, const QStringList &properties)
{
    // Nothing is sent before a name is held or after it is released.
    if (m_name.isEmpty())
        return;
    const QObject *adaptor = interface == rootInterface ? static_cast<QObject *>(m_root)
                                                        : static_cast<QObject *>(m_player);
    QVariantMap changed;
    for (const QString &property : properties)
        changed.insert(property, adaptor->property(property.toLatin1().constData()));
    QDBusMessage signal =
        QDBusMessage::createSignal(objectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                   QStringLiteral("PropertiesChanged"));
    // PropertiesChanged takes the interface, the changed values and a list of invalidated
    // properties, left empty here.
    signal.setArguments({interface, changed, QStringList()});
    QDBusConnection::sessionBus().send(signal);
}
