#include "WindowController.h"

#include "DownloadManager.h"
#include "ErrorPage.h"
#include "MainWindow.h"
#include "PowerTimeouts.h"
#include "ResizeGeometry.h"
#include "TSettings.h"
#include "TWebPage.h"
#include "TWebView.h"
#include "WindowResizeAnimation.h"
#include "WindowStacking.h"
#include "WorkArea.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDebug>
#include <QNetworkReply>
#include <QWebFrame>

namespace {

constexpr int resizeAnimationMs = 300;

using platform::PowerTimeout;

} // namespace

WindowController::WindowController(QWidget *existingView)
{
    auto *webView = qobject_cast<TWebView *>(existingView);
    if (!webView) {
        webView = new TWebView;
        webView->setAttribute(Qt::WA_DeleteOnClose);
    }
    view = webView;
    connectView();
    applyAlwaysOnTop(TSettings::instance()->alwaysOnTop());
    // The display timeouts belong to the whole session and outlive this program.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &WindowController::restoreScreenSaver);
}

WindowController::~WindowController()
{
    delete animation;
    restoreScreenSaver();
}

void WindowController::connectView()
{
    QWebPage *page = view->page();
    QWebFrame *frame = page->mainFrame();
    connect(view, &QObject::destroyed, this, &WindowController::webViewDestroyed);
    connect(TSettings::instance(), &TSettings::settingChanged, this,
            &WindowController::settingChanged);
    connect(view, &QWebView::urlChanged, this, &WindowController::webview_urlChanged);
    connect(view, &QWebView::titleChanged, this, &WindowController::webview_titleChanged);
    connect(frame, &QWebFrame::javaScriptWindowObjectCleared, this,
            &WindowController::webview_setupJavascriptObjects);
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

void WindowController::webview_urlChanged(const QUrl &)
{
    restoreScreenSaver();
}

void WindowController::webview_titleChanged(const QString &title)
{
    if (view)
        view->setWindowTitle(title.trimmed());
}

void WindowController::webview_setupJavascriptObjects()
{
    if (view)
        view->page()->mainFrame()->addToJavaScriptWindowObject(QStringLiteral("teloraWindow"),
                                                               this);
}

void WindowController::webview_loadFinished(bool ok)
{
    if (!ok && !unsupportedContentUrl.isValid() && view) {
        qDebug() << "Error loading url" << view->url();
        showErrorPage();
    }
    unsupportedContentUrl = QUrl();
}

// Pages can call this slot too; only the view's real destruction ends the controller.
void WindowController::webViewDestroyed()
{
    if (view && sender() != view.data())
        return;
    delete this;
}

void WindowController::webpage_downloadRequested(const QNetworkRequest &request)
{
    if (view)
        DownloadManager::instance()->download(request, view->page()->networkAccessManager());
}

// The engine hands over the reply; what is neither an error nor downloaded is dropped.
void WindowController::webpage_unsupportedContent(QNetworkReply *reply)
{
    if (!reply)
        return;
    const QString contentType = QString::fromLatin1(reply->rawHeader("Content-Type"));
    if (reply->error() == QNetworkReply::NoError) {
        unsupportedContentUrl = reply->url();
        if (contentType.startsWith(QLatin1String("application/"))) {
            DownloadManager::instance()->handleUnsupportedContent(reply);
            return;
        }
    }
    reply->abort();
    reply->deleteLater();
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

// Pages may name addresses relative to themselves, as links do.
QUrl WindowController::resolvedUrl(const QString &url) const
{
    const QUrl given(url);
    return view && given.isRelative() ? view->url().resolved(given) : given;
}

void WindowController::openMain(const QString &url)
{
    if (MainWindow *mainWindow = MainWindow::instance())
        mainWindow->loadUrl(resolvedUrl(url).toString());
}

void WindowController::openBrowserWindow(const QString &url, bool handleExternalLinks)
{
    auto *controller = new WindowController;
    TWebView *newView = controller->webView();
    newView->load(resolvedUrl(url));
    if (auto *page = qobject_cast<TWebPage *>(newView->page()))
        page->setOpensExternalLinksInDefaultBrowser(!handleExternalLinks);
    newView->setVisible(true);
}

void WindowController::setAutosaveName(const QString &name)
{
    if (view)
        view->setAutosaveName(name);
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
    // Pages may ask for anything; the toolkit takes sizes from 0 to its maximum.
    const auto bounded = [](qint64 size) { return int(qBound<qint64>(0, size, QWIDGETSIZE_MAX)); };
    window->setMinimumSize(bounded(minimumWidth), bounded(minimumHeight));
}

void WindowController::notifyEvent(const QString &eventName)
{
    if (MainWindow *mainWindow = MainWindow::instance())
        mainWindow->playerPageReady();

    const bool onTop = TSettings::instance()->alwaysOnTop();
    if (eventName == QLatin1String("WillEnterFullscreen")) {
        if (onTop && topLevelWindow()) {
            applyAlwaysOnTop(false);
            topLevelWindow()->setVisible(false);
        }
    } else if (eventName == QLatin1String("FullscreenExited")) {
        if (onTop && topLevelWindow()) {
            applyAlwaysOnTop(true);
            topLevelWindow()->setVisible(true);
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
    delete animation;
    animation = nullptr;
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
        animation = new WindowResizeAnimation(window, resizeAnimationMs, current.client, target);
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
    if (!view)
        return;
    if (auto *page = qobject_cast<TWebPage *>(view->page()))
        page->setOpensExternalLinksInDefaultBrowser(on);
}

void WindowController::goHome()
{
    if (view)
        view->load(
            QUrl(QStringLiteral("http://") + MainWindow::serviceHost() + QStringLiteral("/")));
}

// --- screen saver and error page -------------------------------------------------------

// Holds the display timeouts at zero while video plays; the values in force before the
// first start are kept for the restore.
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
    screenSaverSuppressed = false;
}

void WindowController::showErrorPage()
{
    if (view)
        view->setHtml(ErrorPage::html(), QUrl());
    restoreScreenSaver();
}
