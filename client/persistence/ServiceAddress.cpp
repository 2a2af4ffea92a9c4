#include "ServiceAddress.h"

#include "Deployment.h"
#include "TEnvironment.h"
#include "TSettings.h"

namespace {

QUrl onService(const char *path)
{
    return QUrl(QStringLiteral("http://") + ServiceAddress::host() + QLatin1String(path));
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
