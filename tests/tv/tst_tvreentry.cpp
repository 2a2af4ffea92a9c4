// Pages as service pages are written: they call the player from their load handler and from
// inside its callbacks (stop and start again, remove the element, navigate away). The real
// program with the real player library and a live channel from ffmpeg; each case ends with the
// window closed through the window manager and a clean exit.
#include "RealPlayerRun.h"
#include "TestIsolation.h"
#include "TvChannel.h"
#include "TvPage.h"
#include "TvScreen.h"
#include "WavTone.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

// A colour area smaller than this many pixels is not taken as a picture; areaOf then comes back
// empty.
constexpr int pictureMinimum = 4000;

// A page (titled so that the window is found by its title before and after it loads) with one
// player element whose callbacks report to the service and then run what the
// case put into `on` (callback name -> function); `script` runs at the end of the page.
QString labPage(const QString &serviceHost, const QString &script)
{
    // Every listed callback reports its own name, except didBuffer. It then calls on[name] with
    // the callback's arguments, if the case assigned one in `script`. Callbacks not in the list
    // get no entry in ev.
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
               "var on = {}; var ev = {};"
               "['didInitPlugin', 'didStartBuffering', 'didBuffer', 'didFinishBuffering',"
               " 'didStartVideo', 'didSetVideoSize', 'didStopVideo', 'didPlayerError',"
               " 'didDoubleClick'].forEach(function (name) {"
               "  ev[name] = function () {"
               "    if (name !== 'didBuffer') report(name);"
               "    if (on[name]) on[name].apply(null, arguments);"
               "  };"
               "});"
               "function player() { return document.getElementById('player'); }"
               "%2"
               "</script></body></html>")
        .arg(serviceHost, script);
}

} // namespace

// Each case gets a new RealPlayerRun. m_window is set by openLabPage and used by
// closeAndExpectCleanExit, so a case must open its page before it closes.
class TestTvReentry : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void showPlayerInTheLoadHandlerPlays();
    void stopAndStartAgainInsideDidStartVideo();
    void stopHideAndRemoveInsideDidSetVideoSize();
    void navigateAwayInsideDidStartVideo();
    void twoPlayersKeepTheirOwnPictureAndSound();

private:
    void storePage(const QString &name, const QString &html) const;
    void scriptJoins(const TvChannel &channel, int count) const;
    void openLabPage(const QString &name);
    int labEvents(const QString &name) const;
    QStringList sessionLines(const QString &route) const;
    void verifyPictureOf(const TvChannel &channel) const;
    void closeAndExpectCleanExit();
    QString wavPath() const { return m_profile.filePath(QStringLiteral("audio.wav")); }

    std::unique_ptr<RealPlayerRun> m_run;
    QString m_window;
    QTemporaryDir m_profile;
};

void TestTvReentry::initTestCase()
{
    // This runs once before all cases, so a missing ffmpeg fails with this message instead of as a
    // channel that never starts.
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty(),
             "ffmpeg sends the channels (scripts/setup installs it)");
}

void TestTvReentry::init()
{
    m_run = std::make_unique<RealPlayerRun>(m_profile.path(), wavPath());
    QVERIFY(m_run->isRunning());
}

void TestTvReentry::cleanup()
{
    m_run.reset();
}

void TestTvReentry::storePage(const QString &name, const QString &html) const
{
    QVERIFY(m_run->server().storePage(name, html));
}

void TestTvReentry::scriptJoins(const TvChannel &channel, int count) const
{
    // All `count` joins use the one session id lab-session and this channel's stream. The count
    // must cover every join the page makes, e.g. 4 in the restart case.
    for (int i = 0; i < count; ++i)
        QVERIFY(
            TvPage(m_run->server()).scriptJoin(QStringLiteral("lab-session"), channel.streamUrl()));
}

void TestTvReentry::openLabPage(const QString &name)
{
    // The redirect is set before startClient, so the client's first load of /wdp is the one sent
    // on to /lab/<name>.
    m_run->server().onNextLoad(QStringLiteral("/wdp"),
                               QStringLiteral("location.href = '/lab/%1';").arg(name));
    QVERIFY(m_run->client().startClient());
    // If no window with that title is found, the result is empty and this case stops here.
    m_window = m_run->client().waitForWindow(QStringLiteral("Telora"));
    QVERIFY(!m_window.isEmpty());
}

