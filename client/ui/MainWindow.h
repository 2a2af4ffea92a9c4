#pragma once

#include <QMainWindow>
#include <QPointer>

class QSizeGrip;
class WindowController;

namespace Ui {
class MainWindow;
}

// The client's one main window: a web view with the service's application, the menus
// that drive it, and the window's own behaviour (snapping, geometry, notifications).
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    static MainWindow *instance();
    // The host of the service's web application: $WATCH_SERVER, else the setting of
    // that name, else the built-in host.
    static QString serviceHost();

    void loadUrl(const QString &url);
    void playerPageReady();
    void updatePlayerActions();
    void showStatusMessage(const QString &message);
    void scheduleResizeNotification();
    void scheduleMoveNotification();
    QPoint snapFramePos(QPoint position);

    WindowController *windowController() const { return controller; }
    class TWebView *webView() const;

public slots:
    void webview_loadStarted();
    void webview_loadFinished(bool ok);
    void webview_titleChanged(const QString &title);
    void webview_statusChanged(const QString &message);
    void action_toggleOnTop(bool value);
    void action_goHome();
    void loadLoginPage();
    void loadStartupPage();
    void action_showAboutTelora();
    void action_goAskTelora();
    void action_toggleLightsOut();
    void action_toggleAutoSize();
    void action_50Percent();
    void action_100Percent();
    void action_200Percent();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private slots:
    void sendMoveNotificationToJS();
    void sendResizeNotificationToJS();

private:
    void connectWebView();
    void connectServiceRequests();
    void connectActions();
    void restoreMainGeometry();
    void saveMainGeometry();
    void installSizeGrip();
    void dragStep();
    void moveFrameTo(QPoint position);

    Ui::MainWindow *ui;
    WindowController *controller = nullptr;
    QPointer<QSizeGrip> sizeGrip;
    // Set while the window moves itself, so that only moves made by the user's drag
    // count as drag steps.
    bool movingItself = false;
    bool movePending = false;
    bool resizePending = false;
};
