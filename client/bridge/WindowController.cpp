#include "WindowController.h"

#include "Deployment.h"
#include "DesktopIdleInhibition.h"
#include "DownloadManager.h"
#include "ErrorPage.h"
#include "PowerTimeouts.h"
#include "ResizeGeometry.h"
#include "ServiceAddress.h"
#include "ServicePage.h"
#include "TSettings.h"
#include "WindowResizeAnimation.h"
#include "WindowStacking.h"
#include "WorkArea.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMessageBox>
#include <QMetaMethod>
#include <QNetworkReply>
#include <QWebFrame>
#include <QWebView>

namespace {

constexpr int resizeAnimationMs = 300;
const QString bridgeGlobal = QStringLiteral("__teloraWindowBridge");

using platform::PowerTimeout;

// Pages get `teloraWindow` as a plain script object with one function per page-API slot,
// each bound to the controller. The controller itself is in the page only while this
// script runs, so its QObject side (deleteLater, destroyed, objectName) stays out of reach,
// and later changes to the page's Function.prototype cannot unwrap it.
QString pageApiScript()
{
    QStringList names;
    const QMetaObject &meta = WindowController::staticMetaObject;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        if (method.methodType() == QMetaMethod::Slot && method.access() == QMetaMethod::Public)
            names.append(QLatin1Char('\'') + QLatin1String(method.name()) + QLatin1Char('\''));
    }
    return QStringLiteral("(function (bridge, names, bind) {"
                          "    var api = {};"
                          "    names.forEach(function (name) {"
                          "        api[name] = bind.call(bridge[name], bridge);"
                          "    });"
                          "    window.teloraWindow = api;"
                          "}(window.%1, [%2], Function.prototype.bind));"
                          "delete window.%1;")
        .arg(bridgeGlobal, names.join(QLatin1Char(',')));
}

} // namespace

WindowController::WindowController(QWebView *webView) : QObject(webView), view(webView)
{
    connectView();
    applyAlwaysOnTop(TSettings::instance()->alwaysOnTop());
    // The display timeouts belong to the whole session and outlive this program.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &WindowController::restoreScreenSaver);
}

WindowController::~WindowController()
{
    restoreScreenSaver();
}

void WindowController::connectView()
{
    QWebPage *page = view->page();
    QWebFrame *frame = page->mainFrame();
    connect(TSettings::instance(), &TSettings::settingChanged, this,
            &WindowController::settingChanged);
    connect(view, &QWebView::urlChanged, this, &WindowController::webview_urlChanged);
    connect(view, &QWebView::titleChanged, this, &WindowController::webview_titleChanged);
    watchScriptContext(frame);
    connect(page, &QWebPage::frameCreated, this, &WindowController::watchScriptContext);
    connect(frame, &QWebFrame::loadFinished, this, &WindowController::webview_loadFinished);
    connect(page, &QWebPage::downloadRequested, this, &WindowController::webpage_downloadRequested);
    connect(page, &QWebPage::unsupportedContent, this,
            &WindowController::webpage_unsupportedContent);
    connect(page, &QWebPage::windowCloseRequested, this,
            &WindowController::webpage_windowCloseRequested);
    connect(page, &QWebPage::geometryChangeRequested, this,
            &WindowController::webpage_geometryChangeRequested);
}

QWidget *WindowController::topLevelWindow() const
{
    return view ? view->window() : nullptr;
}

void WindowController::load(const QString &url)
{
    restoreScreenSaver();
    if (view)
        view->load(QUrl(url));
}

QVariant WindowController::evaluateJavaScript(const QString &script)
{
    if (!view)
        return QVariant();
    return view->page()->mainFrame()->evaluateJavaScript(script);
}

void WindowController::setLightsOut(bool on)
{
    evaluateJavaScript(QStringLiteral("playercontroller.setLightsOut(%1)")
                           .arg(on ? QStringLiteral("true") : QStringLiteral("false")));
}

bool WindowController::isLightsOut()
{
    return evaluateJavaScript(QStringLiteral("playercontroller.isLightsOut()")).toBool();
}

