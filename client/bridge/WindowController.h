#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariant>
#include <QWebView>

#include <memory>

class QMessageBox;
class QNetworkReply;
class QWebFrame;
class QNetworkRequest;
class QWidget;
class WindowResizeAnimation;
namespace platform {
class DesktopIdleInhibition;
}

// The bridge of one web view. Its public slots are the page API, which pages see as
// `teloraWindow`; nothing else of the object is reachable from a page. What the
// controller needs from the window around its view (another window, a page in the main
// window, the page's link policy) it asks for through its signals.
class WindowController : public QObject
{
    Q_OBJECT

public:
    // Drives `view` as its child: the controller ends with the view.
    explicit WindowController(QWebView *view);
    ~WindowController() override;

    void load(const QString &url);
    QVariant evaluateJavaScript(const QString &script);
    void setLightsOut(bool on);
    bool isLightsOut();
    QWebView *webView() const { return view; }
    bool isScreenSaverSuppressed() const { return screenSaverSuppressed; }

signals:
    void mainPageRequested(const QUrl &url);
    void browserWindowRequested(const QUrl &url, bool handleExternalLinks);
    void autosaveNameRequested(const QString &name);
    void externalLinksPolicyRequested(bool inDefaultBrowser);
    // A player event arrived: the player page is live.
    void playerPageReady();

public slots:
    void openMain(const QString &url);
    void openBrowserWindow(const QString &url, bool handleExternalLinks);
    void setAutosaveName(const QString &name);
    QString getClientVersion();
    void setMinimumWidthHeight(int width, int height);
    void notifyEvent(const QString &eventName);
    void resizeTo(int width, int height, bool animate);
    void resizeToFrom(int width, int height, bool animate, const QString &from);
    QString getPlayerAttribute(const QString &attrName);
    void setPlayerAttribute(const QString &attrName, const QString &value);
    void setOpensExternalLinksInDefaultBrowser(bool);
    void goHome();

private:
    void connectView();
    void settingChanged(const QString &name);
    void webview_urlChanged();
    void webview_titleChanged(const QString &title);
    void watchScriptContext(QWebFrame *frame);
    void webview_setupJavascriptObjects(QWebFrame *frame);
    void webview_loadFinished(bool ok);
    void webpage_downloadRequested(const QNetworkRequest &request);
    void webpage_unsupportedContent(QNetworkReply *reply);
    void webpage_windowCloseRequested();
    void webpage_geometryChangeRequested(const QRect &geom);

    QWidget *topLevelWindow() const;
    QUrl resolvedUrl(const QString &url) const;
    void applyAlwaysOnTop(bool on);
    void suppressScreenSaver();
    void restoreScreenSaver();
    void showErrorPage(const QUrl &failedUrl);
    void askBeforeDownloading(const QUrl &url);
    static bool isFromTheService(QObject *originatingFrame, const QUrl &url);

    QPointer<QWebView> view;
    std::unique_ptr<WindowResizeAnimation> animation;
    QUrl unsupportedContentUrl;
    QPointer<QMessageBox> downloadQuestion;
    bool errorPageServesService = false;
    bool screenSaverSuppressed = false;
    quint32 savedLowPowerTimeout = 0;
    quint32 savedPowerOffTimeout = 0;
    quint32 savedScreenSaveTimeout = 0;
    std::unique_ptr<platform::DesktopIdleInhibition> desktopIdleInhibition;
};
