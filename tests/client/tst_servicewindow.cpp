// The client as a viewer meets it: the real start-up, the real engine and the demo
// service on loopback, in an X server with a window manager.
#include "DemoServer.h"
#include "MainWindow.h"
#include "PausedWindowManager.h"
#include "PowerTimeouts.h"
#include "TApplication.h"
#include "TCookieJar.h"
#include "TEnvironment.h"
#include "TSettings.h"
#include "TWebView.h"
#include "TestIsolation.h"
#include "Translations.h"
#include "WindowController.h"
#include "WindowStacking.h"
#include "WorkArea.h"

#include <QAction>
#include <QLabel>
#include <QScreen>
#include <QTcpServer>
#include <QWebFrame>

#include <optional>

#include <unistd.h>

using platform::PowerTimeout;

// Each private slot is a step against one shared main window, one demo server and one settings
// store. QtTest runs the slots in declaration order, so later steps inherit what earlier ones
// leave behind: window size, the autoResizes and always-on-top attributes, the minimum size and
// server event counts. Several steps reset these values at their end for the steps that follow.
class TestServiceWindow : public QObject
{
    Q_OBJECT

public:
    // The server is held by reference, so the DemoServer built in main must outlive this object.
    // main keeps it on the stack until qExec returns.
    explicit TestServiceWindow(DemoServer &server) : server(server) {}

private slots:
    // Runs before every other slot. It waits until the main window exists and the start page has
    // reported its first load.
    void initTestCase();
    void startsOnTheServiceStartPage();
    void viewActionsWaitForThePagesFirstEvent();
    void bridgeIsInEveryPage();
    void bridgeIsInSecondaryWindows();
    void resizeNotificationsAreCoalesced();
    void pageResizesItsWindow();
    void playerAttributes();
    void alwaysOnTopReachesTheWindowManager();
    void videoHoldsTheScreenSaverOff();
    void failedLoadShowsTheLocalizedErrorPage();
    void applicationContentIsDownloaded();
    void persistentCookiesOutliveTheSession();
    void wrongArgumentsFromPagesAreHarmless();
    void pagesSeeOnlyThePageApi();
    void minimumSizeFromPagesStaysWithinTheScreen();
    void pagesCannotEndTheBridge();
    void draggingTheCaptionSnapsToTheEdge();
    void closingSavesGeometryAndClosesEveryWindow();

private:
    // This is the client's singleton and can be null before start-up finishes. Every helper below
    // goes through it, so it relies on initTestCase having waited for it.
    MainWindow *window() const { return MainWindow::instance(); }
    WindowController *controller() const { return window()->windowController(); }
    // Runs the script in the main window's page and returns the value of its last expression.
    // Scripts that only call something give an empty QVariant, which callers ignore.
    QVariant js(const QString &script) const { return controller()->evaluateJavaScript(script); }
    // sinceEvent is the number of server events for the path seen before the navigation. Only a
    // "loaded" event recorded after that index counts, so an earlier load of the same page cannot
    // satisfy the wait.
    bool waitForPage(const QString &path, int sinceEvent);
    // Matches log entries that are exactly the name or that start with the name and a space. For
    // example "resized" and "resized 700x400" both count, but "resizedAgain" does not.
    int logCount(const QString &name) const;
    // Looks the action up by object name among the main window's children. Callers dereference the
    // result directly, so a renamed action makes the test crash instead of fail.
    QAction *action(const char *name) const
    {
        return window()->findChild<QAction *>(QLatin1String(name));
    }
    // The main window's embedded view is not a top-level widget, so it is never in this list.
    // bridgeIsInSecondaryWindows relies on this when it expects an empty list at the start.
    QList<TWebView *> secondaryViews() const;
    TWebView *openSecondaryWindow();

    DemoServer &server;
};

bool TestServiceWindow::waitForPage(const QString &path, int sinceEvent)
{
    // The wait gives up after 15 seconds. If sinceEvent is past the end, mid yields an empty list
    // and the wait fails.
    return QTest::qWaitFor(
        [&] { return server.eventNames(path).mid(sinceEvent).contains(QStringLiteral("loaded")); },
        15000);
}

int TestServiceWindow::logCount(const QString &name) const
{
    return js(QStringLiteral("window.demoLog.filter(function (l) { return l === '%1' || "
                             "l.indexOf('%1 ') === 0; }).length")
                  .arg(name))
        .toInt();
}

QList<TWebView *> TestServiceWindow::secondaryViews() const
{
    // Only visible views count, so a window that has been closed but not yet deleted drops out at
    // once.
    QList<TWebView *> views;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *view = qobject_cast<TWebView *>(widget); view && view->isVisible())
            views.append(view);
    }
    return views;
}

