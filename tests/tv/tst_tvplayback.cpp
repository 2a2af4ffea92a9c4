// Television as a viewer gets it: the real program on the demo's player page, the plug-in
// with the real player library beside it, and live channels that ffmpeg sends to loopback
// ports. The session server hands out those channels' addresses.
#include "RealPlayerRun.h"
#include "TestIsolation.h"
#include "TvChannel.h"
#include "TvPage.h"
#include "TvScreen.h"
#include "WavTone.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

// Tones within this share of their frequency count as the channel's.
constexpr double toneTolerance = 0.03;
// Fewer pixels of a channel's colour are no picture of it (its upper half is about 140x100
// on the page).
constexpr int pictureMinimum = 4000;

int screenSaverTimeout()
{
    QProcess xset;
    xset.start(QStringLiteral("xset"), {QStringLiteral("q")});
    xset.waitForFinished(10000);
    const QRegularExpression timeout(QStringLiteral("timeout:\\s+(\\d+)"));
    return timeout.match(QString::fromLocal8Bit(xset.readAllStandardOutput())).captured(1).toInt();
}

bool toneIs(const QString &wavPath, int hz)
{
    return qAbs(WavTone::recentFrequency(wavPath) - hz) <= hz * toneTolerance;
}

} // namespace

class TestTvPlayback : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void playsZapsAndStops();
    void brokenStreamsLeaveTheClientResponsive();

private:
    void scriptJoin(const QString &sessionId, const QString &streamUrl) const;
    void startOnPlayerPage();
    void remote(const QString &script) const;
    void pageAnswers() const;
    void verifyMovingPictureOf(const TvChannel &channel, QRect *moving = nullptr) const;
    void closeAndExpectCleanExit();
    int pageEvents(const QString &name) const;
    QStringList sessionLines(const QString &route) const;
    QString wavPath() const { return m_profile.filePath(QStringLiteral("audio.wav")); }

    std::unique_ptr<RealPlayerRun> m_run;
    QString m_window;
    QTemporaryDir m_profile;
};

void TestTvPlayback::initTestCase()
{
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty(),
             "ffmpeg sends the channels (scripts/setup installs it)");
    // A desktop with a screen saver that video playing must hold off.
    QCOMPARE(
        QProcess::execute(QStringLiteral("xset"), {QStringLiteral("s"), QStringLiteral("600")}), 0);
}

void TestTvPlayback::init()
{
    m_run = std::make_unique<RealPlayerRun>(m_profile.path(), wavPath());
    QVERIFY(m_run->isRunning());
}

void TestTvPlayback::cleanup()
{
    m_run.reset();
}

// The next join request gets this channel's address.
void TestTvPlayback::scriptJoin(const QString &sessionId, const QString &streamUrl) const
{
    QVERIFY(TvPage(m_run->server()).scriptJoin(sessionId, streamUrl));
}

// The viewer goes from the start page to the player page, which plays its first channel.
void TestTvPlayback::startOnPlayerPage()
{
    m_run->server().onNextLoad(QStringLiteral("/wdp"),
                               QStringLiteral("location.href = '/player?remote=1&cname=demo1';"));
    QVERIFY(m_run->client().startClient());
    m_window = m_run->client().waitForWindow(QStringLiteral("Telora"));
    QVERIFY(!m_window.isEmpty());
    // Zapping needs the channel list that the page asks the service for.
    QTRY_VERIFY_WITH_TIMEOUT(pageEvents(QStringLiteral("channels")) == 1, 20000);
}

// Runs a script in the player page, as the page's own buttons would.
void TestTvPlayback::remote(const QString &script) const
{
    QCOMPARE(m_run->server().get(QStringLiteral("/__hook?page=/player/remote&js=") +
                                 QUrl::toPercentEncoding(script)),
             QByteArray("queued\n"));
}

// A call of the page into the plug-in comes back: the program's GUI thread still runs.
void TestTvPlayback::pageAnswers() const
{
    const QString answered = QStringLiteral("plugin-call:getVolume");
    const int before = pageEvents(answered);
    remote(QStringLiteral("playerCall('getVolume');"));
    QTRY_COMPARE_WITH_TIMEOUT(pageEvents(answered), before + 1, 10000);
}

