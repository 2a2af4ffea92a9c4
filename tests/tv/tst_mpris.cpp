// The desktop's media controls over MPRIS 2: the real program playing live channels on the
// demo's player page, on a private session bus, watched and steered by a client of that bus
// as a desktop's media keys and "now playing" applet do.
#include "PrivateSessionBus.h"
#include "RealPlayerRun.h"
#include "TestIsolation.h"
#include "TvChannel.h"
#include "TvPage.h"
#include "TvScreen.h"
#include "WavTone.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>

namespace {

// The bus name the program must own; onBus(), property() and call() all address it.
const QString service = QStringLiteral("org.mpris.MediaPlayer2.telora");
const QString path = QStringLiteral("/org/mpris/MediaPlayer2");
const QString rootInterface = QStringLiteral("org.mpris.MediaPlayer2");
const QString playerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
// The name of the test's own connection to the private bus. property(), call() and onBus() look it
// up by this name, so they only work after initTestCase has connected it.
const QString busName = QStringLiteral("applet");
// The least number of pixels of a channel's colour that counts as its picture; fewer make areaOf
// empty, so verifyMovingPictureOf keeps looking.
constexpr int pictureMinimum = 4000;
// How long the controls keep showing a stopped video as it was, waiting for a zap's next one.
constexpr int stopHoldMs = 3000;

// xdotool types into the focused window, so the media keys reach the program only after its window
// was activated.
bool pressKey(const QString &key)
{
    return ClientProcess::xdotool({QStringLiteral("key"), key});
}

// One PropertiesChanged signal of the player, as "Name=value" texts.
QStringList describe(const QVariantMap &changed)
{
    // Each entry of the signal's changed map becomes one "Name=value" line, so the tests can
    // compare whole lists such as {"PlaybackStatus=Paused"}.
    QStringList lines;
    for (auto it = changed.cbegin(); it != changed.cend(); ++it) {
        QString value = it.value().toString();
        // Metadata arrives as a D-Bus map that toString() leaves empty, so it is unpacked and
        // shown by its title alone; a zap to demo2 appears as "Metadata=demo2".
        if (it.key() == QLatin1String("Metadata")) {
            QVariantMap metadata;
            it.value().value<QDBusArgument>() >> metadata;
            value = metadata.value(QStringLiteral("xesam:title")).toString();
        }
        lines.append(it.key() + QLatin1Char('=') + value);
    }
    return lines;
}

} // namespace

// Each test starts a fresh run of the real program, points its client at the private bus, and then
// compares what the bus reports with what the screen and the demo server saw.
class TestMpris : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void followsAndSteersPlayback();
    void anEmbedThatNeverPlaysChangesNothing();
    void channelUpAndDownAndMediaKeys();
    void withoutSessionBusNothingIsAttempted();

public slots:
    // This is a slot because the D-Bus connection in initTestCase calls it by its signature
    // through SLOT().
    void propertiesChanged(const QString &interface, const QVariantMap &changed,
                           const QStringList &invalidated);

private:
    QVariant property(const QString &interface, const QString &name) const;
    QString title() const;
    bool call(const QString &interface, const QString &method) const;
    bool onBus() const;
    void storePage(const QString &name, const QString &html) const;
    int pageVolumeReads(const TvPage &page) const;
    void verifyMovingPictureOf(const TvChannel &channel, QRect *moving = nullptr) const;
    QString startOnPlayerPage(TvPage &page);
    QString wavPath() const { return m_profile.filePath(QStringLiteral("audio.wav")); }

    // One private bus daemon serves all the tests; its address goes to each client before that
    // client starts.
    PrivateSessionBus m_bus;
    // Cleared before each step, so a comparison only sees the changes that step caused.
    QStringList m_changes; // every PropertiesChanged of the player, in order
    // Created in init and reset in cleanup, so each test has a program and demo server of its own.
    std::unique_ptr<RealPlayerRun> m_run;
    // One folder for all the tests; it holds the recorded audio.wav and serves as the client's
    // profile.
    QTemporaryDir m_profile;
};