// Has the main page open "/windows" (a relative address) in a new window; the new
// window once its page has arrived, or null.
TWebView *TestServiceWindow::openSecondaryWindow()
{
    // The snapshot keeps an earlier window already showing /windows from being taken for the new
    // one.
    const QList<TWebView *> before = secondaryViews();
    js(QStringLiteral("teloraWindow.openBrowserWindow('/windows', false)"));
    TWebView *opened = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            // A new view counts only once its URL has become the absolute /windows address. The
            // relative address has to resolve against the main page first.
            for (TWebView *view : secondaryViews())
                if (!before.contains(view) && view->url() == server.url(QStringLiteral("/windows")))
                    opened = view;
            // The wait is capped at 10 seconds. On timeout opened stays null, which callers check
            // with QVERIFY.
            return opened != nullptr;
        },
        10000);
    return opened;
}

void TestServiceWindow::initTestCase()
{
    // With no server every later step would only time out, so this fails fast instead.
    QVERIFY(server.isRunning());
    // Polls, because the window may not exist yet when the first slot runs.
    QTRY_VERIFY(window());
    QVERIFY(waitForPage(QStringLiteral("/wdp"), 0));
}

void TestServiceWindow::startsOnTheServiceStartPage()
{
    QVERIFY(server.requestedPaths().contains(QStringLiteral("/wdp")));
    QCOMPARE(window()->webView()->url(), server.url(QStringLiteral("/wdp")));
    QVERIFY(window()->isVisible());
    QVERIFY(!window()->windowTitle().isEmpty());
    // A title equal to its trimmed form has no leading or trailing whitespace.
    QCOMPARE(window()->windowTitle(), window()->windowTitle().trimmed());
    // The program directory is the last entry of the search path.
    QVERIFY(qEnvironmentVariable("PATH").endsWith(QLatin1Char(':') +
                                                  QCoreApplication::applicationDirPath()));
    // The main page's window name is "main", which pages can use to target it.
    QCOMPARE(js(QStringLiteral("window.name")).toString(), QStringLiteral("main"));
}

void TestServiceWindow::viewActionsWaitForThePagesFirstEvent()
{
    // Before the page's first event none of the view actions can be used.
    QVERIFY(!action("actionLights_Out")->isEnabled());
    QVERIFY(!action("action_100_percent")->isEnabled());
    QVERIFY(!action("actionAuto_Size")->isEnabled());

    // The lights-out state is set before the ready event, so the Lights Out action starts checked.
    js(QStringLiteral("playercontroller.setLightsOut(true)"));
    // The action states flip inside this synchronous call, so plain QVERIFY is enough without
    // polling.
    js(QStringLiteral("teloraWindow.notifyEvent('PlayerJSReady')"));
    QVERIFY(action("actionLights_Out")->isEnabled());
    QVERIFY(action("actionLights_Out")->isChecked());
    QVERIFY(action("action_50_percent")->isEnabled());
    QVERIFY(action("actionAuto_Size")->isEnabled());

    action("actionLights_Out")->trigger(); // unchecks: the page turns the lights on again
    QCOMPARE(js(QStringLiteral("playercontroller.isLightsOut()")).toBool(), false);
    // The 200 percent action reaches the page as a zoom factor of 2.0.
    action("action_200_percent")->trigger();
    QCOMPARE(js(QStringLiteral("playercontroller.factor")).toDouble(), 2.0);
}

void TestServiceWindow::bridgeIsInEveryPage()
{
    // The count is taken before navigating, so only the load caused by goHome satisfies the wait.
    const int before = server.eventNames(QStringLiteral("/")).size();
    js(QStringLiteral("teloraWindow.goHome()"));
    QVERIFY(waitForPage(QStringLiteral("/"), before));
    QCOMPARE(js(QStringLiteral("typeof teloraWindow")).toString(), QStringLiteral("object"));
    QCOMPARE(js(QStringLiteral("teloraWindow.getClientVersion()")).toString(),
             QStringLiteral("4.0.5"));

    // Brings the main window back to the start page that the later steps expect.
    controller()->load(server.url(QStringLiteral("/wdp")).toString());
    QVERIFY(waitForPage(QStringLiteral("/wdp"), server.eventNames(QStringLiteral("/wdp")).size()));
    QCOMPARE(js(QStringLiteral("typeof teloraWindow")).toString(), QStringLiteral("object"));
}