void WindowController::applyAlwaysOnTop(bool on)
{
    if (QWidget *window = topLevelWindow())
        platform::setStaysOnTop(window, on);
}

// --- handlers of the view's and page's signals -----------------------------------------

void WindowController::settingChanged(const QString &name)
{
    if (name == QLatin1String("alwaysOnTop"))
        applyAlwaysOnTop(TSettings::instance()->alwaysOnTop());
}

void WindowController::webview_urlChanged()
{
    restoreScreenSaver();
}

void WindowController::webview_titleChanged(const QString &title)
{
    if (view)
        view->setWindowTitle(title.trimmed());
}

void WindowController::watchScriptContext(QWebFrame *frame)
{
    QPointer<QWebFrame> watched(frame);
    connect(frame, &QWebFrame::javaScriptWindowObjectCleared, this, [this, watched] {
        if (watched)
            webview_setupJavascriptObjects(watched);
    });
}

// Every new document of a frame gets a fresh script context; the page API goes into those of
// the service's own pages only.
void WindowController::webview_setupJavascriptObjects(QWebFrame *frame)
{
    const bool serviceErrorPage = errorPageServesService && ErrorPage::isShownIn(frame);
    if (!view || !(ServicePage::isShownIn(frame) || serviceErrorPage))
        return;
    static const QString script = pageApiScript();
    frame->addToJavaScriptWindowObject(bridgeGlobal, this);
    frame->evaluateJavaScript(script);
}

void WindowController::webview_loadFinished(bool ok)
{
    if (!ok && !unsupportedContentUrl.isValid() && view) {
        // The first page that fails leaves the view without an address of its own: the one
        // asked for is named then.
        const QUrl failed = view->page()->mainFrame()->requestedUrl();
        qDebug() << "Error loading url" << (view->url().isEmpty() ? failed : view->url());
        showErrorPage(failed);
    }
    unsupportedContentUrl = QUrl();
}

// Asked for by a link of a page (its context menu, or a link marked for download).
void WindowController::webpage_downloadRequested(const QNetworkRequest &request)
{
    if (!view)
        return;
    if (!isFromTheService(request.originatingObject(), request.url())) {
        askBeforeDownloading(request.url());
        return;
    }
    DownloadManager::instance()->download(request, view->page()->networkAccessManager());
}

// What a service page offers, or what comes from the service itself, is the service's.
bool WindowController::isFromTheService(QObject *originatingFrame, const QUrl &url)
{
    return ServicePage::isShownIn(qobject_cast<QWebFrame *>(originatingFrame)) ||
           ServiceAddress::isOnService(url);
}

// The engine hands over the reply; what is neither an error nor downloaded is dropped. What
// a service page or the service itself offers is saved; anything else only when the viewer
// says so.
void WindowController::webpage_unsupportedContent(QNetworkReply *reply)
{
    if (!reply)
        return;
    const QString contentType = QString::fromLatin1(reply->rawHeader("Content-Type"));
    if (reply->error() == QNetworkReply::NoError) {
        unsupportedContentUrl = reply->url();
        if (contentType.startsWith(QLatin1String("application/"))) {
            if (isFromTheService(reply->request().originatingObject(), reply->url())) {
                DownloadManager::instance()->handleUnsupportedContent(reply);
                return;
            }
            askBeforeDownloading(reply->url());
        }
    }
    reply->abort();
    reply->deleteLater();
}

// The transfer stops meanwhile; the answer starts it anew. One question at a time: a page that
// offers more while one is open is not heard.
void WindowController::askBeforeDownloading(const QUrl &url)
{
    if (downloadQuestion || !view)
        return;
    qDebug() << "Download from another site waits for the viewer:"
             << url.toString(QUrl::RemoveQuery);
    const QString file = url.fileName().isEmpty() ? url.host() : url.fileName();
    downloadQuestion = new QMessageBox(
        QMessageBox::Question, tr("Download"),
        tr("A page from %1 offers the file \"%2\". Save it to the desktop?").arg(url.host(), file),
        QMessageBox::Save | QMessageBox::Cancel, topLevelWindow());
    downloadQuestion->setDefaultButton(QMessageBox::Cancel);
    downloadQuestion->setAttribute(Qt::WA_DeleteOnClose);
    connect(downloadQuestion, &QMessageBox::finished, this, [this, url](int answer) {
        if (answer == QMessageBox::Save && view)
            DownloadManager::instance()->download(QNetworkRequest(url),
                                                  view->page()->networkAccessManager());
    });
    downloadQuestion->open();
}