void TestMpris::initTestCase()
{
    // The tests need ffmpeg on the PATH; a failure here stops the whole test case before the bus
    // starts.
    QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty());
    QVERIFY(m_bus.start());
    QDBusConnection bus = QDBusConnection::connectToBus(m_bus.address(), busName);
    QVERIFY(bus.isConnected());
    // An empty service matches the signal from any sender on the MPRIS path, whatever unique name
    // the program gets in each run.
    QVERIFY(bus.connect(QString(), path, QStringLiteral("org.freedesktop.DBus.Properties"),
                        QStringLiteral("PropertiesChanged"), this,
                        SLOT(propertiesChanged(QString, QVariantMap, QStringList))));
}

void TestMpris::cleanupTestCase()
{
    QDBusConnection::disconnectFromBus(busName);
}

void TestMpris::init()
{
    // A previous test's signals must not leak into this one's comparisons.
    m_changes.clear();
    // The run records its audio into the profile's WAV file.
    m_run = std::make_unique<RealPlayerRun>(m_profile.path(), wavPath());
    QVERIFY(m_run->isRunning());
}

void TestMpris::cleanup()
{
    m_run.reset();
}

void TestMpris::propertiesChanged(const QString &interface, const QVariantMap &changed,
                                  const QStringList &)
{
    // Root interface changes such as Fullscreen are left out, so m_changes holds only player
    // properties.
    if (interface == playerInterface)
        m_changes += describe(changed);
}

QVariant TestMpris::property(const QString &interface, const QString &name) const
{
    // A fresh proxy for each read over the named connection; Get asks the program for one
    // property's current value.
    QDBusInterface properties(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                              QDBusConnection(busName));
    const QDBusReply<QDBusVariant> reply = properties.call(QStringLiteral("Get"), interface, name);
    // When the program is not on the bus the reply is invalid and a null QVariant comes back,
    // reading as "", false or 0, so QTRY loops simply retry.
    return reply.isValid() ? reply.value().variant() : QVariant();
}

QString TestMpris::title() const
{
    QVariantMap metadata;
    // The same unpacking as describe(); a missing Metadata or title gives an empty string.
    property(playerInterface, QStringLiteral("Metadata")).value<QDBusArgument>() >> metadata;
    return metadata.value(QStringLiteral("xesam:title")).toString();
}

bool TestMpris::call(const QString &interface, const QString &method) const
{
    QDBusInterface player(service, path, interface, QDBusConnection(busName));
    // True only for a proper reply; an error reply or no reply at all gives false. A refused Next
    // still returns true.
    return player.call(method).type() == QDBusMessage::ReplyMessage;
}

bool TestMpris::onBus() const
{
    // Asks the bus daemon whether some connection owns the program's MPRIS name.
    return QDBusConnection(busName).interface()->isServiceRegistered(service);
}

void TestMpris::storePage(const QString &name, const QString &html) const
{
    // A failing QVERIFY here returns only from this helper; the calling test goes on.
    QVERIFY(m_run->server().storePage(name, html));
}

int TestMpris::pageVolumeReads(const TvPage &page) const
{
    // Counts the page's getVolume calls, so a test can wait for a fresh result before it reads
    // lastResult.
    return page.events(QStringLiteral("plugin-call:getVolume"));
}

// Starts the client on the private bus, its player page on demo1; its window, or empty.
QString TestMpris::startOnPlayerPage(TvPage &page)
{
    // The address has to be in the client's environment before startClient, or the program would
    // not use the private bus.
    m_run->client().setEnvironmentVariable(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                                           m_bus.address());
    // The page is scripted before the client starts, so the program's first load leads to the
    // player on demo1.
    page.openFromStartPage(QStringLiteral("demo1"));
    if (!m_run->client().startClient())
        return QString();
    // Empty when no window titled "Telora" shows up; every caller verifies that it is not empty.
    return m_run->client().waitForWindow(QStringLiteral("Telora"));
}

