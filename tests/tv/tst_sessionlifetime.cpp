// Sessions end on the session server however a page leaves them: the real program plays a live
// channel and the page navigates away without stopping it, after a burst of starts and stops
// or without; the demo service then counts as many quits as joins, each for the session its
// join opened.
#include "RealPlayerRun.h"
#include "TestIsolation.h"
#include "TvChannel.h"
#include "TvPage.h"

namespace {

// A page with one player element that reports to the service; `script` runs at its end.
QString leavingPage(const QString &serviceHost, const QString &script)
{
    // The player's didStartVideo callback reports, then sends the page to /lab/after without
    // calling stop, so the page leaves right after its first picture. %1 is the service's host and
    // port and %2 the case's script, and both are filled by one arg call.
    return QStringLiteral(
               "<html><head><title>Telora lab</title></head><body style='margin:0'>"
               "<embed id='player' type='application/x-telora-player' width='320' height='240'"
               " cname='demo1' tserverhostandport='%1' tid='demo-ticket' uuid='lab'"
               " callbackname='ev'>"
               "<script>"
               "function report(name) {"
               "  var r = new XMLHttpRequest();"
               "  r.open('GET', '/__event?page=/lab&name=' + encodeURIComponent(name), true);"
               "  r.send();"
               "}"
               "function player() { return document.getElementById('player'); }"
               "var ev = { didStartVideo: function () {"
               "  report('didStartVideo');"
               "  location.href = '/lab/after';"
               "} };"
               "%2"
               "</script></body></html>")
        .arg(serviceHost, script);
}

} // namespace

// Each data row gets a new RealPlayerRun in init and loses it in cleanup. m_profile lives for the
// whole class, so every row's profile and audio file share one temporary directory.
class TestSessionLifetime : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void navigatingAwayQuitsTheSession_data();
    void navigatingAwayQuitsTheSession();

private:
    void storePage(const QString &name, const QString &html) const;
    int labEvents(const QString &name) const;
    QStringList sessionLines(const QString &route) const;
    QString wavPath() const { return m_profile.filePath(QStringLiteral("audio.wav")); }

    std::unique_ptr<RealPlayerRun> m_run;
    QTemporaryDir m_profile;
};

void TestSessionLifetime::initTestCase()
{
    // This check runs once before any row, so a missing ffmpeg fails here with its message rather
    // than as a channel that never starts.
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty(),
             "ffmpeg sends the channels (scripts/setup installs it)");
}

void TestSessionLifetime::init()
{
    // The run gets the shared profile directory and the path of the wav file that receives the
    // client's sound.
    m_run = std::make_unique<RealPlayerRun>(m_profile.path(), wavPath());
    QVERIFY(m_run->isRunning());
}

void TestSessionLifetime::cleanup()
{
    // Dropping the run here means the next row's init builds a new one. This runs even when a row
    // failed partway.
    m_run.reset();
}

void TestSessionLifetime::storePage(const QString &name, const QString &html) const
{
    // A failed QVERIFY returns only from this helper, not from the test. The failure is recorded,
    // but the calling test goes on.
    QVERIFY(m_run->server().storePage(name, html));
}

int TestSessionLifetime::labEvents(const QString &name) const
{
    // Counts exact matches among the events posted for page /lab. Both stored pages post under
    // /lab, so 'arrived' and 'didStartVideo' are counted from the same list.
    return m_run->server().eventNames(QStringLiteral("/lab")).count(name);
}

QStringList TestSessionLifetime::sessionLines(const QString &route) const
{
    // A TvPage is wrapped around the server for each call. It returns the session server's lines
    // for the route, such as "join" or "quit".
    return TvPage(m_run->server()).sessionLines(route);
}

void TestSessionLifetime::navigatingAwayQuitsTheSession_data()
{
    // This is the number of start/stop pairs the page runs before its final showPlayer. It also
    // sets how many joins are scripted.
    QTest::addColumn<int>("startsAndStops");
    QTest::newRow("plays, then the page goes") << 0;
    QTest::newRow("20 starts and stops, then the page goes") << 20;
}