void TestServiceWindow::bridgeIsInSecondaryWindows()
{
    QVERIFY(secondaryViews().isEmpty());
    // Passes an absolute address, while openSecondaryWindow uses a relative one. Both forms are
    // exercised.
    js(QStringLiteral("teloraWindow.openBrowserWindow('%1', false)")
           .arg(server.url(QStringLiteral("/windows")).toString()));
    QTRY_COMPARE(secondaryViews().size(), 1);
    // A QPointer, so it becomes null once the window deletes itself after window.close(), which
    // the check below waits for.
    QPointer<TWebView> opened = secondaryViews().first();
    const QUrl windowsPage = server.url(QStringLiteral("/windows"));
    QTRY_COMPARE(opened->url(), windowsPage);
    // The title is taken from the /windows page itself.
    QTRY_COMPARE(opened->windowTitle(), QStringLiteral("Telora Windows"));

    // A script's own window.open gets a window with the bridge too.
    js(QStringLiteral("window.open('/windows', 'scripted')"));
    QTRY_COMPARE(secondaryViews().size(), 2);
    // Each window's page ran its own scripts with the bridge in place.
    const QString loadedWithBridge = QStringLiteral(
        "window.demoLog.filter(function (l) { return l.indexOf('loaded') === 0; }).length > 0 "
        "&& typeof teloraWindow === 'object'");
    for (TWebView *view : secondaryViews()) {
        QTRY_COMPARE(view->url(), windowsPage);
        // Each window is polled separately, because each secondary page finishes loading on its
        // own schedule.
        QTRY_VERIFY(view->page()->mainFrame()->evaluateJavaScript(loadedWithBridge).toBool());
    }

    // A page closing its own window deletes that window.
    opened->page()->mainFrame()->evaluateJavaScript(QStringLiteral("window.close()"));
    QTRY_VERIFY(!opened);
    // The remaining window is closed so that later steps again start with no secondary views.
    for (TWebView *view : secondaryViews())
        view->close();
    QTRY_VERIFY(secondaryViews().isEmpty());
}

void TestServiceWindow::resizeNotificationsAreCoalesced()
{
    // Waits until the page's log exists, since logCount reads it.
    QTRY_VERIFY(!js(QStringLiteral("window.demoLog")).isNull());
    QTest::qWait(700); // let any earlier notification land
    const int before = logCount(QStringLiteral("resized"));
    const QSize start = window()->size();
    QElapsedTimer timer;
    timer.start();
    // The loop resizes for about 1150 ms, every 50 ms or more, so about 23 resizes. Step 0 adds
    // (0, 0) and leaves the size unchanged. After that, consecutive steps always differ in height,
    // because step % 5 changes each time, so every later call is a real resize.
    for (int step = 0; timer.elapsed() < 1150; ++step) {
        window()->resize(start + QSize(step % 7, step % 5));
        QTest::qWait(50);
    }
    // 800 ms is longer than the 500 ms delay of the trailing notification, so that notification
    // has landed before counting.
    QTest::qWait(800);
    // About one per 500 ms of resizing, and one more at most 500 ms after the last.
    const int notifications = logCount(QStringLiteral("resized")) - before;
    QVERIFY2(notifications >= 2 && notifications <= 3, qPrintable(QString::number(notifications)));
    // Restores the size for the steps that follow.
    window()->resize(start);
}

void TestServiceWindow::pageResizesItsWindow()
{
    TWebView *view = window()->webView();
    js(QStringLiteral("teloraWindow.resizeTo(700, 400, false)"));
    // The request sizes the web view, the page's content area, not the outer window.
    QTRY_COMPARE(view->size(), QSize(700, 400));

    // Animated and anchored at the bottom-right corner: that corner stays put.
    const QPoint corner = window()->geometry().bottomRight();
    js(QStringLiteral("teloraWindow.resizeToFrom(560, 330, true, 'bottomright')"));
    QTRY_COMPARE(view->size(), QSize(560, 330));
    QTRY_COMPARE(window()->geometry().bottomRight(), corner);

    // The page's own window.resizeTo is animated from the top-left corner.
    const QPoint topLeft = window()->geometry().topLeft();
    js(QStringLiteral("window.resizeTo(610, 350)"));
    QTRY_COMPARE(view->size(), QSize(610, 350));
    // By this point the size has already settled in the poll above, so a plain comparison is
    // enough.
    QCOMPARE(window()->geometry().topLeft(), topLeft);
}

