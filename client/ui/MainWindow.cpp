/*
 * Builds the client's main window around a web view whose pages load through a window controller.
 * It routes the view's signals, the service's page requests and the menu actions to the page, the
 * settings and the window, and instance() gives other code the live window. A frame move that
 * comes from the window system counts as a drag step: it is snapped to the work area and the bound
 * edges are saved in the settings, while a flag keeps the window's own moves out. Resizes and
 * moves are gathered into delayed 'resized' and 'moved' events on the page. Closing saves the
 * geometry, closes the other top-level windows and quits.
 */
#include "MainWindow.h"
#include "ui_MainWindow.h"

#include "AppIcon.h"
#include "MainWindowRequests.h"
#include "SavedGeometry.h"
#include "ServiceAddress.h"
#include "TSettings.h"
#include "TWebView.h"
#include "WindowController.h"
#include "WindowSnapping.h"
#include "WindowStacking.h"
#include "WorkArea.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QMoveEvent>
#include <QSizeGrip>
#include <QTimer>
#include <QWebFrame>
#include <QWindow>

namespace {

// Set by the constructor and cleared only by the window it points to, so instance() is null before
// construction and after destruction.
MainWindow *theMainWindow = nullptr;
// Wait after the first resize or move of a burst before the page is told; events during the wait
// add nothing.
constexpr int notificationDelayMs = 500;

} // namespace

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent), ui(new Ui::MainWindow)
{
    theMainWindow = this;
    ui->setupUi(this);
    // The controller must exist before loadStartupPage and the request handlers run, since they
    // all load through it.
    controller = ui->webView->serveServicePages();
    removeToolBar(ui->mainToolBar);
    connectWebView();
    connectServiceRequests();
    connectActions();
    restoreMainGeometry();
    loadStartupPage();
    setWindowIcon(appIcon());
    // A stored true passes through action_toggleOnTop once, which applies it.
    ui->actionAlways_On_Top->setChecked(TSettings::instance()->alwaysOnTop());
    // Auto Size is connected through triggered, not toggled, so checking it here does not write
    // the setting back.
    ui->actionAuto_Size->setChecked(TSettings::instance()->autoSize());
    installSizeGrip();
}

MainWindow::~MainWindow()
{
    delete ui;
    // Cleared only if it still points here, so a window that has since taken over the pointer
    // keeps it.
    if (theMainWindow == this)
        theMainWindow = nullptr;
}

MainWindow *MainWindow::instance()
{
    return theMainWindow;
}

QString MainWindow::serviceHost()
{
    return ServiceAddress::host();
}

TWebView *MainWindow::webView() const
{
    return ui->webView;
}

void MainWindow::connectWebView()
{
    connect(ui->webView, &QWebView::loadStarted, this, &MainWindow::webview_loadStarted);
    connect(ui->webView, &QWebView::loadFinished, this, &MainWindow::webview_loadFinished);
    connect(ui->webView, &QWebView::titleChanged, this, &MainWindow::webview_titleChanged);
    connect(ui->webView, &QWebView::statusBarMessage, this, &MainWindow::webview_statusChanged);
}

// Whichever window a page runs in, openMain and the player's events reach this window.
void MainWindow::connectServiceRequests()
{
    MainWindowRequests *requests = MainWindowRequests::instance();
    connect(requests, &MainWindowRequests::mainPageRequested, this,
            [this](const QUrl &url) { loadUrl(url.toString()); });
    connect(requests, &MainWindowRequests::playerPageReady, this, &MainWindow::playerPageReady);
}

void MainWindow::connectActions()
{
    connect(ui->actionAlways_On_Top, &QAction::toggled, this, &MainWindow::action_toggleOnTop);
    connect(ui->actionGo_to_Telora_Home, &QAction::triggered, this, &MainWindow::action_goHome);
    connect(ui->actionLog_in_as_a_different_user, &QAction::triggered, this,
            &MainWindow::loadLoginPage);
    connect(ui->actionExit, &QAction::triggered, qApp, &QCoreApplication::quit);
    connect(ui->actionAbout_Telora, &QAction::triggered, this, &MainWindow::action_showAboutTelora);
    connect(ui->actionAsk_Telora, &QAction::triggered, this, &MainWindow::action_goAskTelora);
    connect(ui->actionLights_Out, &QAction::triggered, this, &MainWindow::action_toggleLightsOut);
    connect(ui->actionAuto_Size, &QAction::triggered, this, &MainWindow::action_toggleAutoSize);
    connect(ui->action_50_percent, &QAction::triggered, this, &MainWindow::action_50Percent);
    connect(ui->action_100_percent, &QAction::triggered, this, &MainWindow::action_100Percent);
    connect(ui->action_200_percent, &QAction::triggered, this, &MainWindow::action_200Percent);
}

