/*
 * Checks TWebPage's navigation policy: which URLs count as external, given the configured service
 * host and the current page, and whether a navigation request is accepted, refused or passed to
 * the desktop's default browser. The service host comes from the WATCH_SERVER environment
 * variable. It is reloaded into TEnvironment before each row, so no row depends on an earlier
 * row's host. For the whole run, DefaultBrowser is registered as the URL handler for http, https
 * and mailto, so any URL the page gives to QDesktopServices is recorded in its list instead of
 * being opened. Each acceptNavigationRequest row first makes or withholds a real X click in the
 * view's window, then calls the page's method directly and checks both its result and the URLs the
 * handler received.
 */
#include "TEnvironment.h"
#include "TWebPage.h"
#include "TestIsolation.h"
#include "UserInput.h"

#include <QDesktopServices>
#include <QNetworkRequest>
#include <QProcess>
#include <QWebFrame>
#include <QWebView>

// Exposes the page's decision to the test.
class InspectablePage : public TWebPage
{
public:
    using TWebPage::acceptNavigationRequest;
};

// Stands in for the desktop's default browser.
class DefaultBrowser : public QObject
{
    Q_OBJECT

public:
    // Every URL given to QDesktopServices, in call order; it is cleared before each
    // acceptNavigationRequest row so only that row's hand-offs are compared.
    QList<QUrl> opened;

public slots:
    // QDesktopServices invokes this slot by the name passed to setUrlHandler, so its name and its
    // QUrl parameter must stay as they are.
    void open(const QUrl &url) { opened.append(url); }
};

class TestNavigationPolicy : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void isExternal_data();
    void isExternal();
    void acceptNavigationRequest_data();
    void acceptNavigationRequest();

private:
    void useServiceHost(const QByteArray &host);
    DefaultBrowser browser;
};

void TestNavigationPolicy::initTestCase()
{
    // A scheme missing from this list would reach the real desktop opener instead of the recording
    // object.
    for (const char *scheme : {"http", "https", "mailto"})
        QDesktopServices::setUrlHandler(QLatin1String(scheme), &browser, "open");
}

void TestNavigationPolicy::cleanupTestCase()
{
    // Unregisters the same three schemes so QDesktopServices keeps no handler pointing at this
    // object's browser member.
    for (const char *scheme : {"http", "https", "mailto"})
        QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
}

void TestNavigationPolicy::useServiceHost(const QByteArray &host)
{
    // TEnvironment reads the host from the environment, so the variable must be set before load()
    // is called.
    qputenv("WATCH_SERVER", host);
    TEnvironment::instance()->load();
}

void TestNavigationPolicy::isExternal_data()
{
    // Each row gives the configured host, the target URL and the current page's URL, and says
    // whether isExternal should return true.
    QTest::addColumn<QByteArray>("serviceHost");
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QUrl>("current");
    QTest::addColumn<bool>("external");

    const QByteArray service = "watch.test";
    const QUrl onService(QStringLiteral("http://watch.test/wdp"));
    QTest::newRow("service host") << service << QUrl("http://watch.test/x") << QUrl() << false;
    QTest::newRow("foreign host") << service << QUrl("http://elsewhere.test/") << onService << true;
    QTest::newRow("host of the current page")
        << service << QUrl("http://partner.test/b") << QUrl("http://partner.test/a") << false;
    // Ports are ignored: port 8080 is configured and the URL uses 9999, yet the URL still counts
    // as the service host.
    QTest::newRow("service host with a port")
        << QByteArray("watch.test:8080") << QUrl("http://watch.test:9999/") << QUrl() << false;
    // Host matching is case-sensitive here: with "Watch.test" configured, a link to watch.test
    // from another host is external.
    QTest::newRow("service host differs in letter case")
        << QByteArray("Watch.test") << QUrl("http://watch.test/") << QUrl("http://other.test/")
        << true;
    QTest::newRow("file scheme") << service << QUrl("file:///tmp/a.html") << onService << false;
    QTest::newRow("about scheme") << service << QUrl("about:blank") << onService << false;
    // The same mail link is external from a page with a host but not from a page without one.
    QTest::newRow("mail link from a page with a host")
        << service << QUrl("mailto:help@telora.example") << onService << true;
    QTest::newRow("mail link from a page without a host")
        << service << QUrl("mailto:help@telora.example") << QUrl() << false;
}

void TestNavigationPolicy::isExternal()
{
    QFETCH(QByteArray, serviceHost);
    QFETCH(QUrl, url);
    QFETCH(QUrl, current);
    QFETCH(bool, external);
    useServiceHost(serviceHost);
    // isExternal is static and needs no page; it uses the environment loaded by the line above.
    QCOMPARE(TWebPage::isExternal(url, current), external);
}