void TestServiceWindow::playerAttributes()
{
    // An attribute with no stored value reads as an empty string.
    QVERIFY(js(QStringLiteral("teloraWindow.getPlayerAttribute('lastUser')")).toString().isEmpty());
    js(QStringLiteral("teloraWindow.setPlayerAttribute('lastUser', 'Zoë')"));
    QCOMPARE(js(QStringLiteral("teloraWindow.getPlayerAttribute('lastUser')")).toString(),
             QStringLiteral("Zoë"));
    QCOMPARE(TSettings::instance()->lastUser(), QStringLiteral("Zoë"));
    // Setting an empty string clears the setting: the stored value becomes a null QString, not
    // just an empty one.
    js(QStringLiteral("teloraWindow.setPlayerAttribute('lastUser', '')"));
    QVERIFY(TSettings::instance()->lastUser().isNull());

    QCOMPARE(js(QStringLiteral("teloraWindow.getPlayerAttribute('autoResizes')")).toString(),
             QStringLiteral("true"));
    // Only lowercase 'true' turns the attribute on. 'True' switches it off, as the read-back of
    // "false" shows.
    js(QStringLiteral("teloraWindow.setPlayerAttribute('autoResizes', 'True')"));
    QCOMPARE(js(QStringLiteral("teloraWindow.getPlayerAttribute('autoResizes')")).toString(),
             QStringLiteral("false"));
    // With automatic sizing off, the page's events leave Auto Size disabled.
    js(QStringLiteral("teloraWindow.notifyEvent('PlayerJSReady')"));
    QVERIFY(!action("actionAuto_Size")->isEnabled());
    // Switches automatic sizing back on for the steps that follow. Reading 'volume' below shows
    // that an unknown attribute reads as empty.
    js(QStringLiteral("teloraWindow.setPlayerAttribute('autoResizes', 'true')"));
    QVERIFY(js(QStringLiteral("teloraWindow.getPlayerAttribute('volume')")).toString().isEmpty());
}

void TestServiceWindow::alwaysOnTopReachesTheWindowManager()
{
    // The check reads the window's always-on-top state as the window manager sees it, so it is
    // polled after each change.
    QVERIFY(!platform::staysOnTop(window()));
    js(QStringLiteral("teloraWindow.setPlayerAttribute('alwaysOnTop', 'true')"));
    QTRY_VERIFY(platform::staysOnTop(window()));
    QCOMPARE(js(QStringLiteral("teloraWindow.getPlayerAttribute('alwaysOnTop')")).toString(),
             QStringLiteral("true"));

    // Going full screen hands the screen to the player: the window steps down and hides,
    // and comes back on top afterwards, also when the window manager gets to both only after
    // the page has sent them.
    for (const bool lagging : {false, true}) {
        {
            // The pause exists only in the lagging pass. The inner block ends its lifetime before
            // the waits that need the window manager to act again.
            std::optional<PausedWindowManager> paused;
            if (lagging) {
                paused.emplace();
                QVERIFY2(paused->isPaused(), "scripts/with-x names the window manager");
            }
            js(QStringLiteral("teloraWindow.notifyEvent('WillEnterFullscreen')"));
            // The window hides and comes back inside the two notifyEvent calls themselves, so
            // these checks do not poll.
            QVERIFY(!window()->isVisible());
            js(QStringLiteral("teloraWindow.notifyEvent('FullscreenExited')"));
            QVERIFY(window()->isVisible());
        }
        QVERIFY(QTest::qWaitForWindowExposed(window()));
        QTRY_VERIFY2(platform::staysOnTop(window()), lagging ? "lagging" : "keeping up");
    }

    // 'TRUE' is not lowercase 'true', so this turns always-on-top off. The setting store agrees.
    js(QStringLiteral("teloraWindow.setPlayerAttribute('alwaysOnTop', 'TRUE')"));
    QTRY_VERIFY(!platform::staysOnTop(window()));
    QVERIFY(!TSettings::instance()->alwaysOnTop());
    // Without always-on-top the full-screen events leave the window alone.
    js(QStringLiteral("teloraWindow.notifyEvent('WillEnterFullscreen')"));
    QVERIFY(window()->isVisible());
    // Leaves the page's full-screen state closed for the steps that follow.
    js(QStringLiteral("teloraWindow.notifyEvent('FullscreenExited')"));
}