void MainWindow::restoreMainGeometry()
{
    SavedGeometry::restore(this, TSettings::instance()->mainGeometry());
}

void MainWindow::saveMainGeometry()
{
    TSettings::instance()->setMainGeometry(saveGeometry());
}

// Replaces the status bar with a size grip drawn over the page's bottom-right corner.
void MainWindow::installSizeGrip()
{
    // statusBar() creates a bar when there is none, so this branch always runs; the bar is removed
    // so that the grip alone holds the corner.
    if (QStatusBar *bar = statusBar()) {
        bar->setSizeGripEnabled(false);
        bar->hide();
        setStatusBar(nullptr);
    }
    // Built once; the layout belongs to the web view, so its alignment keeps the grip at the
    // view's bottom-right corner as the view resizes.
    if (!sizeGrip) {
        auto *layout = new QHBoxLayout(ui->webView);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addLayout(new QVBoxLayout, 0);
        layout->addSpacing(1);
        sizeGrip = new QSizeGrip(ui->webView);
        layout->addWidget(sizeGrip, 0, Qt::AlignRight | Qt::AlignBottom);
        layout->activate();
    }
    sizeGrip->show();
}

void MainWindow::loadUrl(const QString &url)
{
    controller->load(url);
}

void MainWindow::playerPageReady()
{
    updatePlayerActions();
}

void MainWindow::updatePlayerActions()
{
    // Once the player page is ready, its menu items become usable, Lights Out shows the
    // controller's current state, and Auto Size is usable only while the stored setting is on.
    ui->actionLights_Out->setEnabled(true);
    ui->actionLights_Out->setChecked(controller->isLightsOut());
    ui->actionAuto_Size->setEnabled(TSettings::instance()->autoSize());
    ui->action_50_percent->setEnabled(true);
    ui->action_100_percent->setEnabled(true);
    ui->action_200_percent->setEnabled(true);
}

void MainWindow::showStatusMessage(const QString &message)
{
    // Once the grip has replaced the status bar, messages are dropped, since calling statusBar()
    // would create a new bar.
    if (!sizeGrip)
        statusBar()->showMessage(message);
}

void MainWindow::webview_loadStarted()
{
    showStatusMessage(tr("Loading"));
}

void MainWindow::webview_loadFinished(bool ok)
{
    // A failed load leaves the Loading message in place and does not set the window name.
    if (!ok)
        return;
    showStatusMessage(QString());
    // Set after every successful load, so each page shown in this view finds its window named
    // 'main'.
    ui->webView->page()->mainFrame()->evaluateJavaScript(QStringLiteral("window.name='main'"));
}

void MainWindow::webview_titleChanged(const QString &title)
{
    setWindowTitle(title.trimmed());
}

void MainWindow::webview_statusChanged(const QString &message)
{
    showStatusMessage(message);
}

void MainWindow::action_toggleOnTop(bool value)
{
    TSettings::instance()->setAlwaysOnTop(value);
}

void MainWindow::action_goHome()
{
    // Loads straight into the view, while the login and start pages load through the controller.
    ui->webView->load(ServiceAddress::home());
}

void MainWindow::loadLoginPage()
{
    controller->load(ServiceAddress::loginPage().toString());
    ui->webView->setVisible(true);
}

void MainWindow::loadStartupPage()
{
    controller->load(ServiceAddress::startPage().toString());
    ui->webView->setVisible(true);
}

void MainWindow::action_showAboutTelora()
{
    const QString text =
        QStringLiteral("<center><p><h2>Telora</h2></p><p>") +
        QCoreApplication::applicationVersion() +
        QStringLiteral("</p><p>Made by Telora Inc., the live television service.</p>"
                       "<p>This product includes software developed by the OpenSSL Project "
                       "for use in the OpenSSL Toolkit.</p>"
                       "<p>This product includes cryptographic software written by "
                       "Eric Young and software written by Tim Hudson.</p></center>");
    QMessageBox::about(this, tr("About Telora"), text);
}