int TestTvReentry::labEvents(const QString &name) const
{
    // Matches whole event names, so reports with values such as 'volume 80' must be compared with
    // the value included.
    return m_run->server().eventNames(QStringLiteral("/lab")).count(name);
}

QStringList TestTvReentry::sessionLines(const QString &route) const
{
    return TvPage(m_run->server()).sessionLines(route);
}

void TestTvReentry::verifyPictureOf(const TvChannel &channel) const
{
    // This checks only that the channel's colour covers enough pixels, for up to 20 seconds. It
    // does not check that the picture moves.
    QTRY_VERIFY_WITH_TIMEOUT(
        !TvScreen::areaOf(TvScreen::grab(), channel.colour(), pictureMinimum).isEmpty(), 20000);
}

void TestTvReentry::closeAndExpectCleanExit()
{
    QVERIFY(ClientProcess::closeThroughWindowManager(m_window));
    QVERIFY(m_run->client().waitForEnd());
    // The exit status is checked before the code, because an exit code means nothing after a
    // crash.
    QCOMPARE(m_run->client().exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_run->client().exitCode(), 0);
}

// The element's methods are there when the page's load handler runs.
void TestTvReentry::showPlayerInTheLoadHandlerPlays()
{
    TvChannel red(Qt::red, 440);
    QVERIFY(red.start());
    scriptJoins(red, 1);
    storePage(QStringLiteral("onload"),
              labPage(m_run->server().hostAndPort(),
                      QStringLiteral("window.onload = function () {"
                                     "  report('typeof ' + typeof player().showPlayer);"
                                     "  report('version ' + player().version);"
                                     "  player().showPlayer();"
                                     "  player().setVolume(80);"
                                     "  report('volume ' + player().getVolume());"
                                     "};")));
    openLabPage(QStringLiteral("onload"));
    // 'typeof function' shows that showPlayer was already a function when the load handler ran.
    QTRY_COMPARE_WITH_TIMEOUT(labEvents(QStringLiteral("typeof function")), 1, 20000);
    QCOMPARE(labEvents(QStringLiteral("version 1.0.0")), 1);
    // setVolume(80) must read back as 80 from getVolume within the same handler.
    QCOMPARE(labEvents(QStringLiteral("volume 80")), 1);
    verifyPictureOf(red);
    // Three percent of 440 is 13.2 Hz, so any recent frequency between about 427 and 453 Hz
    // passes.
    QTRY_VERIFY_WITH_TIMEOUT(qAbs(WavTone::recentFrequency(wavPath()) - 440) < 440 * 0.03, 15000);
    QCOMPARE(labEvents(QStringLiteral("didInitPlugin")), 1);
    closeAndExpectCleanExit();
}

void TestTvReentry::stopAndStartAgainInsideDidStartVideo()
{
    TvChannel red(Qt::red, 440);
    QVERIFY(red.start());
    // Four joins cover the first show plus the three restarts done inside didStartVideo.
    scriptJoins(red, 4);
    // On didStartVideo, starts becomes 1, 2 and 3, and each time ++starts < 4 holds, so the player
    // stops and starts again. At 4 the player is left playing. That gives 4 starts, 3 stops and 3
    // quits.
    storePage(QStringLiteral("restart"),
              labPage(m_run->server().hostAndPort(),
                      QStringLiteral("var starts = 0;"
                                     "on.didStartVideo = function () {"
                                     "  if (++starts < 4) {"
                                     "    player().stop(); player().start(); player().showPlayer();"
                                     "  }"
                                     "};"
                                     "window.onload = function () { player().showPlayer(); };")));
    openLabPage(QStringLiteral("restart"));
    QTRY_COMPARE_WITH_TIMEOUT(labEvents(QStringLiteral("didStartVideo")), 4, 60000);
    verifyPictureOf(red);
    QCOMPARE(sessionLines(QStringLiteral("join")).size(), 4);
    // The quits are waited for rather than compared at once, since a quit can arrive after the
    // next didStartVideo.
    QTRY_COMPARE_WITH_TIMEOUT(sessionLines(QStringLiteral("quit")).size(), 3, 10000);
    QCOMPARE(labEvents(QStringLiteral("didStopVideo")), 3);
    closeAndExpectCleanExit();
}

