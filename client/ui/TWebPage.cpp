#include "TWebPage.h"

#include "ErrorPage.h"
#include "PluginFactory.h"
#include "ServiceAddress.h"
#include "ServicePage.h"
#include "UserInput.h"

#include <QDebug>
#include <QDesktopServices>
#include <QNetworkRequest>
#include <QWebFrame>

TWebPage::TWebPage(QObject *parent) : QWebPage(nullptr)
{
    setParent(parent);
    setLinkDelegationPolicy(QWebPage::DelegateAllLinks);
    setForwardUnsupportedContent(true);
    // The engine starts only windowless plug-ins by itself; the client's host runs the rest,
    // for the service's own pages only.
    setPluginFactory(new PluginFactory(this, &ServicePage::isShownIn));
    UserInput::instance();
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

// No window shows local files (nor do frames), inline documents or scripts as its page; the
// built-in error page is the one document of the client's own.
// Only link clicks and new-window requests (a null frame) may leave for the default
// browser; typed, scripted and history navigations always stay.
bool TWebPage::acceptNavigationRequest(QWebFrame *frame, const QNetworkRequest &request,
                                       NavigationType type)
{
    const QUrl url = request.url();
    const bool intoWindow = !frame || frame == mainFrame();
    const bool builtIn = url == ErrorPage::url();
    if (url.isLocalFile() || (intoWindow && !builtIn && !ServicePage::mayLoadIntoWindow(url))) {
        qDebug() << "Navigation refused:" << url.toString(QUrl::RemoveQuery);
        return false;
    }
    if (type != NavigationTypeLinkClicked && frame)
        return true;
    if (!opensExternalLinksInDefaultBrowser)
        return true;
    if (isExternal(url, mainFrame()->url())) {
        openInDefaultBrowser(url);
        return false;
    }
    return true;
}

// The desktop's opener starts whatever program claims an address; it gets web addresses only,
// and only for a link that the viewer has just clicked or chosen with a key.
void TWebPage::openInDefaultBrowser(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    const bool webAddress = scheme == QLatin1String("http") || scheme == QLatin1String("https");
    if (!webAddress || !view() || !UserInput::instance()->isRecentIn(view()->window())) {
        qDebug() << "Refused to open in the default browser:" << url.toString(QUrl::RemoveQuery);
        return;
    }
    QDesktopServices::openUrl(url);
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