// The channel's picture is on the screen and its moving half changes from look to look.
void TestTvPlayback::verifyMovingPictureOf(const TvChannel &channel, QRect *moving) const
{
    QRect top;
    QTRY_VERIFY_WITH_TIMEOUT(
        !(top = TvScreen::areaOf(TvScreen::grab(), channel.colour(), pictureMinimum)).isEmpty(),
        20000);
    const QRect bottom = top.translated(0, top.height());
    const QImage first = TvScreen::grab();
    QTRY_VERIFY_WITH_TIMEOUT(TvScreen::changedPixels(first, TvScreen::grab(), bottom) >
                                 bottom.width() * bottom.height() / 50,
                             5000);
    if (moving)
        *moving = bottom;
}

void TestTvPlayback::closeAndExpectCleanExit()
{
    QVERIFY(ClientProcess::closeThroughWindowManager(m_window));
    QVERIFY(m_run->client().waitForEnd());
    QCOMPARE(m_run->client().exitCode(), 0);
}

int TestTvPlayback::pageEvents(const QString &name) const
{
    return m_run->server().eventNames(QStringLiteral("/player")).count(name);
}

QStringList TestTvPlayback::sessionLines(const QString &route) const
{
    return TvPage(m_run->server()).sessionLines(route);
}

void TestTvPlayback::playsZapsAndStops()
{
    TvChannel red(Qt::red, 440);
    TvChannel blue(Qt::blue, 1000);
    QVERIFY(red.start());
    QVERIFY(blue.start());
    scriptJoin(QStringLiteral("tv-red"), red.streamUrl());
    scriptJoin(QStringLiteral("tv-blue"), blue.streamUrl());
    startOnPlayerPage();

    verifyMovingPictureOf(red);
    QTRY_VERIFY_WITH_TIMEOUT(toneIs(wavPath(), red.toneHz()), 15000);
    // The page told the client that video plays: the screen saver is held off.
    QCOMPARE(pageEvents(QStringLiteral("plugin:didStartVideo")), 1);
    QTRY_COMPARE_WITH_TIMEOUT(screenSaverTimeout(), 0, 5000);

    remote(QStringLiteral("document.getElementById('channel-demo2').click();"));
    QTRY_COMPARE_WITH_TIMEOUT(sessionLines(QStringLiteral("join")).size(), 2, 10000);
    QVERIFY(sessionLines(QStringLiteral("join")).last().contains(QStringLiteral("channel=demo2")));
    verifyMovingPictureOf(blue);
    QVERIFY(TvScreen::areaOf(TvScreen::grab(), red.colour(), pictureMinimum).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(toneIs(wavPath(), blue.toneHz()), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(pageEvents(QStringLiteral("plugin:didStartVideo")), 2, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(screenSaverTimeout(), 0, 5000);

    remote(QStringLiteral("document.getElementById('player-stop').click();"));
    QTRY_COMPARE_WITH_TIMEOUT(pageEvents(QStringLiteral("plugin:didStopVideo")), 2, 10000);
    // The session of the channel watched last ends at the session server.
    QTRY_VERIFY_WITH_TIMEOUT(sessionLines(QStringLiteral("quit")).size() == 2, 10000);
    QVERIFY(sessionLines(QStringLiteral("quit"))
                .last()
                .contains(QStringLiteral("channel_session_id=tv-blue")));
    QTRY_COMPARE_WITH_TIMEOUT(screenSaverTimeout(), 600, 5000);

    closeAndExpectCleanExit();
}

void TestTvPlayback::brokenStreamsLeaveTheClientResponsive()
{
    TvChannel red(Qt::red, 440);
    QVERIFY(red.start());
    scriptJoin(QStringLiteral("tv-red"), red.streamUrl());
    // Nothing sends to this port.
    scriptJoin(QStringLiteral("tv-silent"),
               QStringLiteral("udp://@127.0.0.1:%1").arg(TvChannel::freePort()));
    startOnPlayerPage();
    QRect moving;
    verifyMovingPictureOf(red, &moving);

    // The stream breaks off: the picture stands still and the page still gets answers.
    red.kill();
    QVERIFY2(TvScreen::waitUntil(false, moving, 15000), "the picture still moves");
    pageAnswers();

    // Zapping to a channel with no stream: nothing plays, and nothing hangs.
    remote(QStringLiteral("document.getElementById('channel-demo3').click();"));
    QTRY_COMPARE_WITH_TIMEOUT(sessionLines(QStringLiteral("join")).size(), 2, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(pageEvents(QStringLiteral("plugin-call:start")), 1, 10000);
    pageAnswers();
    QCOMPARE(pageEvents(QStringLiteral("plugin:didStartVideo")), 1);

    closeAndExpectCleanExit();
}

TELORA_TEST_MAIN(TestTvPlayback)
#include "tst_tvplayback.moc"