void TestTvReentry::stopHideAndRemoveInsideDidSetVideoSize()
{
    TvChannel red(Qt::red, 440);
    QVERIFY(red.start());
    scriptJoins(red, 1);
    // Once the video size is known, the element stops, hides and removes itself. 'alive', posted
    // 500 ms later, shows the page's scripts still run after the removal.
    storePage(QStringLiteral("remove"),
              labPage(m_run->server().hostAndPort(),
                      QStringLiteral("on.didSetVideoSize = function () {"
                                     "  var e = player();"
                                     "  e.stop(); e.hidePlayer(); e.parentNode.removeChild(e);"
                                     "  report('removed');"
                                     "  setTimeout(function () { report('alive'); }, 500);"
                                     "};"
                                     "window.onload = function () { player().showPlayer(); };")));
    openLabPage(QStringLiteral("remove"));
    QTRY_COMPARE_WITH_TIMEOUT(labEvents(QStringLiteral("removed")), 1, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(labEvents(QStringLiteral("alive")), 1, 10000);
    // The page's stop ended the session before the element went.
    QTRY_COMPARE_WITH_TIMEOUT(sessionLines(QStringLiteral("quit")).size(), 1, 10000);
    // The red picture must leave the screen within 10 seconds after the element is gone.
    QTRY_VERIFY_WITH_TIMEOUT(
        TvScreen::areaOf(TvScreen::grab(), red.colour(), pictureMinimum).isEmpty(), 10000);
    closeAndExpectCleanExit();
}

void TestTvReentry::navigateAwayInsideDidStartVideo()
{
    TvChannel red(Qt::red, 440);
    QVERIFY(red.start());
    scriptJoins(red, 1);
    // The page leaves inside didStartVideo without calling stop, so the element goes with the
    // page.
    storePage(QStringLiteral("leave"),
              labPage(m_run->server().hostAndPort(),
                      QStringLiteral("on.didStartVideo = function () {"
                                     "  location.href = '/lab/after';"
                                     "};"
                                     "window.onload = function () { player().showPlayer(); };")));
    storePage(QStringLiteral("after"),
              QStringLiteral("<html><body><p>elsewhere</p><script>"
                             "var r = new XMLHttpRequest();"
                             "r.open('GET', '/__event?page=/lab&name=arrived', true); r.send();"
                             "</script></body></html>"));
    openLabPage(QStringLiteral("leave"));
    QTRY_COMPARE_WITH_TIMEOUT(labEvents(QStringLiteral("arrived")), 1, 30000);
    // Only one start happened before the navigation.
    QCOMPARE(labEvents(QStringLiteral("didStartVideo")), 1);
    // After the navigation, no red area of picture size may remain.
    QTRY_VERIFY_WITH_TIMEOUT(
        TvScreen::areaOf(TvScreen::grab(), red.colour(), pictureMinimum).isEmpty(), 10000);
    closeAndExpectCleanExit();
}

// Two players on one page, each with its own stream and window: the left one shows the red
// channel and the right one the blue, and each records its own tone (the sound device of a
// player belongs to that player's window, whose id names its file).
void TestTvReentry::twoPlayersKeepTheirOwnPictureAndSound()
{
    TvChannel red(Qt::red, 440);
    TvChannel blue(Qt::blue, 1000);
    QVERIFY(red.start());
    QVERIFY(blue.start());
    scriptJoins(red, 1);
    scriptJoins(blue, 1);
    // %1 fills both the id and the cname, %2 the server's host and port, and %3 the name of the
    // callback object.
    const QString embed = QStringLiteral(
        "<embed id='%1' type='application/x-telora-player' width='320' height='240'"
        " cname='%1' tserverhostandport='%2' tid='demo-ticket' uuid='lab' callbackname='%3'>");
    // The right element is written into the page only when the left one reports video, so its join
    // follows the left one's. It therefore gets the second scripted join, which is blue.
    storePage(QStringLiteral("two"),
              QStringLiteral("<html><head><title>Telora lab</title></head><body style='margin:0'>"
                             "<div id='row' style='white-space:nowrap'>%1</div><script>"
                             "function report(name) {"
                             "  var r = new XMLHttpRequest();"
                             "  r.open('GET', '/__event?page=/lab&name=' + name, true); r.send();"
                             "}"
                             "function events(tag) { return { didStartVideo: function () {"
                             "  report(tag + '-video');"
                             // The second player joins once the first plays, so that the join
                             // replies come in a known order.
                             "  if (tag === 'left') {"
                             "    var holder = document.createElement('span');"
                             "    holder.style.marginLeft = '40px';"
                             "    holder.innerHTML = \"%2\";"
                             "    document.getElementById('row').appendChild(holder);"
                             "    document.getElementById('right').showPlayer();"
                             "  }"
                             "} }; }"
                             "var left = events('left'); var right = events('right');"
                             "window.onload = function () {"
                             " document.getElementById('left').showPlayer(); };"
                             "</script></body></html>")
                  .arg(embed.arg(QStringLiteral("left"), m_run->server().hostAndPort(),
                                 QStringLiteral("left")),
                       embed
                           .arg(QStringLiteral("right"), m_run->server().hostAndPort(),
                                QStringLiteral("right"))
                           .replace(QLatin1Char('\''), QLatin1String("\\'"))));
    // The client's sound device writes one file per player window, matching two-*.wav, in the
    // profile directory.
    const QString wavPattern = m_profile.filePath(QStringLiteral("two-%w.wav"));
    m_run->client().setEnvironmentVariable(QStringLiteral("TELORA_AUDIO_DEVICE"),
                                           QStringLiteral("wav:") + wavPattern);
    openLabPage(QStringLiteral("two"));
    // right-video can only come after left-video, since the right player is created in the left
    // player's callback.
    QTRY_COMPARE_WITH_TIMEOUT(labEvents(QStringLiteral("right-video")), 1, 30000);
    QCOMPARE(labEvents(QStringLiteral("left-video")), 1);

    QRect redArea;
    QRect blueArea;
    QTRY_VERIFY_WITH_TIMEOUT(
        !(redArea = TvScreen::areaOf(TvScreen::grab(), red.colour(), pictureMinimum)).isEmpty() &&
            !(blueArea = TvScreen::areaOf(TvScreen::grab(), blue.colour(), pictureMinimum))
                 .isEmpty(),
        20000);
    // The red area must end left of where the blue one begins, i.e. the left player shows red. The
    // message prints both positions.
    QVERIFY2(redArea.right() < blueArea.left(),
             qPrintable(QStringLiteral("red %1,%2 %3x%4, blue %5,%6")
                            .arg(redArea.x())
                            .arg(redArea.y())
                            .arg(redArea.width())
                            .arg(redArea.height())
                            .arg(blueArea.x())
                            .arg(blueArea.y())));

    // Each file's frequency is rounded to the nearest 10 Hz, e.g. 437.6 becomes 440 and 1003
    // becomes 1000. The list is sorted so that file order does not matter. Exactly two files must
    // match.
    const auto tones = [this] {
        QList<int> found;
        const QDir profile(m_profile.path());
        for (const QString &name : profile.entryList({QStringLiteral("two-*.wav")}, QDir::Files))
            found.append(qRound(WavTone::recentFrequency(profile.filePath(name)) / 10) * 10);
        std::sort(found.begin(), found.end());
        return found;
    };
    QTRY_COMPARE_WITH_TIMEOUT(tones(), (QList<int>{440, 1000}), 20000);
    closeAndExpectCleanExit();
    // m_profile lasts for the whole class, so the per-window wav files are deleted once the
    // program has closed.
    const QDir profile(m_profile.path());
    for (const QString &name : profile.entryList({QStringLiteral("two-*.wav")}, QDir::Files))
        QFile::remove(profile.filePath(name));
}

TELORA_TEST_MAIN(TestTvReentry)
#include "tst_tvreentry.moc"