void MainWindow::action_goAskTelora()
{
    QDesktopServices::openUrl(ServiceAddress::askTelora());
}

void MainWindow::action_toggleLightsOut()
{
    // The action is already flipped when triggered fires, so its checked state is the new choice.
    controller->setLightsOut(ui->actionLights_Out->isChecked());
}

void MainWindow::action_toggleAutoSize()
{
    TSettings::instance()->setAutoSize(ui->actionAuto_Size->isChecked());
}

void MainWindow::action_50Percent()
{
    // The page's player controller scales the video content by this factor; the three actions pass
    // 0.5, 1 and 2.
    controller->evaluateJavaScript(QStringLiteral("playercontroller.setVideoContentFactor(0.5)"));
}

void MainWindow::action_100Percent()
{
    controller->evaluateJavaScript(QStringLiteral("playercontroller.setVideoContentFactor(1)"));
}

void MainWindow::action_200Percent()
{
    controller->evaluateJavaScript(QStringLiteral("playercontroller.setVideoContentFactor(2)"));
}

// One notification per burst: the first event schedules it, later ones wait for it.
void MainWindow::scheduleResizeNotification()
{
    // The flag stays set until the timer's slot clears it, so a drag of many steps yields one
    // 'moved' event about 500 ms after its first step.
    if (resizePending)
        return;
    resizePending = true;
    QTimer::singleShot(notificationDelayMs, this, &MainWindow::sendResizeNotificationToJS);
}

void MainWindow::scheduleMoveNotification()
{
    if (movePending)
        return;
    movePending = true;
    QTimer::singleShot(notificationDelayMs, this, &MainWindow::sendMoveNotificationToJS);
}

void MainWindow::sendMoveNotificationToJS()
{
    // The flag is cleared only after the page is told, so the next event starts a new burst.
    controller->evaluateJavaScript(QStringLiteral("$(teloraWindow).trigger('moved')"));
    movePending = false;
}

void MainWindow::sendResizeNotificationToJS()
{
    controller->evaluateJavaScript(QStringLiteral("$(teloraWindow).trigger('resized')"));
    resizePending = false;
}

void MainWindow::resizeEvent(QResizeEvent *)
{
    scheduleResizeNotification();
}

// The window manager runs caption drags here: every move of the frame that comes from
// the window system rather than from the client itself is one step of such a drag. Where
// the window manager first places a new window (before it is exposed) is no drag.
void MainWindow::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    const bool placed = windowHandle() && windowHandle()->isExposed();
    // movingItself drops the move that snapping itself causes, so that move does not count as
    // another drag step.
    if (event->spontaneous() && !movingItself && placed)
        dragStep();
}

void MainWindow::dragStep()
{
    // The frame moves only when snapping changed the position; the notification is scheduled
    // either way.
    const QPoint snapped = snapFramePos(pos());
    if (snapped != pos())
        moveFrameTo(snapped);
    scheduleMoveNotification();
}

void MainWindow::moveFrameTo(QPoint position)
{
    // The flag covers the move() call, so a move event delivered during it is not taken for a drag
    // step.
    movingItself = true;
    move(position);
    movingItself = false;
}

QPoint MainWindow::snapFramePos(QPoint position)
{
    // The snap is computed from the frame's position and size against this window's work area;
    // each drag step stores all four bind flags, so they match the latest snapped position.
    const WindowSnapping::Result snap =
        WindowSnapping::snap(position, frameSize(), platform::workArea(this));
    TSettings *settings = TSettings::instance();
    settings->setBindRight(snap.bindRight);
    settings->setBindLeft(snap.bindLeft);
    settings->setBindTop(snap.bindTop);
    settings->setBindBottom(snap.bindBottom);
    return snap.position;
}

// Activation re-asserts the stacking the user chose, whatever another program did.
void MainWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // Only on becoming active is the stored always-on-top choice applied to the platform window
    // again.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        platform::setStaysOnTop(this, TSettings::instance()->alwaysOnTop());
}

void MainWindow::closeEvent(QCloseEvent *)
{
    saveMainGeometry();
    // Every other top-level window gets a close request, and then the application quits whether or
    // not they accepted it.
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (window != this)
            window->close();
    }
    QCoreApplication::quit();
}