void TestServiceWindow::videoHoldsTheScreenSaverOff()
{
    platform::PowerTimeouts &timeouts = platform::PowerTimeouts::system();
    // Starts from a known timeout, so the restore can be checked against 600.
    timeouts.write(PowerTimeout::ScreenSave, 600);

    js(QStringLiteral("teloraWindow.notifyEvent('DidStartVideo')"));
    QCOMPARE(timeouts.read(PowerTimeout::ScreenSave), 0u);
    // Starts do not nest: after two starts, a single stop brings the 600 back.
    js(QStringLiteral("teloraWindow.notifyEvent('DidStartVideo')"));
    js(QStringLiteral("teloraWindow.notifyEvent('DidStopVideo')"));
    // The value in force before the first start comes back.
    QCOMPARE(timeouts.read(PowerTimeout::ScreenSave), 600u);

    // Leaving the page ends the hold as well.
    js(QStringLiteral("teloraWindow.notifyEvent('DidStartVideo')"));
    QVERIFY(controller()->isScreenSaverSuppressed());
    // Counted before goHome, as in bridgeIsInEveryPage.
    const int before = server.eventNames(QStringLiteral("/")).size();
    js(QStringLiteral("teloraWindow.goHome()"));
    QVERIFY(waitForPage(QStringLiteral("/"), before));
    QVERIFY(!controller()->isScreenSaverSuppressed());
    QCOMPARE(timeouts.read(PowerTimeout::ScreenSave), 600u);

    // A window closed while its video plays gives the session its timeouts back.
    TWebView *player = openSecondaryWindow();
    QVERIFY(player);
    player->page()->mainFrame()->evaluateJavaScript(
        QStringLiteral("teloraWindow.notifyEvent('DidStartVideo')"));
    QCOMPARE(timeouts.read(PowerTimeout::ScreenSave), 0u);
    // A QPointer, to tell when the closed window has actually been deleted. The timeout is checked
    // only after deletion.
    QPointer<TWebView> closing = player;
    player->close();
    QTRY_VERIFY(!closing);
    QCOMPARE(timeouts.read(PowerTimeout::ScreenSave), 600u);
}

void TestServiceWindow::failedLoadShowsTheLocalizedErrorPage()
{
    // Listening and then closing yields a port on loopback where nothing listens, so the load
    // below meets a refused connection.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();

    // Another site that cannot be reached: the page has no page API, its link leads home.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Error loading url")));
    controller()->load(QStringLiteral("http://127.0.0.1:%1/wdp").arg(port));
    // The German title comes from the locale that main puts in place.
    QTRY_COMPARE(window()->windowTitle(), QStringLiteral("Telora Fehler"));
    QVERIFY(window()->webView()->page()->mainFrame()->toPlainText().contains(
        QStringLiteral("Versuche es noch einmal.")));
    QCOMPARE(js(QStringLiteral("typeof teloraWindow")).toString(), QStringLiteral("undefined"));
    QCOMPARE(js(QStringLiteral("document.getElementsByTagName('a')[0].href")).toString(),
             server.url(QStringLiteral("/")).toString());

    // The service itself fails (the connection ends without an answer): the page's link asks
    // the bridge to go home.
    window()->setWindowTitle(QString());
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Error loading url")));
    // The demo server answers this path by dropping the connection without a response.
    controller()->load(server.url(QStringLiteral("/__drop")).toString());
    QTRY_COMPARE(window()->windowTitle(), QStringLiteral("Telora Fehler"));
    // This error page stands for the service's own address, so the bridge is present here. The
    // unreachable foreign host above had none.
    QCOMPARE(js(QStringLiteral("typeof teloraWindow")).toString(), QStringLiteral("object"));
    const int before = server.eventNames(QStringLiteral("/")).size();
    // Calls the link's handler directly, as a click would, without moving the pointer.
    js(QStringLiteral("document.getElementsByTagName('a')[0].onclick()"));
    QVERIFY(waitForPage(QStringLiteral("/"), before));
}

void TestServiceWindow::applicationContentIsDownloaded()
{
    const QString expected = QDir::homePath() + QStringLiteral("/Desktop/report.pdf");
    // Precondition: a file left from an earlier run would make the content comparison below
    // meaningless.
    QVERIFY(!QFile::exists(expected));
    const QString title = window()->windowTitle();
    controller()->load(server.url(QStringLiteral("/files/report.pdf")).toString());

    QLabel *status = nullptr;
    // The dialog is found by class name among the top-level widgets. The lambda returns its status
    // label, or null until the dialog is visible, and the poll repeats until it is non-null.
    QTRY_VERIFY((status = [] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget->inherits("DownloadManagerDialog") && widget->isVisible())
                return widget->findChild<QLabel *>(QStringLiteral("statusLabel"));
        return static_cast<QLabel *>(nullptr);
    }()));
    QTRY_COMPARE(status->text(), QStringLiteral("Heruntergeladen"));
    QFile file(expected);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Compares the saved bytes with what the server serves for the same path.
    QCOMPARE(file.readAll(), server.get(QStringLiteral("/files/report.pdf")));
    // The download ended the load without an error page.
    QTest::qWait(300); // no error page follows
    QCOMPARE(window()->windowTitle(), title);
    // Closes the dialog so it does not count among the top-level widgets in later steps.
    status->window()->close();
}