void TestNavigationPolicy::acceptNavigationRequest_data()
{
    // type holds a QWebPage::NavigationType as an int. withFrame false passes a null frame, which
    // the row names treat as a new window. accepted is the method's return value, and
    // handedToBrowser says whether the URL reached DefaultBrowser.
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("withFrame");
    QTest::addColumn<bool>("opensExternally");
    QTest::addColumn<bool>("viewerClicked"); // in the page's window, just before
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("handedToBrowser");

    const QUrl foreign(QStringLiteral("http://elsewhere.test/"));
    const QUrl service(QStringLiteral("http://watch.test/home"));
    const int click = QWebPage::NavigationTypeLinkClicked;
    const int form = QWebPage::NavigationTypeFormSubmitted;
    const int other = QWebPage::NavigationTypeOther;

    // A foreign link with the flag on is refused in the page; only a real recent click also hands
    // it to the browser.
    QTest::newRow("clicked foreign link goes to the browser")
        << foreign << click << true << true << true << false << true;
    QTest::newRow("scripted click on a foreign link is refused")
        << foreign << click << true << true << false << false << false;
    QTest::newRow("clicked service link stays")
        << service << click << true << true << true << true << false;
    QTest::newRow("flag off keeps foreign links")
        << foreign << click << true << false << true << true << false;
    // Form submissions and other loads in an existing frame are accepted even with the flag on.
    QTest::newRow("form to a foreign host is not intercepted")
        << foreign << form << true << true << true << true << false;
    QTest::newRow("scripted load to a foreign host stays")
        << foreign << other << true << true << false << true << false;
    // Null-frame rows follow the same rule: handed over after a click, refused without one, and
    // accepted when the flag is off.
    QTest::newRow("new window to a foreign host goes to the browser")
        << foreign << other << false << true << true << false << true;
    QTest::newRow("new window to a foreign host without input is refused")
        << foreign << other << false << true << false << false << false;
    QTest::newRow("new window with the flag off is accepted")
        << foreign << other << false << false << true << true << false;
    // The desktop's opener gets web addresses only, clicked or not.
    QTest::newRow("clicked mail link is refused")
        << QUrl(QStringLiteral("mailto:help@telora.example")) << click << true << true << true
        << false << false;
    QTest::newRow("clicked link of another scheme is refused")
        << QUrl(QStringLiteral("x-custom-handler://run?cmd=1")) << click << true << true << true
        << false << false;
    // Local files, inline documents and scripts never become a page.
    QTest::newRow("local file in the window") << QUrl(QStringLiteral("file:///etc/passwd")) << other
                                              << true << true << true << false << false;
    // A local file is refused even with the flag off.
    QTest::newRow("clicked link to a local file")
        << QUrl(QStringLiteral("file:///tmp/a.html")) << click << true << false << true << false
        << false;
    QTest::newRow("inline document in the window")
        << QUrl(QStringLiteral("data:text/html,<p>x</p>")) << other << true << true << false
        << false << false;
    QTest::newRow("inline document in a new window")
        << QUrl(QStringLiteral("data:text/html,<p>x</p>")) << other << false << false << true
        << false << false;
}

void TestNavigationPolicy::acceptNavigationRequest()
{
    QFETCH(QUrl, url);
    QFETCH(int, type);
    QFETCH(bool, withFrame);
    QFETCH(bool, opensExternally);
    QFETCH(bool, viewerClicked);
    QFETCH(bool, accepted);
    QFETCH(bool, handedToBrowser);
    // Every row uses watch.test, so the service URL in the table counts as internal.
    useServiceHost("watch.test");

    QWebView view;
    // Parented to the view so it is deleted along with the view at the end of the row.
    auto *page = new InspectablePage;
    page->setParent(&view);
    view.setPage(page);
    view.resize(200, 100);
    view.show();
    // The window must be exposed so it has a native id that xdotool can target and can receive the
    // click.
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    page->setOpensExternalLinksInDefaultBrowser(opensExternally);
    // Clearing here ensures any hand-off from an earlier row is not counted.
    browser.opened.clear();
    if (viewerClicked) {
        // A click from the X server, as a viewer makes it.
        QCOMPARE(
            QProcess::execute(QStringLiteral("xdotool"),
                              {QStringLiteral("mousemove"), QStringLiteral("--window"),
                               QString::number(view.winId()), QStringLiteral("20"),
                               QStringLiteral("20"), QStringLiteral("click"), QStringLiteral("1")}),
            0);
        // Polls because the X event reaches the application asynchronously.
        QTRY_VERIFY(UserInput::instance()->isRecentIn(&view));
    } else {
        // Waiting past UserInput::recentMs, plus a 100 ms margin, lets any earlier click expire
        // before the check below.
        QTest::qWait(UserInput::recentMs + 100);
        QVERIFY(!UserInput::instance()->isRecentIn(&view));
    }
    QWebFrame *frame = withFrame ? page->mainFrame() : nullptr;
    QCOMPARE(
        page->acceptNavigationRequest(frame, QNetworkRequest(url), QWebPage::NavigationType(type)),
        accepted);
    // Expects exactly one hand-off of the same URL when handedToBrowser is set, and none
    // otherwise.
    QCOMPARE(browser.opened, handedToBrowser ? QList<QUrl>{url} : QList<QUrl>());
}

TELORA_TEST_MAIN(TestNavigationPolicy)
#include "tst_navigationpolicy.moc"
