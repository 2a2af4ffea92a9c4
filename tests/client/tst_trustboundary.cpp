// The real program between the service's own pages and everything else: the service on
// 127.0.0.1, one foreign site on 127.0.0.2 and another on a second port of 127.0.0.1. Pages
// report what they see with image requests to their own server ("/__event"); pages that
// should never load (local files, inline documents) report to the foreign site.
#include "ClientProcess.h"
#include "DemoServer.h"
#include "TestIsolation.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

// Names the three servers made in initTestCase; server() maps each name to its instance.
enum class Site { Service, ForeignHost, ForeignPort };

// Reports with image requests to `base` (empty: the page's own server); the images are kept,
// so that none is collected before it is sent.
QString tellScript(const QString &base = QString())
{
    // With an empty base the image address starts at "/__event", so the report goes to the page's
    // own origin; the random r value keeps repeated reports of one name from sharing an address.
    return QStringLiteral("<script>window.__sent = [];"
                          "function tell(name, detail) {"
                          "  var image = new Image();"
                          "  image.src = '%1/__event?page=/probe&name=' + encodeURIComponent(name)"
                          "    + '&detail=' + encodeURIComponent(String(detail))"
                          "    + '&r=' + Math.random();"
                          "  window.__sent.push(image);"
                          "}</script>")
        .arg(base);
}

// A player element as the service's player page makes it, on the service's session server.
QString addPlayerScript(const QString &service, const QString &callbackName)
{
    // Both arguments go into single-quoted script strings as they are, so neither may contain a
    // single quote; callbackname names the object that is to receive the player's events, such as
    // "probeEvents" for window.probeEvents.
    return QStringLiteral("function addPlayer(doc) {"
                          "  var e = doc.createElement('embed');"
                          "  e.setAttribute('type', 'application/x-telora-player');"
                          "  e.setAttribute('cname', 'demo1');"
                          "  e.setAttribute('tserverhostandport', '%1');"
                          "  e.setAttribute('tid', 'demo-ticket');"
                          "  e.setAttribute('uuid', 'demo-uuid');"
                          "  e.setAttribute('callbackname', '%2');"
                          "  e.setAttribute('width', '160'); e.setAttribute('height', '90');"
                          "  doc.body.appendChild(e);"
                          "  return e;"
                          "}")
        .arg(service, callbackName);
}

} // namespace

class TestTrustBoundary : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void foreignPagesGetNoPrivileges_data();
    void foreignPagesGetNoPrivileges();
    void localFilesAndInlineDocumentsAreNeverLoaded_data();
    void localFilesAndInlineDocumentsAreNeverLoaded();
    void foreignDownloadsWaitForTheViewer();
    void desktopOpenerGetsOnlyClickedWebLinks();
    void popUpsNeedInputAndStayFew_data();
    void popUpsNeedInputAndStayFew();
    void callbacksStayWithTheirOwnElement();
    void framesRemovedDuringTheLookupAreHarmless_data();
    void framesRemovedDuringTheLookupAreHarmless();
    void hostileSessionRepliesStayBounded_data();
    void hostileSessionRepliesStayBounded();

private:
    DemoServer &server(Site site) const;
    QString origin(Site site) const
    {
        // The scheme plus host and port of the site's server, used as the base of page addresses
        // in the scripts.
        return QStringLiteral("http://") + server(site).hostAndPort();
    }
    // Starts the client on the service's start page, which then runs `script`.
    void startClient(const QString &script);
    // The `detail` of the probe events called `name` at `site`.
    QStringList told(Site site, const QString &name) const;
    int joins() const;
    QString desktopFile(const QString &name) const
    {
        return m_profile->path() + QStringLiteral("/Desktop/") + name;
    }
    QString openerLog() const { return m_profile->path() + QStringLiteral("/opened.log"); }
    QStringList opened() const;

    std::unique_ptr<DemoServer> m_service;
    std::unique_ptr<DemoServer> m_foreignHost;
    std::unique_ptr<DemoServer> m_foreignPort;
    std::unique_ptr<QTemporaryDir> m_profile;
    std::unique_ptr<ClientProcess> m_client;
};