void TestServiceWindow::persistentCookiesOutliveTheSession()
{
    // Counted before loading, so only this load of the page satisfies the wait.
    const int before = server.eventNames(QStringLiteral("/cookies/set")).size();
    controller()->load(server.url(QStringLiteral("/cookies/set")).toString());
    QVERIFY(waitForPage(QStringLiteral("/cookies/set"), before));
    const QString cookieFile =
        TApplication::dataDirectory().filePath(QStringLiteral("telora.cookies"));
    // The file may be written after the page has loaded, so its existence is polled.
    QTRY_VERIFY(QFile::exists(cookieFile));

    // A jar made from the file, as the next start of the client makes it.
    QNetworkAccessManager nextSession;
    // The jar is built with no arguments and the manager holds it. Only what it reads from the
    // cookie file can supply the cookie.
    nextSession.setCookieJar(new TCookieJar);
    QNetworkReply *reply =
        nextSession.get(QNetworkRequest(server.url(QStringLiteral("/cookies/show"))));
    QTRY_VERIFY(reply->isFinished());
    const QJsonObject shown = QJsonDocument::fromJson(reply->readAll()).object();
    QCOMPARE(shown.value(QStringLiteral("cookie")).toString(), QStringLiteral("persist=p1"));
    // The reply is deleted here because the manager does not delete finished replies itself.
    delete reply;
}

void TestServiceWindow::wrongArgumentsFromPagesAreHarmless()
{
    // Each call passes the wrong type, count or range of arguments, or names a member that is not
    // part of the page API. Any of these calls may throw in the page, and the results are not
    // checked.
    const QStringList calls = {
        QStringLiteral("teloraWindow.resizeTo('wide', null, 'yes')"),
        QStringLiteral("teloraWindow.resizeToFrom(1e12, -1e12, true, 42)"),
        QStringLiteral("teloraWindow.resizeToFrom(NaN, Infinity, false, {})"),
        QStringLiteral("teloraWindow.resizeTo()"),
        QStringLiteral("teloraWindow.setMinimumWidthHeight(-5, 1e9)"),
        QStringLiteral("teloraWindow.setMinimumWidthHeight(0, 0)"),
        QStringLiteral("teloraWindow.getPlayerAttribute(undefined)"),
        QStringLiteral("teloraWindow.setPlayerAttribute(null, {})"),
        QStringLiteral("teloraWindow.notifyEvent(123)"),
        QStringLiteral("teloraWindow.notifyEvent()"),
        QStringLiteral("teloraWindow.setAutosaveName([1, 2])"),
        QStringLiteral("teloraWindow.webpage_unsupportedContent(null)"),
        QStringLiteral("teloraWindow.webViewDestroyed()"),
        QStringLiteral("teloraWindow.webpage_geometryChangeRequested(7)"),
    };
    for (const QString &call : calls)
        js(call);
    QTest::qWait(400); // nothing deferred from those calls may break the bridge
    // The bridge still answering shows none of the calls above broke it.
    QCOMPARE(js(QStringLiteral("teloraWindow.getClientVersion()")).toString(),
             QStringLiteral("4.0.5"));
    // The animated resize ends within the screen (later than its 300 ms on a loaded machine).
    const QRect area = window()->screen()->availableGeometry();
    QTRY_VERIFY(area.contains(window()->frameGeometry()));
}

