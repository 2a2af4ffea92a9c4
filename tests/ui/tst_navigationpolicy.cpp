#include "TEnvironment.h"
#include "TWebPage.h"
#include "TestIsolation.h"

#include <QDesktopServices>
#include <QNetworkRequest>
#include <QWebFrame>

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
    QList<QUrl> opened;

public slots:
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
    for (const char *scheme : {"http", "https", "mailto"})
        QDesktopServices::setUrlHandler(QLatin1String(scheme), &browser, "open");
}

void TestNavigationPolicy::cleanupTestCase()
{
    for (const char *scheme : {"http", "https", "mailto"})
        QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
}

void TestNavigationPolicy::useServiceHost(const QByteArray &host)
{
    qputenv("WATCH_SERVER", host);
    TEnvironment::instance()->load();
}

void TestNavigationPolicy::isExternal_data()
{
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
    QTest::newRow("service host with a port")
        << QByteArray("watch.test:8080") << QUrl("http://watch.test:9999/") << QUrl() << false;
    QTest::newRow("service host differs in letter case")
        << QByteArray("Watch.test") << QUrl("http://watch.test/") << QUrl("http://other.test/")
        << true;
    QTest::newRow("file scheme") << service << QUrl("file:///tmp/a.html") << onService << false;
    QTest::newRow("about scheme") << service << QUrl("about:blank") << onService << false;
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
    QCOMPARE(TWebPage::isExternal(url, current), external);
}

void TestNavigationPolicy::acceptNavigationRequest_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("withFrame");
    QTest::addColumn<bool>("opensExternally");
    QTest::addColumn<bool>("accepted");

    const QUrl foreign(QStringLiteral("http://elsewhere.test/"));
    const QUrl service(QStringLiteral("http://watch.test/home"));
    const int click = QWebPage::NavigationTypeLinkClicked;
    const int form = QWebPage::NavigationTypeFormSubmitted;
    const int other = QWebPage::NavigationTypeOther;

    QTest::newRow("clicked foreign link goes to the browser")
        << foreign << click << true << true << false;
    QTest::newRow("clicked service link stays") << service << click << true << true << true;
    QTest::newRow("flag off keeps foreign links") << foreign << click << true << false << true;
    QTest::newRow("form to a foreign host is not intercepted")
        << foreign << form << true << true << true;
    QTest::newRow("scripted load to a foreign host stays")
        << foreign << other << true << true << true;
    QTest::newRow("new window to a foreign host goes to the browser")
        << foreign << other << false << true << false;
    QTest::newRow("new window with the flag off is accepted")
        << foreign << other << false << false << true;
}

void TestNavigationPolicy::acceptNavigationRequest()
{
    QFETCH(QUrl, url);
    QFETCH(int, type);
    QFETCH(bool, withFrame);
    QFETCH(bool, opensExternally);
    QFETCH(bool, accepted);
    useServiceHost("watch.test");

    InspectablePage page;
    page.setOpensExternalLinksInDefaultBrowser(opensExternally);
    browser.opened.clear();
    QWebFrame *frame = withFrame ? page.mainFrame() : nullptr;
    QCOMPARE(
        page.acceptNavigationRequest(frame, QNetworkRequest(url), QWebPage::NavigationType(type)),
        accepted);
    // Refused navigations are exactly the ones handed to the default browser.
    QCOMPARE(browser.opened, accepted ? QList<QUrl>() : QList<QUrl>{url});
}

TELORA_TEST_MAIN(TestNavigationPolicy)
#include "tst_navigationpolicy.moc"
