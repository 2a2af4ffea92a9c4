/*
 * Builds the client's addresses on the service from one host, resolved anew on every call, and
 * decides whether a scheme, host and port are that service's origin. host() prefers the
 * environment, then the stored setting, then the built-in default; every page address and the
 * origin check go through onService(), so all of them follow the same choice.
 */
#include "ServiceAddress.h"

#include "Deployment.h"
#include "TEnvironment.h"
#include "TSettings.h"

namespace {

QUrl onService(const char *path)
{
    return QUrl(QStringLiteral("http://") + ServiceAddress::host() + QLatin1String(path));
}

int portOrDefault(const QString &scheme, int port)
{
    if (port > 0)
        return port;
    return scheme == QLatin1String("https") ? 443 : 80;
}

} // namespace

namespace ServiceAddress {

QString host()
{
    const QString fromEnvironment = TEnvironment::instance()->value(QStringLiteral("WATCH_SERVER"));
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    if (const std::optional<QString> stored = TSettings::instance()->watchServer())
        return *stored;
    return QLatin1String(deployment::defaultServiceHost);
}

bool isServiceOrigin(const QString &scheme, const QString &host, int port)
{
    const QUrl service = home();
    // An empty host never matches, even if the service's host were empty.
    if (host.isEmpty() || scheme.compare(service.scheme(), Qt::CaseInsensitive) != 0)
        return false;
    return host.compare(service.host(), Qt::CaseInsensitive) == 0 &&
           portOrDefault(scheme, port) == portOrDefault(service.scheme(), service.port());
}

bool isOnService(const QUrl &url)
{
    return url.isValid() && isServiceOrigin(url.scheme(), url.host(), url.port());
}

QUrl startPage()
{
    return onService("/wdp");
}

QUrl loginPage()
{
    return onService("/wdp/login");
}

QUrl home()
{
    return onService("/");
}

QUrl askTelora()
{
    return QUrl(QStringLiteral("http://") + QLatin1String(deployment::publicSiteHost) +
                QStringLiteral("/ask-telora"));
}

} // namespace ServiceAddress
