/*
 * Decides which frames count as the service's pages, by their document's real origin, and which
 * addresses windows may load, by scheme alone.
 */
#include "ServicePage.h"

#include "ServiceAddress.h"

#include <QUrl>
#include <QWebFrame>
#include <QWebSecurityOrigin>

namespace ServicePage {

bool isShownIn(QWebFrame *frame)
{
    if (!frame)
        return false;
    const QWebSecurityOrigin origin = frame->securityOrigin();
    return ServiceAddress::isServiceOrigin(origin.scheme(), origin.host(), origin.port());
}

bool mayLoadIntoWindow(const QUrl &url)
{
    // An address without a scheme has an empty one and is refused.
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
           scheme == QLatin1String("about");
}

} // namespace ServicePage