void TestMpris::verifyMovingPictureOf(const TvChannel &channel, QRect *moving) const
{
    QRect top;
    // The assignment inside the condition keeps the last area found in top, so it can be used once
    // the wait succeeds.
    QTRY_VERIFY_WITH_TIMEOUT(
        !(top = TvScreen::areaOf(TvScreen::grab(), channel.colour(), pictureMinimum)).isEmpty(),
        20000);
    // Motion is looked for in the same-sized rectangle just below the coloured area, not in the
    // area itself; a top of (100, 50, 200×80) gives a bottom of (100, 130, 200×80).
    const QRect bottom = top.translated(0, top.height());
    // After Stop and Play, or a pause, the last picture stays on screen until the stream sends
    // again: its new session and first key frame may take seconds on a loaded machine.
    QVERIFY2(TvScreen::waitUntil(true, bottom, 15000), "the picture stands still");
    // The caller may keep the rectangle to check later that a paused picture stands still in the
    // same place.
    if (moving)
        *moving = bottom;
}

void TestMpris::followsAndSteersPlayback()
{
    TvChannel red(Qt::red, 440);
    TvChannel blue(Qt::blue, 880);
    QVERIFY(red.start());
    QVERIFY(blue.start());
    TvPage page(m_run->server());
    // The scripted joins answer in order: demo1 on red at the start, demo2 on blue at the zap, and
    // blue again for the Play after Stop, which is why three joins are expected later.
    QVERIFY(page.scriptJoin(QStringLiteral("mpris-red"), red.streamUrl()));
    QVERIFY(page.scriptJoin(QStringLiteral("mpris-blue"), blue.streamUrl()));
    QVERIFY(page.scriptJoin(QStringLiteral("mpris-blue-again"), blue.streamUrl()));
    const QString window = startOnPlayerPage(page);
    QVERIFY(!window.isEmpty());

    // While the channel plays: who the player is, and what plays.
    verifyMovingPictureOf(red);
    // The program may register on the bus after its picture already shows, so this waits.
    QTRY_VERIFY_WITH_TIMEOUT(onBus(), 10000);
    QTRY_COMPARE(property(playerInterface, QStringLiteral("PlaybackStatus")).toString(),
                 QStringLiteral("Playing"));
    QCOMPARE(property(rootInterface, QStringLiteral("Identity")).toString(),
             QStringLiteral("Telora"));
    QCOMPARE(property(rootInterface, QStringLiteral("DesktopEntry")).toString(),
             QStringLiteral("example.telora.Telora"));
    QCOMPARE(property(rootInterface, QStringLiteral("CanRaise")).toBool(), true);
    QCOMPARE(title(), QStringLiteral("demo1"));
    QVariantMap metadata;
    property(playerInterface, QStringLiteral("Metadata")).value<QDBusArgument>() >> metadata;
    QCOMPARE(metadata.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path(),
             QStringLiteral("/example/telora/Telora/channel/_demo1"));
    // 1.0 is the full level; the page sees the same level as a percentage, so 0.4 here reads "40"
    // there.
    QCOMPARE(property(playerInterface, QStringLiteral("Volume")).toDouble(), 1.0);

    // The volume is the plug-in's, whoever sets it.
    QDBusInterface properties(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                              QDBusConnection(busName));
    // The reply to Set is not checked; the effect is judged by the PropertiesChanged signal and
    // the page's reading.
    properties.call(QStringLiteral("Set"), playerInterface, QStringLiteral("Volume"),
                    QVariant::fromValue(QDBusVariant(0.4)));
    QTRY_VERIFY(m_changes.contains(QStringLiteral("Volume=0.4")));
    QVERIFY(page.remote(QStringLiteral("playerCall('getVolume');")));
    QTRY_COMPARE_WITH_TIMEOUT(page.lastResult(QStringLiteral("plugin-call:getVolume")),
                              QStringLiteral("40"), 10000);
    QVERIFY(page.remote(QStringLiteral("playerCall('setVolume', [70]);")));
    // The other way round: the page sets 70, and the controls report 0.7 by signal and by
    // property.
    QTRY_VERIFY_WITH_TIMEOUT(m_changes.contains(QStringLiteral("Volume=0.7")), 10000);
    QCOMPARE(property(playerInterface, QStringLiteral("Volume")).toDouble(), 0.7);

    // Full screen from the controls goes through the plug-in, so the page hears of it too.
    QCOMPARE(property(rootInterface, QStringLiteral("CanSetFullscreen")).toBool(), true);
    QCOMPARE(property(rootInterface, QStringLiteral("Fullscreen")).toBool(), false);
    properties.call(QStringLiteral("Set"), rootInterface, QStringLiteral("Fullscreen"),
                    QVariant::fromValue(QDBusVariant(true)));
    QTRY_VERIFY_WITH_TIMEOUT(property(rootInterface, QStringLiteral("Fullscreen")).toBool(), 10000);
    // The page's own callbacks record the full-screen change, so it shows among the /player page's
    // events.
    QTRY_VERIFY(m_run->server()
                    .eventNames(QStringLiteral("/player"))
                    .contains(QStringLiteral("plugin:didEnterFullscreen")));
    properties.call(QStringLiteral("Set"), rootInterface, QStringLiteral("Fullscreen"),
                    QVariant::fromValue(QDBusVariant(false)));
    QTRY_VERIFY_WITH_TIMEOUT(!property(rootInterface, QStringLiteral("Fullscreen")).toBool(),
                             10000);
    QTRY_VERIFY(m_run->server()
                    .eventNames(QStringLiteral("/player"))
                    .contains(QStringLiteral("plugin:didExitFullscreen")));

    // A zap on the page: the new channel, and playing all along.
    m_changes.clear();
    QVERIFY(page.remote(QStringLiteral("document.getElementById('channel-demo2').click();")));
    verifyMovingPictureOf(blue);
    QTRY_VERIFY_WITH_TIMEOUT(m_changes.contains(QStringLiteral("Metadata=demo2")), 10000);
    // The wait is longer than the stop hold, so a Stopped sent late in the zap would already be in
    // m_changes.
    QTest::qWait(stopHoldMs);
    QVERIFY2(!m_changes.contains(QStringLiteral("PlaybackStatus=Stopped")),
             qPrintable(m_changes.join(QLatin1String(", "))));
    QCOMPARE(property(playerInterface, QStringLiteral("PlaybackStatus")).toString(),
             QStringLiteral("Playing"));
    QCOMPARE(title(), QStringLiteral("demo2"));

    // PlayPause pauses the picture; the page hears nothing, as after its own hidePlayer.
    const int startsBefore = page.events(QStringLiteral("plugin:didStartVideo"));
    const int stopsBefore = page.events(QStringLiteral("plugin:didStopVideo"));
    QRect moving;
    verifyMovingPictureOf(blue, &moving);
    m_changes.clear();
    QVERIFY(call(playerInterface, QStringLiteral("PlayPause")));
    // Exactly one change is expected: the status, with no Metadata or Volume beside it.
    QTRY_COMPARE(m_changes, QStringList{QStringLiteral("PlaybackStatus=Paused")});
    // moving is the rectangle that moved just before the pause; it has to keep still now.
    QVERIFY2(TvScreen::waitUntil(false, moving, 10000), "the paused picture moves");
    QCOMPARE(page.events(QStringLiteral("plugin:didStopVideo")), stopsBefore);

    // PlayPause again resumes it, and the page hears the video start as after its showPlayer.
    QVERIFY(call(playerInterface, QStringLiteral("PlayPause")));
    QTRY_VERIFY(m_changes.contains(QStringLiteral("PlaybackStatus=Playing")));
    verifyMovingPictureOf(blue);
    // Resuming adds exactly one didStartVideo, and none was added for the pause.
    QTRY_COMPARE_WITH_TIMEOUT(page.events(QStringLiteral("plugin:didStartVideo")), startsBefore + 1,
                              10000);

    // Stop ends the stream and its session as the page's stop does; Play asks for it again.
    m_changes.clear();
    QVERIFY(call(playerInterface, QStringLiteral("Stop")));
    QTRY_COMPARE_WITH_TIMEOUT(page.events(QStringLiteral("plugin:didStopVideo")), stopsBefore + 1,
                              10000);
    QTRY_COMPARE_WITH_TIMEOUT(m_changes, QStringList{QStringLiteral("PlaybackStatus=Stopped")},
                              10000);
    // By now two sessions were quit: the one left at the zap and the one Stop ends.
    QTRY_COMPARE_WITH_TIMEOUT(page.sessionLines(QStringLiteral("quit")).size(), 2, 10000);
    QVERIFY(call(playerInterface, QStringLiteral("Play")));
    // Play takes the third scripted join, and that join has to ask for demo2, the channel that was
    // playing, not demo1.
    QTRY_COMPARE_WITH_TIMEOUT(page.sessionLines(QStringLiteral("join")).size(), 3, 10000);
    QVERIFY(
        page.sessionLines(QStringLiteral("join")).last().contains(QStringLiteral("channel=demo2")));
    verifyMovingPictureOf(blue);
    QTRY_COMPARE(property(playerInterface, QStringLiteral("PlaybackStatus")).toString(),
                 QStringLiteral("Playing"));

    // Raise brings a minimized window back.
    QVERIFY(ClientProcess::xdotool(
        {QStringLiteral("windowminimize"), QStringLiteral("--sync"), window}));
    // A minimized window is missing from windowsTitled, so an empty list shows the minimize took
    // effect.
    QTRY_VERIFY_WITH_TIMEOUT(m_run->client().windowsTitled(QStringLiteral("Telora")).isEmpty(),
                             10000);
    QVERIFY(call(rootInterface, QStringLiteral("Raise")));
    QTRY_VERIFY_WITH_TIMEOUT(!m_run->client().windowsTitled(QStringLiteral("Telora")).isEmpty(),
                             10000);

    // The player leaves the bus with the page's last plug-in instance.
    QVERIFY(page.remote(QStringLiteral("document.getElementById('player-remove').click();")));
    // Removing the page's last player takes the program off the bus while it keeps running.
    QTRY_VERIFY_WITH_TIMEOUT(!onBus(), 10000);

    // Closing through the window manager has to end the program with exit code 0.
    QVERIFY(ClientProcess::closeThroughWindowManager(window));
    QVERIFY(m_run->client().waitForEnd());
    QCOMPARE(m_run->client().exitCode(), 0);
}