void TestServiceWindow::pagesSeeOnlyThePageApi()
{
    // Compared against JavaScript's default sort of the bridge's keys. This list has to stay in
    // that order, for example resizeTo before resizeToFrom because it is a prefix.
    const QStringList pageApi = {"getClientVersion",
                                 "getPlayerAttribute",
                                 "goHome",
                                 "notifyEvent",
                                 "openBrowserWindow",
                                 "openMain",
                                 "resizeTo",
                                 "resizeToFrom",
                                 "setAutosaveName",
                                 "setMinimumWidthHeight",
                                 "setOpensExternalLinksInDefaultBrowser",
                                 "setPlayerAttribute"};
    // The join gives one string, so any extra or missing key shows up in a single comparison.
    QCOMPARE(js(QStringLiteral("Object.keys(teloraWindow).sort().join(',')")).toString(),
             pageApi.join(QLatin1Char(',')));
    for (const QString &name : pageApi)
        QCOMPARE(js(QStringLiteral("typeof teloraWindow.%1").arg(name)).toString(),
                 QStringLiteral("function"));

    // These are names of the bridge's object, signals, slots and helpers. Each one must be
    // invisible to the page as a property of the bridge.
    const QStringList internal = {"settingChanged",
                                  "webview_urlChanged",
                                  "webview_titleChanged",
                                  "webview_setupJavascriptObjects",
                                  "webview_loadFinished",
                                  "webViewDestroyed",
                                  "webpage_downloadRequested",
                                  "webpage_unsupportedContent",
                                  "webpage_windowCloseRequested",
                                  "webpage_geometryChangeRequested",
                                  "deleteLater",
                                  "destroyed",
                                  "destroyed()",
                                  "destroyed(QObject*)",
                                  "objectName",
                                  "objectNameChanged",
                                  "mainPageRequested",
                                  "browserWindowRequested",
                                  "autosaveNameRequested",
                                  "externalLinksPolicyRequested",
                                  "playerPageReady",
                                  "load",
                                  "evaluateJavaScript",
                                  "__teloraWindowBridge"};
    for (const QString &name : internal) {
        QCOMPARE(js(QStringLiteral("typeof teloraWindow['%1']").arg(name)).toString(),
                 QStringLiteral("undefined"));
    }
    QCOMPARE(js(QStringLiteral("typeof window.__teloraWindowBridge")).toString(),
             QStringLiteral("undefined"));
    // A page that rewrites the script engine's own functions cannot unwrap the bridge.
    QCOMPARE(
        js(QStringLiteral("(function () {"
                          "  var leaked;"
                          "  var apply = Function.prototype.apply, call = Function.prototype.call;"
                          "  Function.prototype.apply = function (self) { leaked = self; };"
                          "  Function.prototype.call = Function.prototype.apply;"
                          "  var version = teloraWindow.getClientVersion();"
                          "  Function.prototype.apply = apply; Function.prototype.call = call;"
                          "  return version + ' ' + typeof leaked;"
                          "}())"))
            .toString(),
        QStringLiteral("4.0.5 undefined"));
}

// A huge minimum used to make the toolkit allocate a backing store of gigabytes and crash.
void TestServiceWindow::minimumSizeFromPagesStaysWithinTheScreen()
{
    // The work area is the screen minus the space other windows reserve, which is the bound the
    // minimum must stay inside.
    const QRect area = platform::workArea(window());
    js(QStringLiteral("teloraWindow.setMinimumWidthHeight(32767, 32767)"));
    // Read straight after the call: the limit is applied to the request itself and is not
    // corrected later.
    QVERIFY(window()->minimumWidth() <= area.width());
    QVERIFY(window()->minimumHeight() <= area.height());
    QTest::qWait(300); // the window system has had its turn with the new size
    QCOMPARE(js(QStringLiteral("teloraWindow.getClientVersion()")).toString(),
             QStringLiteral("4.0.5"));
    QVERIFY(window()->width() <= area.width());

    // Lifts the minimum again so the following steps can size the window freely.
    js(QStringLiteral("teloraWindow.setMinimumWidthHeight(0, 0)"));
    js(QStringLiteral("teloraWindow.resizeTo(640, 400, false)"));
    QTRY_COMPARE(window()->webView()->size(), QSize(640, 400));
}

// Ending the bridge object from a page used to leave the window with a freed controller.
void TestServiceWindow::pagesCannotEndTheBridge()
{
    // Expected to throw: the call must be refused by the page's script engine, not merely ignored.
    QCOMPARE(
        js(QStringLiteral("try { teloraWindow.deleteLater(); 'called' } catch (e) { 'refused' }"))
            .toString(),
        QStringLiteral("refused"));

    TWebView *secondary = openSecondaryWindow();
    QVERIFY(secondary);
    QPointer<TWebView> closing = secondary;
    // The connect attempt sits in try/catch because the signal is expected to be absent. The
    // window still closes, whether or not the connect fails.
    secondary->page()->mainFrame()->evaluateJavaScript(QStringLiteral(
        "try { teloraWindow['destroyed()'].connect(function () { teloraWindow.goHome(); }); }"
        "catch (e) {}"
        "window.close();"));
    QTRY_VERIFY(!closing);

    // Whatever the pages tried, the main window's bridge still works after the event loop
    // has run the deferred deletions.
    QTest::qWait(600);
    QCOMPARE(js(QStringLiteral("teloraWindow.getClientVersion()")).toString(),
             QStringLiteral("4.0.5"));
    // A resize shows the controller behind the bridge still acts, not only that it answers.
    js(QStringLiteral("teloraWindow.resizeTo(600, 400, false)"));
    QTRY_COMPARE(window()->webView()->size(), QSize(600, 400));
}