void TestSessionLifetime::navigatingAwayQuitsTheSession()
{
    QFETCH(int, startsAndStops);
    TvChannel red(Qt::red, 440);
    QVERIFY(red.start());
    const int joins = 1 + startsAndStops; // the element's own join, then one per start
    // For the row with 20, joins is 21 and the scripted sessions are lab-session-0 to
    // lab-session-20. For the row with 0, there is only lab-session-0.
    for (int i = 0; i < joins; ++i) {
        // All joins are scripted before the client starts, each with its own session id and each
        // with the red channel's stream.
        QVERIFY(TvPage(m_run->server())
                    .scriptJoin(QStringLiteral("lab-session-%1").arg(i), red.streamUrl()));
    }
    // The load handler runs start() then stop() startsAndStops times and then calls showPlayer().
    // The check below expects only that last show to reach didStartVideo and so navigate away.
    storePage(QStringLiteral("leave"),
              leavingPage(m_run->server().hostAndPort(),
                          QStringLiteral("window.onload = function () {"
                                         "  for (var i = 0; i < %1; ++i) {"
                                         "    player().start(); player().stop();"
                                         "  }"
                                         "  player().showPlayer();"
                                         "};")
                              .arg(startsAndStops)));
    // The landing page posts 'arrived' once it loads. That is how the test knows the leaving page
    // is gone.
    storePage(QStringLiteral("after"),
              QStringLiteral("<html><head><title>Telora lab</title></head><body><script>"
                             "var r = new XMLHttpRequest();"
                             "r.open('GET', '/__event?page=/lab&name=arrived', true); r.send();"
                             "</script></body></html>"));
    // The start page's next load redirects to /lab/leave, so the client goes straight to the
    // leaving page.
    m_run->server().onNextLoad(QStringLiteral("/wdp"),
                               QStringLiteral("location.href = '/lab/leave';"));
    QVERIFY(m_run->client().startClient());
    // The window is kept for the close at the end. An empty value means no window with that title
    // appeared.
    const QString window = m_run->client().waitForWindow(QStringLiteral("Telora"));
    QVERIFY(!window.isEmpty());
    // The 60-second limit covers every scripted join being used before the picture and the
    // navigation.
    QTRY_COMPARE_WITH_TIMEOUT(labEvents(QStringLiteral("arrived")), 1, 60000);
    QCOMPARE(labEvents(QStringLiteral("didStartVideo")), 1);

    // Every session the joins opened is quit once, the last one as its page went.
    const QString join = QStringLiteral("join");
    const QString quit = QStringLiteral("quit");
    // The test waits on the quits first, because the last one comes as the page goes and can lag
    // behind 'arrived'. Joins are compared without waiting.
    QTRY_COMPARE_WITH_TIMEOUT(sessionLines(quit).size(), joins, 15000);
    QCOMPARE(sessionLines(join).size(), joins);
    QStringList quitSessions;
    // Each session id is the text after channel_session_id= up to the next space. For example,
    // "quit channel_session_id=lab-session-3 x" gives lab-session-3.
    for (const QString &line : sessionLines(quit))
        quitSessions.append(
            line.section(QStringLiteral("channel_session_id="), 1).section(' ', 0, 0));
    // Both lists are sorted the same lexical way, so lab-session-10 precedes lab-session-2 in
    // each. The compare ignores the order of the quits but still catches one session quit twice
    // and another never quit.
    quitSessions.sort();
    QStringList opened;
    for (int i = 0; i < joins; ++i)
        opened.append(QStringLiteral("lab-session-%1").arg(i));
    opened.sort();
    QCOMPARE(quitSessions, opened);

    // The program is closed through the window manager and must exit with code 0. The count after
    // exit shows that shutdown added no quit.
    QVERIFY(ClientProcess::closeThroughWindowManager(window));
    QVERIFY(m_run->client().waitForEnd());
    QCOMPARE(m_run->client().exitCode(), 0);
    // Nothing more was quit as the program ended.
    QCOMPARE(sessionLines(quit).size(), joins);
}

TELORA_TEST_MAIN(TestSessionLifetime)
#include "tst_sessionlifetime.moc"