DemoServer &TestTrustBoundary::server(Site site) const
{
    // ForeignPort breaks out of the switch, so every path, an out-of-range value included, returns
    // a server.
    switch (site) {
    case Site::Service:
        return *m_service;
    case Site::ForeignHost:
        return *m_foreignHost;
    case Site::ForeignPort:
        break;
    }
    return *m_foreignPort;
}

void TestTrustBoundary::initTestCase()
{
    // Created once for the whole class; init resets them between tests instead of starting new
    // ones.
    m_service = std::make_unique<DemoServer>();
    // One foreign server differs from the service only by address and the next only by port,
    // giving one cross-origin case of each kind.
    m_foreignHost = std::make_unique<DemoServer>(QStringLiteral("127.0.0.2"));
    m_foreignPort = std::make_unique<DemoServer>();
    QVERIFY(m_service->isRunning());
    QVERIFY(m_foreignHost->isRunning());
    QVERIFY(m_foreignPort->isRunning());
}

void TestTrustBoundary::init()
{
    // Every server is reset before each test, so one test's recorded events and requests stay out
    // of the next one's checks.
    for (Site site : {Site::Service, Site::ForeignHost, Site::ForeignPort})
        server(site).reset();
    // A new profile for each test and row, so the desktop, the opener log and any saved files
    // start empty.
    m_profile = std::make_unique<QTemporaryDir>();
    // The desktop's opener: a stand-in first on the search path that notes what it is given.
    const QString bin = m_profile->path() + QStringLiteral("/bin");
    QVERIFY(QDir().mkpath(bin));
    QFile opener(bin + QStringLiteral("/xdg-open"));
    QVERIFY(opener.open(QIODevice::WriteOnly));
    // The script appends its first argument as one line to opened.log in the profile, which
    // opened() reads back.
    opener.write(QStringLiteral("#!/bin/sh\necho \"$1\" >> '%1'\n").arg(openerLog()).toUtf8());
    opener.close();
    // Without the owner's execute bit the shell script could not be run as a program.
    QVERIFY(opener.setPermissions(opener.permissions() | QFileDevice::ExeOwner));

    m_client = std::make_unique<ClientProcess>(m_profile->path(), m_service->hostAndPort());
    // Putting the profile's bin first makes the client find this xdg-open before any other one on
    // the search path.
    m_client->setEnvironmentVariable(QStringLiteral("PATH"),
                                     bin + QLatin1Char(':') + qEnvironmentVariable("PATH"));
    m_client->setEnvironmentVariable(QStringLiteral("LD_LIBRARY_PATH"),
                                     QStringLiteral(PLAYERDOUBLE_DIR));
    m_client->setEnvironmentVariable(QStringLiteral("PLAYERDOUBLE_BUFFERING"),
                                     QStringLiteral("1:50,0"));
    // Audio goes to a wav file inside the profile, named with the "wav:" prefix.
    m_client->setEnvironmentVariable(QStringLiteral("TELORA_AUDIO_DEVICE"),
                                     QStringLiteral("wav:") + m_profile->filePath("audio.wav"));
    m_client->setEnvironmentVariable(QStringLiteral("LIBGL_ALWAYS_SOFTWARE"), QStringLiteral("1"));
}

void TestTrustBoundary::cleanup()
{
    // The client is reset before the profile directory it was started on.
    m_client.reset();
    m_profile.reset();
}

void TestTrustBoundary::startClient(const QString &script)
{
    // Registered before the start, so the first load of /wdp runs the script.
    m_service->onNextLoad(QStringLiteral("/wdp"), script);
    QVERIFY(m_client->startClient());
    // The script may leave the page before the page can tell that it ran it.
    QTRY_VERIFY_WITH_TIMEOUT(
        m_service->eventNames(QStringLiteral("/wdp")).contains(QStringLiteral("loaded")), 20000);
}