// A frame of the page embeds a player of its own that never plays (its session server does not
// answer): the controls stay with the channel that plays, and so does the volume.
void TestMpris::anEmbedThatNeverPlaysChangesNothing()
{
    TvChannel red(Qt::red, 440);
    QVERIFY(red.start());
    TvPage page(m_run->server());
    QVERIFY(page.scriptJoin(QStringLiteral("prize-red"), red.streamUrl()));
    // The embed points at port 1 on the local host, where its session server never answers. Its
    // callbacks send events with page=/prize, so the server files them under /prize, where
    // prizeEvents counts them.
    storePage(QStringLiteral("prize"),
              QStringLiteral("<html><body style='margin:0'>"
                             "<embed type='application/x-telora-player' width='160' height='120'"
                             " cname='FREE PRIZE' tserverhostandport='127.0.0.1:1' tid='t' uuid='u'"
                             " callbackname='ev'>"
                             "<script>var ev = {};"
                             "['didInitPlugin', 'didStartVideo', 'didStopVideo', 'didPlayerError']"
                             ".forEach(function (name) { ev[name] = function () {"
                             "  var r = new XMLHttpRequest();"
                             "  r.open('GET', '/__event?page=/prize&name=' + name, true); r.send();"
                             "}; });</script></body></html>"));
    const QString window = startOnPlayerPage(page);
    QVERIFY(!window.isEmpty());
    QRect moving;
    verifyMovingPictureOf(red, &moving);
    QTRY_VERIFY_WITH_TIMEOUT(onBus(), 10000);
    QTRY_COMPARE(property(playerInterface, QStringLiteral("PlaybackStatus")).toString(),
                 QStringLiteral("Playing"));

    m_changes.clear();
    // The frame loads the stored prize page from the demo server's /lab path.
    QVERIFY(page.remote(QStringLiteral("var frame = document.createElement('iframe');"
                                       "frame.src = '/lab/prize';"
                                       "document.body.appendChild(frame);")));
    auto prizeEvents = [this](const char *name) {
        return m_run->server().eventNames(QStringLiteral("/prize")).count(QLatin1String(name));
    };
    // The embed has to come up and then fail; the long timeouts leave room for its connection
    // attempt.
    QTRY_COMPARE_WITH_TIMEOUT(prizeEvents("didInitPlugin"), 1, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(prizeEvents("didPlayerError"), 1, 20000);
    QCOMPARE(prizeEvents("didStartVideo"), 0);
    QCOMPARE(property(playerInterface, QStringLiteral("PlaybackStatus")).toString(),
             QStringLiteral("Playing"));
    QCOMPARE(title(), QStringLiteral("demo1"));
    // The embed that never plays must cause no property change on the bus at all.
    QVERIFY2(m_changes.isEmpty(), qPrintable(m_changes.join(QLatin1String(", "))));

    // The volume is the level the player plays: 0 to 200 %, whatever the page asks for.
    QVERIFY(page.remote(QStringLiteral("playerCall('setVolume', [250]);")));
    // The page's 250 reads as 2.0, and -5 below as 0.0, so the controls show the level within 0 to
    // 200 %.
    QTRY_COMPARE_WITH_TIMEOUT(property(playerInterface, QStringLiteral("Volume")).toDouble(), 2.0,
                              10000);
    QVERIFY(page.remote(QStringLiteral("playerCall('setVolume', [-5]);")));
    QTRY_COMPARE_WITH_TIMEOUT(property(playerInterface, QStringLiteral("Volume")).toDouble(), 0.0,
                              10000);
    QVERIFY(page.remote(QStringLiteral("playerCall('setVolume', [70]);")));
    QTRY_COMPARE_WITH_TIMEOUT(property(playerInterface, QStringLiteral("Volume")).toDouble(), 0.7,
                              10000);
    // The count before the call, so the wait below ends at this script's own getVolume and not an
    // earlier one.
    int reads = pageVolumeReads(page);
    QVERIFY(page.remote(QStringLiteral("playerCall('setVolume', [1e308]);"
                                       "playerCall('getVolume');")));
    QTRY_COMPARE_WITH_TIMEOUT(pageVolumeReads(page), reads + 1, 10000);
    const double kept = page.lastResult(QStringLiteral("plugin-call:getVolume")).toDouble();
    // The page's answer is mapped as the player maps it, clamped to 0..200 then divided by 100; an
    // answer of 200 gives 2.0.
    const double played = qBound(0.0, kept, 200.0) / 100.0;
    QTRY_COMPARE_WITH_TIMEOUT(property(playerInterface, QStringLiteral("Volume")).toDouble(),
                              played, 10000);
    // A huge level from the controls is the loudest the player plays, and reaches the channel
    // that plays.
    QDBusInterface properties(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                              QDBusConnection(busName));
    // The huge value through the controls should report 2.0 and reach the page as "200".
    properties.call(QStringLiteral("Set"), playerInterface, QStringLiteral("Volume"),
                    QVariant::fromValue(QDBusVariant(1e308)));
    QTRY_COMPARE_WITH_TIMEOUT(property(playerInterface, QStringLiteral("Volume")).toDouble(), 2.0,
                              10000);
    reads = pageVolumeReads(page);
    QVERIFY(page.remote(QStringLiteral("playerCall('getVolume');")));
    QTRY_COMPARE_WITH_TIMEOUT(pageVolumeReads(page), reads + 1, 10000);
    QCOMPARE(page.lastResult(QStringLiteral("plugin-call:getVolume")), QStringLiteral("200"));

    // Pause and Stop reach the playing instance.
    m_changes.clear();
    QVERIFY(call(playerInterface, QStringLiteral("Pause")));
    QTRY_COMPARE(m_changes, QStringList{QStringLiteral("PlaybackStatus=Paused")});
    QVERIFY2(TvScreen::waitUntil(false, moving, 10000), "the paused picture moves");
    QVERIFY(call(playerInterface, QStringLiteral("Stop")));
    // This is the first stop in this test, so the count goes from 0 to 1.
    QTRY_COMPARE_WITH_TIMEOUT(page.events(QStringLiteral("plugin:didStopVideo")), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(
        property(playerInterface, QStringLiteral("PlaybackStatus")).toString(),
        QStringLiteral("Stopped"), 10000);
    // Stop leaves the playing channel's title in place.
    QCOMPARE(title(), QStringLiteral("demo1"));

    QVERIFY(ClientProcess::closeThroughWindowManager(window));
    QVERIFY(m_run->client().waitForEnd());
    QCOMPARE(m_run->client().exitCode(), 0);
}

// The demo page's channel list zaps on Next and Previous; the media keys in its window do
// what the controls do. A page without channel up and down keeps them refused.
void TestMpris::channelUpAndDownAndMediaKeys()
{
    TvChannel red(Qt::red, 440);
    TvChannel blue(Qt::blue, 880);
    QVERIFY(red.start());
    QVERIFY(blue.start());
    TvPage page(m_run->server());
    QVERIFY(page.scriptJoin(QStringLiteral("keys-red"), red.streamUrl()));
    QVERIFY(page.scriptJoin(QStringLiteral("keys-blue"), blue.streamUrl()));
    QVERIFY(page.scriptJoin(QStringLiteral("keys-red-again"), red.streamUrl()));
    const QString window = startOnPlayerPage(page);
    QVERIFY(!window.isEmpty());
    verifyMovingPictureOf(red);
    QTRY_VERIFY_WITH_TIMEOUT(onBus(), 10000);
    // The test waits for CanGoNext, as it may turn true only some time after the program is on the
    // bus.
    QTRY_VERIFY_WITH_TIMEOUT(property(playerInterface, QStringLiteral("CanGoNext")).toBool(),
                             10000);
    QCOMPARE(property(playerInterface, QStringLiteral("CanGoPrevious")).toBool(), true);

    // Next: the page's next channel, playing all along.
    m_changes.clear();
    QVERIFY(call(playerInterface, QStringLiteral("Next")));
    // Next takes the second scripted join, which leads to blue on demo2.
    verifyMovingPictureOf(blue);
    QTRY_COMPARE_WITH_TIMEOUT(title(), QStringLiteral("demo2"), 10000);
    QTest::qWait(stopHoldMs);
    QVERIFY2(!m_changes.contains(QStringLiteral("PlaybackStatus=Stopped")),
             qPrintable(m_changes.join(QLatin1String(", "))));

    // The media keys in the program's window.
    QVERIFY(ClientProcess::xdotool(
        {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window}));
    m_changes.clear();
    QVERIFY(pressKey(QStringLiteral("XF86AudioPause")));
    QTRY_COMPARE_WITH_TIMEOUT(m_changes, QStringList{QStringLiteral("PlaybackStatus=Paused")},
                              10000);
    QVERIFY(pressKey(QStringLiteral("XF86AudioPlay")));
    QTRY_VERIFY_WITH_TIMEOUT(m_changes.contains(QStringLiteral("PlaybackStatus=Playing")), 10000);
    verifyMovingPictureOf(blue);
    QVERIFY(pressKey(QStringLiteral("XF86AudioPrev")));
    // Prev takes the third scripted join, which leads back to red on demo1.
    QTRY_COMPARE_WITH_TIMEOUT(page.sessionLines(QStringLiteral("join")).size(), 3, 10000);
    verifyMovingPictureOf(red);
    QTRY_COMPARE_WITH_TIMEOUT(title(), QStringLiteral("demo1"), 10000);
    const int stopsBefore = page.events(QStringLiteral("plugin:didStopVideo"));
    QVERIFY(pressKey(QStringLiteral("XF86AudioStop")));
    QTRY_COMPARE_WITH_TIMEOUT(page.events(QStringLiteral("plugin:didStopVideo")), stopsBefore + 1,
                              10000);
    QTRY_COMPARE_WITH_TIMEOUT(
        property(playerInterface, QStringLiteral("PlaybackStatus")).toString(),
        QStringLiteral("Stopped"), 10000);

    // A page without channel up and down: refused as before, by the controls and the keys.
    QVERIFY(page.remote(QStringLiteral("window.playercontroller = undefined;")));
    QTRY_VERIFY_WITH_TIMEOUT(!property(playerInterface, QStringLiteral("CanGoNext")).toBool(),
                             10000);
    QCOMPARE(property(playerInterface, QStringLiteral("CanGoPrevious")).toBool(), false);
    // The refused Next still gets a reply; that nothing zapped is shown by the join count and the
    // title below.
    QVERIFY(call(playerInterface, QStringLiteral("Next")));
    QVERIFY(pressKey(QStringLiteral("XF86AudioNext")));
    QVERIFY(page.remote(QStringLiteral("playerCall('getVolume');")));
    // A round trip through the page before judging that Next and the key did nothing; it is this
    // test's first getVolume, so the count is 1.
    QTRY_COMPARE_WITH_TIMEOUT(pageVolumeReads(page), 1, 10000);
    QCOMPARE(page.sessionLines(QStringLiteral("join")).size(), 3);
    QCOMPARE(title(), QStringLiteral("demo1"));

    QVERIFY(ClientProcess::closeThroughWindowManager(window));
    QVERIFY(m_run->client().waitForEnd());
    QCOMPARE(m_run->client().exitCode(), 0);
}

void TestMpris::withoutSessionBusNothingIsAttempted()
{
    TvChannel red(Qt::red, 440);
    QVERIFY(red.start());
    TvPage page(m_run->server());
    QVERIFY(page.scriptJoin(QStringLiteral("no-bus"), red.streamUrl()));
    // Without a session bus address the client has no bus to try, which lets the check below
    // expect no attempt at all.
    QProcessEnvironment environment = m_run->client().processEnvironment();
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    // The runtime folder is the test's own profile, not the user's, so the client cannot reach a
    // bus through it.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_profile.path());
    m_run->client().setProcessEnvironment(environment);
    // Merging stderr into stdout lets readAll below see everything the client printed.
    m_run->client().setProcessChannelMode(QProcess::MergedChannels);
    page.openFromStartPage(QStringLiteral("demo1"));
    QVERIFY(m_run->client().startClient());
    const QString window = m_run->client().waitForWindow(QStringLiteral("Telora"));
    QVERIFY(!window.isEmpty());
    verifyMovingPictureOf(red);
    QVERIFY(page.remote(QStringLiteral("document.getElementById('player-stop').click();")));
    QTRY_COMPARE_WITH_TIMEOUT(page.events(QStringLiteral("plugin:didStopVideo")), 1, 10000);
    QVERIFY(ClientProcess::closeThroughWindowManager(window));
    QVERIFY(m_run->client().waitForEnd());
    QCOMPARE(m_run->client().exitCode(), 0);

    // The client's whole output must not mention the bus or MPRIS in any spelling or case.
    const QString output = QString::fromLocal8Bit(m_run->client().readAll());
    for (const char *word : {"dbus", "d-bus", "mpris", "session bus"})
        QVERIFY2(!output.contains(QLatin1String(word), Qt::CaseInsensitive), qPrintable(output));
    // Without a bus address, the program must not have registered on the private bus either.
    QVERIFY(!onBus());
}

TELORA_TEST_MAIN(TestMpris)
#include "tst_mpris.moc"