void WindowController::webpage_windowCloseRequested()
{
    if (QWidget *window = topLevelWindow())
        window->close();
}

void WindowController::webpage_geometryChangeRequested(const QRect &geom)
{
    resizeToFrom(geom.width(), geom.height(), true, QStringLiteral("topleft"));
}

// --- the page API --------------------------------------------------------------------

// Pages may name addresses relative to themselves, as links do. Local files, inline documents
// and scripts never become a window's page: the result is then empty.
QUrl WindowController::resolvedUrl(const QString &url) const
{
    const QUrl given(url);
    const QUrl resolved = view && given.isRelative() ? view->url().resolved(given) : given;
    if (!ServicePage::mayLoadIntoWindow(resolved)) {
        qDebug() << "Page refused:" << resolved.toString(QUrl::RemoveQuery);
        return QUrl();
    }
    return resolved;
}

void WindowController::openMain(const QString &url)
{
    const QUrl page = resolvedUrl(url);
    if (page.isValid())
        emit mainPageRequested(page);
}

void WindowController::openBrowserWindow(const QString &url, bool handleExternalLinks)
{
    const QUrl page = resolvedUrl(url);
    if (page.isValid())
        emit browserWindowRequested(page, handleExternalLinks);
}

void WindowController::setAutosaveName(const QString &name)
{
    emit autosaveNameRequested(name);
}

QString WindowController::getClientVersion()
{
    return QCoreApplication::applicationVersion();
}

void WindowController::setMinimumWidthHeight(int width, int height)
{
    QWidget *window = topLevelWindow();
    if (!window)
        return;
    qint64 minimumWidth = width;
    qint64 minimumHeight = height;
    if (window != view) {
        const QRect frame = window->frameGeometry();
        const QRect client = window->geometry();
        minimumWidth += frame.width() - client.width();
        minimumHeight += frame.height() - client.height();
    }
    // Pages may ask for anything; a window larger than its screen's work area would only
    // cost a huge backing store.
    const QSize area = platform::workArea(window).size();
    window->setMinimumSize(int(qBound<qint64>(0, minimumWidth, area.width())),
                           int(qBound<qint64>(0, minimumHeight, area.height())));
}

void WindowController::notifyEvent(const QString &eventName)
{
    emit playerPageReady();

    const bool onTop = TSettings::instance()->alwaysOnTop();
    QWidget *window = topLevelWindow();
    if (eventName == QLatin1String("WillEnterFullscreen")) {
        if (onTop && window) {
            applyAlwaysOnTop(false);
            window->setVisible(false);
        }
    } else if (eventName == QLatin1String("FullscreenExited")) {
        if (onTop && window) {
            // Asked for after the window is shown, so that the request reaches the window
            // manager behind the map: one that has not yet handled the earlier hide would
            // otherwise clear the state with it.
            window->setVisible(true);
            applyAlwaysOnTop(true);
        }
    } else if (eventName == QLatin1String("DidStartVideo")) {
        suppressScreenSaver();
    } else if (eventName == QLatin1String("DidStopVideo")) {
        restoreScreenSaver();
    }
}

void WindowController::resizeTo(int width, int height, bool animate)
{
    resizeToFrom(width, height, animate, QStringLiteral("topleft"));
}