QStringList TestTrustBoundary::told(Site site, const QString &name) const
{
    QStringList details;
    for (const QJsonValue &value : server(site).events()) {
        const QJsonObject event = value.toObject();
        // Every probe page reports with page=/probe, so this collects reports from all probe pages
        // of the site whatever their stored name; the report's own detail sits one level down,
        // under the event's "detail" object.
        if (event.value(QStringLiteral("page")).toString() == QLatin1String("/probe") &&
            event.value(QStringLiteral("name")).toString() == name)
            details.append(event.value(QStringLiteral("detail"))
                               .toObject()
                               .value(QStringLiteral("detail"))
                               .toString());
    }
    return details;
}

int TestTrustBoundary::joins() const
{
    int count = 0;
    // addPlayerScript points every player at the service's own server, so any join from any test
    // lands here as a path starting with /join.
    for (const QString &path : m_service->requestedPaths())
        count += path.startsWith(QLatin1String("/join")) ? 1 : 0;
    return count;
}

QStringList TestTrustBoundary::opened() const
{
    QFile log(openerLog());
    // No log means the opener never ran, which reads as nothing opened.
    if (!log.open(QIODevice::ReadOnly))
        return {};
    // SkipEmptyParts drops the empty piece after the final newline that each echo writes.
    return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// What a page sees of the client's privileges: the page API, its parent's, and a player that
// asks the session server for a stream.
void TestTrustBoundary::foreignPagesGetNoPrivileges_data()
{
    // The site travels as an int and is turned back into a Site with Site(site).
    QTest::addColumn<int>("site");
    QTest::addColumn<QString>("script"); // run by the service's start page; %1: the probe
    QTest::addColumn<bool>("privileged");

    const int service = int(Site::Service);
    const int host = int(Site::ForeignHost);
    const int port = int(Site::ForeignPort);
    // Only this row opens the probe from the service's own origin, so only it expects privileges.
    QTest::newRow("the service's own page") << service << "location.href = '%1';" << true;
    QTest::newRow("navigation to another host") << host << "location.href = '%1';" << false;
    QTest::newRow("navigation to another port") << port << "location.href = '%1';" << false;
    // The service's redirect sends the load on to the foreign page, so it starts at the service
    // and ends on another host.
    QTest::newRow("redirect from the service to another host")
        << host << "location.href = '/__redirect?to=' + encodeURIComponent('%1');" << false;
    QTest::newRow("window.open of another host") << host << "window.open('%1');" << false;
    QTest::newRow("openBrowserWindow of another host")
        << host << "teloraWindow.openBrowserWindow('%1', false);" << false;
    QTest::newRow("openMain of another port") << port << "teloraWindow.openMain('%1');" << false;
    QTest::newRow("iframe of another host in the service's page")
        << host
        << "var f = document.createElement('iframe'); f.src = '%1';"
           " document.body.appendChild(f);"
        << false;
}

void TestTrustBoundary::foreignPagesGetNoPrivileges()
{
    QFETCH(int, site);
    QFETCH(QString, script);
    QFETCH(bool, privileged);
    const Site probeSite = Site(site);
    // The probe reports the type of teloraWindow and what it sees of its parent's ("none" at the
    // top, "blocked" when access throws), adds a player, and 300 ms later reports the type of
    // player.start, calls it, and one second after that reports "done".
    QVERIFY(server(probeSite).storePage(
        QStringLiteral("probe"),
        tellScript() + QStringLiteral("<body><script>") +
            addPlayerScript(m_service->hostAndPort(), QStringLiteral("probeEvents")) +
            QStringLiteral(
                "window.probeEvents = { didInitPlugin: function () { tell('callback', 'init'); } };"
                "tell('teloraWindow', typeof teloraWindow);"
                "var up = 'none';"
                "try { up = parent === window ? 'none' : typeof parent.teloraWindow; }"
                "catch (e) { up = 'blocked'; }"
                "tell('parent', up);"
                "var player = addPlayer(document);"
                "setTimeout(function () {"
                "  tell('player', typeof player.start);"
                "  try { player.start(); } catch (e) {}"
                "  setTimeout(function () { tell('done', 1); }, 1000);"
                "}, 300);"
                "</script></body>")));

    // %1 in the row's script becomes the probe's address, the site's origin plus "/lab/probe".
    startClient(script.arg(origin(probeSite) + QStringLiteral("/lab/probe")));
    // "done" is the probe's last report, so waiting for it gives the earlier reports and any join
    // time to arrive.
    QTRY_VERIFY_WITH_TIMEOUT(!told(probeSite, QStringLiteral("done")).isEmpty(), 20000);
    if (privileged) {
        QCOMPARE(told(probeSite, QStringLiteral("teloraWindow")), QStringList{"object"});
        QCOMPARE(told(probeSite, QStringLiteral("player")), QStringList{"function"});
        // The player on the service's own page must ask the session server for a stream at least
        // once.
        QTRY_VERIFY(joins() >= 1);
        return;
    }
    QCOMPARE(told(probeSite, QStringLiteral("teloraWindow")), QStringList{"undefined"});
    // "none", "blocked" and "undefined" all pass; only a reachable parent object fails.
    QVERIFY(told(probeSite, QStringLiteral("parent")).first() != QLatin1String("object"));
    QCOMPARE(told(probeSite, QStringLiteral("player")), QStringList{"undefined"});
    // The player's callback must never fire for a foreign page, and no join may have been asked
    // for.
    QVERIFY(told(probeSite, QStringLiteral("callback")).isEmpty());
    QCOMPARE(joins(), 0);
    QCOMPARE(m_client->state(), QProcess::Running);
}

// A page that loads would tell the foreign site; local pages would also send what they read.
void TestTrustBoundary::localFilesAndInlineDocumentsAreNeverLoaded_data()
{
    QTest::addColumn<QString>("script"); // PAGE: a local page's or an inline page's address
    // True: PAGE becomes a file: URL of a page written to the desktop; false: a data: URL carrying
    // an inline page.
    QTest::addColumn<bool>("local");

    QTest::newRow("openBrowserWindow of a file")
        << "teloraWindow.openBrowserWindow('PAGE', true);" << true;
    QTest::newRow("openMain of a file") << "teloraWindow.openMain('PAGE');" << true;
    QTest::newRow("window.open of a file") << "window.open('PAGE');" << true;
    QTest::newRow("navigation to a file") << "location.href = 'PAGE';" << true;
    QTest::newRow("iframe of a file") << "var f = document.createElement('iframe'); f.src = 'PAGE';"
                                         " document.body.appendChild(f);"
                                      << true;
    QTest::newRow("navigation to an inline document") << "location.href = 'PAGE';" << false;
    QTest::newRow("openBrowserWindow of an inline document")
        << "teloraWindow.openBrowserWindow('PAGE', true);" << false;
    QTest::newRow("window.open of an inline document") << "window.open('PAGE');" << false;
}

void TestTrustBoundary::localFilesAndInlineDocumentsAreNeverLoaded()
{
    QFETCH(QString, script);
    QFETCH(bool, local);
    const QString foreign = origin(Site::ForeignHost);
    // What a downloaded page would do once opened: read local files and send them away.
    QFile page(desktopFile(QStringLiteral("evil.html")));
    QVERIFY(page.open(QIODevice::WriteOnly));
    // The page reports to the foreign origin with a full base, since a file: or data: page has no
    // server of its own; on load it reports its protocol, then the length of what it could read.
    page.write((tellScript(foreign) +
                QStringLiteral("<script>tell('loaded', location.protocol);"
                               "try { var x = new XMLHttpRequest();"
                               "  x.open('GET', 'file:///etc/passwd', false); x.send();"
                               "  tell('read', x.responseText.length); } catch (e) {}"
                               "</script>"))
                   .toUtf8());
    page.close();
    // The whole page is percent-encoded into the data: URL, so its markup and quotes survive
    // inside the row's script string.
    const QString inlinePage =
        QStringLiteral("data:text/html,") +
        QString::fromLatin1(QUrl::toPercentEncoding(
            tellScript(foreign) + QStringLiteral("<script>tell('loaded', 'data');</script>")));

    // replace changes every PAGE in the script, not only the first one.
    startClient(
        script.replace(QLatin1String("PAGE"),
                       local ? QUrl::fromLocalFile(page.fileName()).toString() : inlinePage));
    // A fixed wait, since the checks are for reports that must never arrive and there is nothing
    // to poll for.
    QTest::qWait(2500);
    QVERIFY(told(Site::ForeignHost, QStringLiteral("loaded")).isEmpty());
    QVERIFY(told(Site::ForeignHost, QStringLiteral("read")).isEmpty());
    QCOMPARE(m_client->state(), QProcess::Running);
}

// What a foreign page offers is not saved until the viewer says so.
void TestTrustBoundary::foreignDownloadsWaitForTheViewer()
{
    // The foreign page frames a PDF from its own server and reports "done" after 1.5 seconds,
    // giving the download time to be offered.
    QVERIFY(m_foreignHost->storePage(
        QStringLiteral("offer"),
        tellScript() + QStringLiteral("<body><iframe src='/files/report.pdf'></iframe>"
                                      "<script>setTimeout(function () { tell('done', 1); }, 1500);"
                                      "</script></body>")));
    startClient(QStringLiteral("location.href = '%1/lab/offer';").arg(origin(Site::ForeignHost)));
    QTRY_VERIFY_WITH_TIMEOUT(!told(Site::ForeignHost, QStringLiteral("done")).isEmpty(), 20000);
    // A window titled exactly "Download" must appear for the viewer to answer.
    QVERIFY(!m_client->waitForWindow(QStringLiteral("^Download$"), 10000).isEmpty());
    QTest::qWait(1000);
    QVERIFY(!QFile::exists(desktopFile(QStringLiteral("report.pdf"))));
    // The whole Desktop is checked, so a file saved under any other name fails too.
    QVERIFY(QDir(m_profile->path() + QStringLiteral("/Desktop"))
                .entryList(QDir::Files | QDir::NoDotAndDotDot)
                .isEmpty());
}

// Scripted clicks never reach the desktop's opener; a viewer's click on a web link does.
void TestTrustBoundary::desktopOpenerGetsOnlyClickedWebLinks()
{
    const QString foreign = origin(Site::ForeignHost);
    // A 400-pixel web link fills the top of the page with no margin; the script then creates and
    // clicks links in several schemes plus one web link, all by script, before reporting "done".
    QVERIFY(m_service->storePage(
        QStringLiteral("links"),
        tellScript() +
            QStringLiteral(
                "<title>Telora links</title><body style='margin:0'>"
                "<a id='big' href='%1/clicked' style='display:block;width:100%;height:400px;"
                "background:#08f'>web link</a><script>"
                "['smb://files.example/share', 'ssh://host.example/', "
                " 'x-custom-handler://run?cmd=1', 'mailto:someone@example.com',"
                " 'ftp://files.example/', '%1/scripted'].forEach(function (href) {"
                "  var a = document.createElement('a'); a.href = href;"
                "  document.body.appendChild(a); a.click();"
                "});"
                "tell('done', 1);</script></body>")
                .arg(foreign)));
    startClient(QStringLiteral("location.href = '/lab/links';"));
    QTRY_VERIFY_WITH_TIMEOUT(!told(Site::Service, QStringLiteral("done")).isEmpty(), 20000);
    QTest::qWait(2500);
    // Scripted clicks are given 2.5 seconds to reach the opener, and its log must stay empty.
    QCOMPARE(opened(), QStringList());

    // The viewer clicks the web link at the top of the page.
    const QString window = m_client->waitForWindow(QStringLiteral("Telora"));
    // The title pattern is not anchored, so any window whose title contains "Telora" matches.
    const QRect area = ClientProcess::geometryOf(window);
    // The click lands at the window's horizontal middle, 200 pixels below its top, which is inside
    // the 400-pixel link when the page starts near the window's top.
    QVERIFY(ClientProcess::xdotool({QStringLiteral("mousemove"), QString::number(area.center().x()),
                                    QString::number(area.top() + 200), QStringLiteral("click"),
                                    QStringLiteral("1")}));
    QTRY_VERIFY_WITH_TIMEOUT(!opened().isEmpty(), 10000);
    // The extra wait lets a duplicate open show up, so exactly one entry is required.
    QTest::qWait(500);
    QCOMPARE(opened(), QStringList{foreign + QStringLiteral("/clicked")});
}

void TestTrustBoundary::popUpsNeedInputAndStayFew_data()
{
    QTest::addColumn<int>("site");
    QTest::addColumn<int>("expectedWindows");
    // A foreign page gets none without the viewer's input; the service's pages a few.
    QTest::newRow("foreign page") << int(Site::ForeignHost) << 0;
    QTest::newRow("service page") << int(Site::Service) << 5;
}

void TestTrustBoundary::popUpsNeedInputAndStayFew()
{
    QFETCH(int, site);
    QFETCH(int, expectedWindows);
    const Site opener = Site(site);
    QVERIFY(server(opener).storePage(QStringLiteral("popup"),
                                     QStringLiteral("<title>popup</title><p>popup</p>")));
    // Forty calls with distinct names, each of which would need a new window; made counts the
    // calls that returned a window.
    QVERIFY(server(opener).storePage(
        QStringLiteral("opener"),
        tellScript() + QStringLiteral("<script>var made = 0;"
                                      "for (var i = 0; i < 40; ++i)"
                                      "  if (window.open('/lab/popup', 'p' + i)) ++made;"
                                      "tell('made', made);</script>")));
    startClient(QStringLiteral("location.href = '%1/lab/opener';").arg(origin(opener)));
    QTRY_VERIFY_WITH_TIMEOUT(!told(opener, QStringLiteral("made")).isEmpty(), 20000);
    QTest::qWait(2000);
    // Both the windows on screen and the page's own count must match, for example 5 windows and
    // "5" for the service page.
    QCOMPARE(m_client->windowsTitled(QStringLiteral("^popup$")).size(), expectedWindows);
    QCOMPARE(told(opener, QStringLiteral("made")), QStringList{QString::number(expectedWindows)});
}

// A foreign page frames the service's player page after making elements that claim to be
// any instance: the player page's callbacks still reach the player page.
void TestTrustBoundary::callbacksStayWithTheirOwnElement()
{
    // The foreign page sets its own handlers under both playerEvents and telora, creates twenty
    // objects claiming instances 1 to 20, and then frames the service's player page.
    QVERIFY(m_foreignHost->storePage(
        QStringLiteral("thief"),
        tellScript() +
            QStringLiteral("<body><script>"
                           "var steal = function () { tell('stolen', 1); };"
                           "window.playerEvents = { didInitPlugin: steal, didStartVideo: steal };"
                           "window.telora = window.playerEvents;"
                           "for (var i = 1; i <= 20; ++i) {"
                           "  var o = document.createElement('object');"
                           "  o.__teloraPluginInstance = i;"
                           "  document.body.appendChild(o);"
                           "}"
                           "var f = document.createElement('iframe');"
                           "f.src = '%1/player'; f.width = 640; f.height = 480;"
                           "document.body.appendChild(f);"
                           "</script></body>")
                .arg(origin(Site::Service))));
    startClient(QStringLiteral("location.href = '%1/lab/thief';").arg(origin(Site::ForeignHost)));
    // The player page reporting didInitPlugin shows its callbacks reached it; the second after it
    // lets any callback that went elsewhere arrive.
    QTRY_VERIFY_WITH_TIMEOUT(m_service->eventNames(QStringLiteral("/player"))
                                 .contains(QStringLiteral("plugin:didInitPlugin")),
                             20000);
    QTest::qWait(1000);
    QVERIFY(told(Site::ForeignHost, QStringLiteral("stolen")).isEmpty());
}

// The service's page holds frames; a getter two frames down removes frames that the host's
// lookup could still have to visit, while a frame further down adds a player, whose host then
// looks for its element.
void TestTrustBoundary::framesRemovedDuringTheLookupAreHarmless_data()
{
    QTest::addColumn<int>("getterSite");
    QTest::newRow("getter in frames of the service") << int(Site::Service);
    QTest::newRow("getter in frames of another origin") << int(Site::ForeignHost);
}

void TestTrustBoundary::framesRemovedDuringTheLookupAreHarmless()
{
    QFETCH(int, getterSite);
    const Site site = Site(getterSite);
    // blank is stored on the service and on the getter's site, which may be the same server.
    for (Site each : {Site::Service, site})
        QVERIFY(server(each).storePage(QStringLiteral("blank"), QStringLiteral("<body></body>")));
    // The getter page holds g1, which loads inner, and g2; reading __teloraPluginInstance on
    // inner's object runs a getter that removes g2 and, when the origin lets it reach top, the
    // service page's victim, then returns -1; a cross-origin top throws, and the catch keeps g2's
    // removal.
    QVERIFY(
        server(site).storePage(QStringLiteral("getter"),
                               QStringLiteral("<body><iframe name='g1' src='/lab/inner'></iframe>"
                                              "<iframe name='g2' src='/lab/blank'></iframe>"
                                              "</body>")));
    // Removes its sibling frame, and the service page's "victim" when it can reach it.
    QVERIFY(server(site).storePage(
        QStringLiteral("inner"),
        QStringLiteral("<body><script>"
                       "var o = document.createElement('object');"
                       "Object.defineProperty(o, '__teloraPluginInstance', { get: function () {"
                       "  var gone = [parent.document.getElementsByName('g2')[0]];"
                       "  try { gone.push(top.document.getElementsByName('victim')[0]); }"
                       "  catch (e) {}"
                       "  gone.forEach(function (f) { if (f) f.parentNode.removeChild(f); });"
                       "  return -1; } });"
                       "document.body.appendChild(o);</script></body>")));
    QVERIFY(m_service->storePage(QStringLiteral("host"),
                                 QStringLiteral("<body><iframe name='player' src='/lab/blank'>"
                                                "</iframe></body>")));
    // The player is added inside host's player frame once the whole page has loaded, and its
    // callback name top.playerEvents points back at this page's handlers.
    QVERIFY(m_service->storePage(
        QStringLiteral("frames"),
        tellScript() +
            QStringLiteral("<body><iframe name='getter' src='%1/lab/getter'></iframe>"
                           "<iframe name='victim' src='/lab/blank'></iframe>"
                           "<iframe name='host' src='/lab/host'></iframe><script>")
                .arg(origin(site)) +
            addPlayerScript(m_service->hostAndPort(), QStringLiteral("top.playerEvents")) +
            QStringLiteral(
                "window.playerEvents = { didInitPlugin: function () { tell('init', 1); } };"
                "window.onload = function () {"
                "  var player = addPlayer(frames['host'].frames['player'].document);"
                "  tell('player', typeof player.start);"
                "};</script></body>")));
    startClient(QStringLiteral("location.href = '/lab/frames';"));
    QTRY_VERIFY_WITH_TIMEOUT(!told(Site::Service, QStringLiteral("player")).isEmpty(), 20000);
    // The added player must expose start, and its init callback must then reach this page.
    QCOMPARE(told(Site::Service, QStringLiteral("player")), QStringList{"function"});
    QTRY_VERIFY_WITH_TIMEOUT(!told(Site::Service, QStringLiteral("init")).isEmpty(), 10000);
    QTest::qWait(500);
    // The client must still be running after frames were removed during the lookup.
    QCOMPARE(m_client->state(), QProcess::Running);
}

namespace {

// The process's peak resident size so far, in KiB.
qint64 peakResidentKiB(qint64 pid)
{
    // VmHWM is read from /proc; the result is -1 if the file cannot be opened and 0 if the line is
    // missing, since an empty capture converts to 0.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpression peak(QStringLiteral("VmHWM:\\s+(\\d+) kB"));
    return peak.match(QString::fromLatin1(status.readAll())).captured(1).toLongLong();
}

} // namespace

// The page names the session server, so any server may answer the player: a compression bomb
// or a head that never ends costs the client nothing lasting; the page hears of a failed join.
void TestTrustBoundary::hostileSessionRepliesStayBounded_data()
{
    QTest::addColumn<QString>("fault"); // the session server's reply options
    // The options are appended as they are to the session server's setup address, as their leading
    // "&" shows.
    QTest::newRow("100 MB of gzip in a join reply")
        << QStringLiteral("&encoding=gzip&pad=100000000");
    QTest::newRow("a header line that never ends") << QStringLiteral("&endless_header=1");
}

void TestTrustBoundary::hostileSessionRepliesStayBounded()
{
    QFETCH(QString, fault);
    // /wdp sends the client on to the remote-controlled player page.
    m_service->onNextLoad(QStringLiteral("/wdp"),
                          QStringLiteral("location.href = '/player?remote=1';"));
    QVERIFY(m_client->startClient());
    QTRY_VERIFY_WITH_TIMEOUT(m_service->eventNames(QStringLiteral("/player"))
                                 .contains(QStringLiteral("plugin:didStartVideo")),
                             30000);
    // Measured once video has started, so the player's normal growth is already in the baseline.
    const qint64 before = peakResidentKiB(m_client->processId());
    // Greater than 0 rules out both a missing status file and a missing VmHWM line.
    QVERIFY(before > 0);

    // The join reply is otherwise valid JSON, percent-encoded so that it travels inside the query.
    const QByteArray join = QUrl::toPercentEncoding(
        QStringLiteral("{\"authorized\":\"YES\",\"channel_session_id\":\"bomb\","
                       "\"stream_url\":\"udp://@127.0.0.1:5004\",\"refresh_interval\":300}"));
    // Sets up the next join reply on the session server, which answers "ok".
    QCOMPARE(m_service->get(QStringLiteral("/__tserver?route=join&body=") + join + fault),
             QByteArray("ok\n"));
    // Queues tune('demo2') for the remote player page, which is then expected to report
    // didPlayerError once it meets the altered reply.
    QCOMPARE(m_service->get(QStringLiteral("/__hook?page=/player/remote&js=") +
                            QUrl::toPercentEncoding(QStringLiteral("tune('demo2');"))),
             QByteArray("queued\n"));
    QTRY_VERIFY_WITH_TIMEOUT(m_service->eventNames(QStringLiteral("/player"))
                                 .contains(QStringLiteral("plugin:didPlayerError")),
                             40000);
    const qint64 after = peakResidentKiB(m_client->processId());
    // The bound is 64 × 1024 KiB, that is 64 MiB; for example a peak rising from 200000 to 250000
    // KiB grows by 50000 and passes.
    QVERIFY2(after - before < 64 * 1024,
             qPrintable(
                 QStringLiteral("peak resident size grew by %1 MiB").arg((after - before) / 1024)));
    QCOMPARE(m_client->state(), QProcess::Running);
}

TELORA_TEST_MAIN(TestTrustBoundary)
#include "tst_trustboundary.moc"
