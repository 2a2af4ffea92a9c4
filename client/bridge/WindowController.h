#pragma once

#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QUrl>
#include <QVariant>

class QNetworkReply;
class QWidget;
class TWebView;
class WindowResizeAnimation;

// The bridge of one web view, seen by its pages as `teloraWindow`: window size and
// anchoring, player attributes and events, secondary windows. It also reacts to its
// view's loads, titles, downloads and close requests.
class WindowController : public QObject
{
    Q_OBJECT

public:
    // With no view, a new top-level view is made that deletes itself when closed.
    explicit WindowController(QWidget *view = nullptr);
    ~WindowController() override;

    void load(const QString &url);
    QVariant evaluateJavaScript(const QString &script);
    void setLightsOut(bool on);
    bool isLightsOut();
    TWebView *webView() const { return view; }
    bool isScreenSaverSuppressed() const { return screenSaverSuppressed; }

public slots:
    void settingChanged(const QString &name);
    void webview_urlChanged(const QUrl &url);
    void webview_titleChanged(const QString &title);
    void webview_setupJavascriptObjects();
    void webview_loadFinished(bool ok);
    void webViewDestroyed();
    void webpage_downloadRequested(const QNetworkRequest &request);
    void webpage_unsupportedContent(QNetworkReply *reply);
    void webpage_windowCloseRequested();
    void webpage_geometryChangeRequested(const QRect &geom);

    // The page API.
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
    QWidget *topLevelWindow() const;
    QUrl resolvedUrl(const QString &url) const;
    void applyAlwaysOnTop(bool on);
    void suppressScreenSaver();
    void restoreScreenSaver();
    void showErrorPage();

    QPointer<TWebView> view;
    WindowResizeAnimation *animation = nullptr;
    QUrl unsupportedContentUrl;
    bool screenSaverSuppressed = false;
    quint32 savedLowPowerTimeout = 0;
    quint32 savedPowerOffTimeout = 0;
    quint32 savedScreenSaveTimeout = 0;
};
