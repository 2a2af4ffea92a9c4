#include "DesktopIdleInhibition.h"

#include "SessionBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingReply>

namespace platform {

namespace {

const QString service = QStringLiteral("org.freedesktop.ScreenSaver");
const QString path = QStringLiteral("/org/freedesktop/ScreenSaver");
// A local service answers at once; a stuck one must not freeze the window for long.
constexpr int answerTimeoutMs = 500;

QDBusMessage methodCall(const QString &method, const QVariantList &arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, service, method);
    message.setArguments(arguments);
    return message;
}

} // namespace

DesktopIdleInhibition::DesktopIdleInhibition(const QString &application, const QString &reason)
{
    if (!sessionBusConfigured())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Without the service the call simply ends in an error reply, and nothing is held.
    inhibit = std::make_unique<QDBusPendingCall>(bus.asyncCall(
        methodCall(QStringLiteral("Inhibit"), {application, reason}), answerTimeoutMs));
}

DesktopIdleInhibition::~DesktopIdleInhibition()
{
    if (!inhibit)
        return;
    inhibit->waitForFinished();
    const QDBusPendingReply<uint> cookie = *inhibit;
    if (cookie.isValid())
        QDBusConnection::sessionBus().call(
            methodCall(QStringLiteral("UnInhibit"), {cookie.value()}), QDBus::Block,
            answerTimeoutMs);
}

} // namespace platform
