#include "TWebPage.h"

#include "PluginFactory.h"
#include "ServiceAddress.h"

#include <QDesktopServices>
#include <QNetworkRequest>
#include <QWebFrame>

TWebPage::TWebPage(QObject *parent) : QWebPage(nullptr)
{
    setParent(parent);
    setLinkDelegationPolicy(QWebPage::DelegateAllLinks);
    setForwardUnsupportedContent(true);
    // The engine starts only windowless plug-ins by itself; the client's host runs the rest.
    setPluginFactory(new PluginFactory(this));
}

bool TWebPage::isExternal(const QUrl &url, const QUrl &currentUrl)
{
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("file") || scheme == QLatin1String("about"))
        return false;
    // A configured port does not take part in the comparison.
    const QString serviceHost = ServiceAddress::host().section(QLatin1Char(':'), 0, 0);
    if (url.host() == serviceHost)
        return false;
    return url.host() != currentUrl.host();
}

// Only link clicks and new-window requests (a null frame) may leave for the default
// browser; typed, scripted and history navigations always stay.
bool TWebPage::acceptNavigationRequest(QWebFrame *frame, const QNetworkRequest &request,
                                       NavigationType type)
{
    if (type != NavigationTypeLinkClicked && frame)
        return true;
    if (!opensExternalLinksInDefaultBrowser)
        return true;
    if (isExternal(request.url(), mainFrame()->url())) {
        QDesktopServices::openUrl(request.url());
        return false;
    }
    return true;
}

bool TWebPage::supportsExtension(Extension extension) const
{
    return extension != ErrorPageExtension && QWebPage::supportsExtension(extension);
}

bool TWebPage::extension(Extension extension, const ExtensionOption *option,
                         ExtensionReturn *output)
{
    if (extension == ErrorPageExtension)
        return false;
    return QWebPage::extension(extension, option, output);
}