void WindowController::resizeToFrom(int width, int height, bool animate, const QString &from)
{
    animation.reset();
    QWidget *window = topLevelWindow();
    if (!window)
        return;

    const ResizeGeometry::Window current{window->geometry(), window->frameGeometry(), view->size(),
                                         window->minimumSize()};
    TSettings *settings = TSettings::instance();
    const ResizeGeometry::Bindings bindings{settings->bindLeft(), settings->bindRight(),
                                            settings->bindTop(), settings->bindBottom()};
    const QRect target =
        ResizeGeometry::target(current, width, height, from, platform::workArea(window), bindings);
    if (animate) {
        animation = std::make_unique<WindowResizeAnimation>(window, resizeAnimationMs,
                                                            current.client, target);
        animation->start();
    } else {
        window->setGeometry(target);
    }
}

QString WindowController::getPlayerAttribute(const QString &attrName)
{
    TSettings *settings = TSettings::instance();
    const auto text = [](bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); };
    if (attrName == QLatin1String("alwaysOnTop"))
        return text(settings->alwaysOnTop());
    if (attrName == QLatin1String("lastUser"))
        return settings->lastUser();
    if (attrName == QLatin1String("autoResizes"))
        return text(settings->autoSize());
    return QString();
}

void WindowController::setPlayerAttribute(const QString &attrName, const QString &value)
{
    TSettings *settings = TSettings::instance();
    const bool on = value == QLatin1String("true");
    if (attrName == QLatin1String("alwaysOnTop"))
        settings->setAlwaysOnTop(on);
    else if (attrName == QLatin1String("lastUser"))
        settings->setLastUser(value);
    else if (attrName == QLatin1String("autoResizes"))
        settings->setAutoSize(on);
}

void WindowController::setOpensExternalLinksInDefaultBrowser(bool on)
{
    emit externalLinksPolicyRequested(on);
}

void WindowController::goHome()
{
    if (view)
        view->load(ServiceAddress::home());
}

// --- screen saver and error page -------------------------------------------------------

// Holds the display timeouts at zero while video plays; the values in force before the
// first start are kept for the restore. The desktop's own idle service is asked to hold
// off as well.
void WindowController::suppressScreenSaver()
{
    if (screenSaverSuppressed)
        return;
    platform::PowerTimeouts &timeouts = platform::PowerTimeouts::system();
    const auto hold = [&timeouts](PowerTimeout which, quint32 &saved) {
        saved = timeouts.read(which);
        if (saved != 0)
            timeouts.write(which, 0);
    };
    hold(PowerTimeout::LowPower, savedLowPowerTimeout);
    hold(PowerTimeout::PowerOff, savedPowerOffTimeout);
    hold(PowerTimeout::ScreenSave, savedScreenSaveTimeout);
    desktopIdleInhibition = std::make_unique<platform::DesktopIdleInhibition>(
        QCoreApplication::applicationName(), QStringLiteral("Playing video"));
    screenSaverSuppressed = true;
}

void WindowController::restoreScreenSaver()
{
    if (!screenSaverSuppressed)
        return;
    platform::PowerTimeouts &timeouts = platform::PowerTimeouts::system();
    const auto release = [&timeouts](PowerTimeout which, quint32 saved) {
        if (saved != 0)
            timeouts.write(which, saved);
    };
    release(PowerTimeout::LowPower, savedLowPowerTimeout);
    release(PowerTimeout::PowerOff, savedPowerOffTimeout);
    release(PowerTimeout::ScreenSave, savedScreenSaveTimeout);
    desktopIdleInhibition.reset();
    screenSaverSuppressed = false;
}

// The page is the client's own document, at an address whose origin no web page shares. It
// gets the page API only when the address that failed is the service's: a page of another
// site that fails is no service page. Its link leads to the service's home either way.
void WindowController::showErrorPage(const QUrl &failedUrl)
{
    errorPageServesService = ServiceAddress::isOnService(failedUrl);
    if (view) {
        QString html = ErrorPage::html();
        html.replace(QStringLiteral("href=\"http://") +
                         QLatin1String(deployment::defaultServiceHost) + QLatin1Char('"'),
                     QStringLiteral("href=\"") + ServiceAddress::home().toString() +
                         QLatin1Char('"'));
        view->setHtml(html, ErrorPage::url());
    }
    restoreScreenSaver();
}