// A real drag: the pointer holds the caption and the window manager moves the frame.
void TestServiceWindow::draggingTheCaptionSnapsToTheEdge()
{
    // Runs the tool and waits for it to finish. An exit code of 0 counts as success.
    const auto xdotool = [](const QStringList &arguments) {
        return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
    };
    // Clears any minimum left by earlier steps, so 640x480 is allowed.
    window()->setMinimumSize(0, 0);
    window()->resize(640, 480);
    window()->move(200, 200);
    QTRY_COMPARE(window()->pos(), QPoint(200, 200));
    QTRY_COMPARE(window()->size(), QSize(640, 480));
    window()->activateWindow();
    // Cleared first, so the check after the drag shows the drag set it.
    TSettings::instance()->setBindRight(false);
    // Lets any earlier move notification land before counting.
    QTest::qWait(600); // no move notification pending

    const QRect area = platform::workArea(window());
    const QRect frame = window()->frameGeometry();
    // The caption height is the client area's top minus the frame's top. For example, a frame top
    // of 176 and a client top of 200 give 24, and the grab point lands at y 188, halfway down the
    // caption.
    const int captionHeight = window()->geometry().top() - frame.top();
    QVERIFY(captionHeight > 0);
    const QPoint grab(frame.center().x(), frame.top() + captionHeight / 2);
    // Drop the frame 10 pixels short of the work area's right edge.
    const int distance = (area.right() - 10) - frame.right();
    const int before = logCount(QStringLiteral("moved"));

    QVERIFY(xdotool(
        {QStringLiteral("mousemove"), QString::number(grab.x()), QString::number(grab.y())}));
    QVERIFY(xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}));
    // Ten steps, each adding a tenth of the distance. distance * step is computed before dividing,
    // so the last step lands exactly on distance.
    for (int step = 1; step <= 10; ++step) {
        QTest::qWait(30);
        QVERIFY(
            xdotool({QStringLiteral("mousemove"), QString::number(grab.x() + distance * step / 10),
                     QString::number(grab.y())}));
    }
    QTest::qWait(100);
    QVERIFY(xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));

    // The drop was 10 pixels short, so reaching the edge itself shows the window snapped to it.
    QTRY_COMPARE(window()->frameGeometry().right(), area.right());
    QVERIFY(TSettings::instance()->bindRight());
    QVERIFY(!TSettings::instance()->bindLeft());
    // Exactly one move notification for the whole drag, not one per step.
    QTRY_COMPARE(logCount(QStringLiteral("moved")), before + 1);
}

void TestServiceWindow::closingSavesGeometryAndClosesEveryWindow()
{
    // A QPointer, so the check at the end sees the secondary window's deletion.
    QPointer<TWebView> secondary = openSecondaryWindow();
    QVERIFY(secondary);
    // The stored geometry is cleared first, so a non-empty value afterwards was written by the
    // close.
    TSettings::instance()->setMainGeometry(QByteArray());

    window()->close();
    // The geometry is saved during close, so no polling is needed.
    QVERIFY(!TSettings::instance()->mainGeometry().isEmpty());
    QTRY_VERIFY(!secondary);
}

int main(int argc, char **argv)
{
    // German, so that the error page and the download dialog show their translations.
    // The system locale is read once, early: the process starts again with it in place.
    if (qgetenv("LANG") != "de_DE.UTF-8" || qEnvironmentVariableIsSet("LC_ALL")) {
        qputenv("LANG", "de_DE.UTF-8");
        qunsetenv("LC_ALL");
        // LC_MESSAGES and LC_NUMERIC are unset as well, so no category overrides the new LANG.
        qunsetenv("LC_MESSAGES");
        qunsetenv("LC_NUMERIC");
        // Replaces the running process with the same program and arguments. The new process sees
        // the new environment and takes the other branch.
        execv("/proc/self/exe", argv);
    }
    TestIsolation isolation;
    // The application is created after the isolation object is set up.
    new TApplication(argc, argv); // lives until the process ends, as in the client
    Translations translations;
    DemoServer server;
    // The server's address is in the environment before the environment is loaded on the next line
    // but one.
    qputenv("WATCH_SERVER", server.hostAndPort().toUtf8());
    TEnvironment::instance()->load();
    TestServiceWindow test(server);
    // Runs the slots in declaration order and returns the number of failed tests as the exit code.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_servicewindow.moc"
