// The plug-in playing inside the real program: the demo's player page embeds it, the player
// double stands in for the player library, the demo server is the stream-session server.
#include "ClientProcess.h"
#include "DemoServer.h"
#include "TestIsolation.h"

#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QScreen>

namespace {

const QRgb videoColour = qRgb(0xFF, 0x00, 0xFF);

bool closeTo(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) <= 8 && qAbs(qGreen(a) - qGreen(b)) <= 8 &&
           qAbs(qBlue(a) - qBlue(b)) <= 8;
}

// Where the video's colour is on the whole screen: its bounding box and its pixel count.
struct VideoOnScreen
{
    QRect box;
    int pixels = 0;
};

VideoOnScreen videoOnScreen()
{
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    VideoOnScreen found;
    for (int y = 0; y < screen.height(); y += 2) {
        for (int x = 0; x < screen.width(); x += 2) {
            if (closeTo(screen.pixel(x, y), videoColour)) {
                found.pixels += 4;
                found.box |= QRect(x, y, 2, 2);
            }
        }
    }
    return found;
}

int videoPixelsOnScreen()
{
    return videoOnScreen().pixels;
}

} // namespace

class TestPluginPlayback : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void pagePlaysStopsAndIsClosed();
    void navigatingAwayEndsThePlugin();
    void fullScreenAndBack();

private:
    void startOnPlayerPage();
    void remote(const QString &script) const;
    QStringList pluginEvents() const;
    QStringList sessionRoutes() const;

    DemoServer *m_server = nullptr;
    ClientProcess *m_client = nullptr;
    QString m_window;
    QTemporaryDir m_profile;
};

void TestPluginPlayback::init()
{
    m_server = new DemoServer;
    QVERIFY(m_server->isRunning());
    // Short refresh intervals, so that refreshes happen while the test watches.
    const QByteArray join = QUrl::toPercentEncoding(
        QStringLiteral("{\"authorized\":\"YES\",\"channel_session_id\":\"s1\","
                       "\"stream_url\":\"udp://@127.0.0.1:5004\",\"refresh_interval\":300}"));
    const QByteArray refresh = QUrl::toPercentEncoding(
        QStringLiteral("{\"authorized\":\"YES\",\"refresh_interval\":300}"));
    QCOMPARE(m_server->get(QStringLiteral("/__tserver?route=join&body=") + join),
             QByteArray("ok\n"));
    QCOMPARE(m_server->get(QStringLiteral("/__tserver?route=refresh&times=1000&body=") + refresh),
             QByteArray("ok\n"));
    QCOMPARE(m_server->get(
                 QStringLiteral("/__hook?page=/wdp&js=") +
                 QUrl::toPercentEncoding(QStringLiteral("location.href = '/player?remote=1';"))),
             QByteArray("queued\n"));

    m_client = new ClientProcess(m_profile.path(), m_server->hostAndPort());
    // The plug-in finds libplayer.so through its run path; the double's directory comes first.
    m_client->setEnvironmentVariable(QStringLiteral("LD_LIBRARY_PATH"),
                                     QStringLiteral(PLAYERDOUBLE_DIR));
    m_client->setEnvironmentVariable(QStringLiteral("PLAYERDOUBLE_COLOUR"),
                                     QStringLiteral("FF00FF"));
    m_client->setEnvironmentVariable(QStringLiteral("PLAYERDOUBLE_BUFFERING"),
                                     QStringLiteral("1:37.8,1:80,0"));
    m_client->setEnvironmentVariable(QStringLiteral("TELORA_AUDIO_DEVICE"),
                                     QStringLiteral("wav:") + m_profile.filePath("audio.wav"));
    m_client->setEnvironmentVariable(QStringLiteral("LIBGL_ALWAYS_SOFTWARE"), QStringLiteral("1"));
}

void TestPluginPlayback::cleanup()
{
    delete m_client;
    m_client = nullptr;
    delete m_server;
    m_server = nullptr;
}

void TestPluginPlayback::startOnPlayerPage()
{
    QVERIFY(m_client->startClient());
    m_window = m_client->waitForWindow(QStringLiteral("Telora"));
    QVERIFY(!m_window.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(pluginEvents().contains(QStringLiteral("plugin:didStartVideo")),
                             30000);
}

void TestPluginPlayback::remote(const QString &script) const
{
    QCOMPARE(m_server->get(QStringLiteral("/__hook?page=/player/remote&js=") +
                           QUrl::toPercentEncoding(script)),
             QByteArray("queued\n"));
}

QStringList TestPluginPlayback::pluginEvents() const
{
    QStringList events;
    for (const QString &name : m_server->eventNames(QStringLiteral("/player"))) {
        if (name.startsWith(QLatin1String("plugin:")))
            events.append(name);
    }
    return events;
}

QStringList TestPluginPlayback::sessionRoutes() const
{
    QStringList routes;
    const QJsonArray requests =
        QJsonDocument::fromJson(m_server->get(QStringLiteral("/__tserver/requests"))).array();
    for (const QJsonValue &request : requests) {
        const QString line = request.toObject().value(QStringLiteral("line")).toString();
        routes.append(line.section(QLatin1Char(' '), 1, 1).section(QLatin1Char('?'), 0, 0));
    }
    return routes;
}

void TestPluginPlayback::pagePlaysStopsAndIsClosed()
{
    startOnPlayerPage();
    QTRY_VERIFY_WITH_TIMEOUT(videoPixelsOnScreen() > 320 * 180 / 2, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(sessionRoutes().contains(QStringLiteral("/refresh")), 10000);

    remote(QStringLiteral("playerCall('stop');"));
    QTRY_VERIFY_WITH_TIMEOUT(pluginEvents().contains(QStringLiteral("plugin:didStopVideo")), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(sessionRoutes().contains(QStringLiteral("/quit")), 10000);

    const QStringList events = pluginEvents();
    const QStringList expected = {"plugin:didInitPlugin", "plugin:didStartBuffering",
                                  "plugin:didBuffer",     "plugin:didFinishBuffering",
                                  "plugin:didStartVideo", "plugin:didStopVideo"};
    int last = -1;
    for (const QString &name : expected) {
        const int at = events.indexOf(name);
        QVERIFY2(at > last, qPrintable(events.join(QLatin1Char(','))));
        last = at;
    }
    QCOMPARE(events.count(QStringLiteral("plugin:didInitPlugin")), 1);
    const QStringList routes = sessionRoutes();
    QCOMPARE(routes.first(), QStringLiteral("/join"));
    QVERIFY(routes.indexOf(QStringLiteral("/start")) < routes.indexOf(QStringLiteral("/refresh")));
    QCOMPARE(routes.last(), QStringLiteral("/quit"));

    QVERIFY(ClientProcess::closeThroughWindowManager(m_window));
    QVERIFY(m_client->waitForEnd());
    QCOMPARE(m_client->exitCode(), 0);
}

void TestPluginPlayback::navigatingAwayEndsThePlugin()
{
    startOnPlayerPage();
    QTRY_VERIFY_WITH_TIMEOUT(videoPixelsOnScreen() > 320 * 180 / 2, 10000);
    remote(QStringLiteral("location.href = '/windows';"));
    QTRY_VERIFY_WITH_TIMEOUT(
        m_server->eventNames(QStringLiteral("/windows")).contains(QStringLiteral("loaded")), 10000);
    // The video is gone with its instance, which ends without a page callback.
    QTRY_COMPARE_WITH_TIMEOUT(videoPixelsOnScreen(), 0, 10000);
    // The session ends with its instance: one quit, and no refreshes after it.
    QTRY_COMPARE_WITH_TIMEOUT(sessionRoutes().count(QStringLiteral("/quit")), 1, 10000);
    const int requestsAfterNavigation = sessionRoutes().size();
    QTest::qWait(1000); // refreshes would come every 300 ms if the session still ran
    QCOMPARE(sessionRoutes().size(), requestsAfterNavigation);
    QCOMPARE(sessionRoutes().last(), QStringLiteral("/quit"));
    QVERIFY(!pluginEvents().contains(QStringLiteral("plugin:didStopVideo")));

    QVERIFY(ClientProcess::closeThroughWindowManager(m_window));
    QVERIFY(m_client->waitForEnd());
    QCOMPARE(m_client->exitCode(), 0);
}

// The picture goes full screen on the screen of its element and back, by the page's calls,
// Escape and double-clicks; a zap in full screen keeps it there, and the window closes cleanly
// while full screen.
void TestPluginPlayback::fullScreenAndBack()
{
    const QSize screen = QGuiApplication::primaryScreen()->size();
    const auto fullScreenEvents = [this] {
        QStringList names;
        for (const QString &name : pluginEvents()) {
            if (name.contains(QLatin1String("Fullscreen")) ||
                name == QLatin1String("plugin:didDoubleClick"))
                names.append(name);
        }
        return names;
    };
    const auto coversTheScreen = [&screen] {
        // As wide or as high as the screen, in its middle, bars on the other sides.
        const VideoOnScreen video = videoOnScreen();
        const QPoint offCentre = video.box.center() - QRect(QPoint(0, 0), screen).center();
        return (video.box.width() >= screen.width() - 2 ||
                video.box.height() >= screen.height() - 2) &&
               offCentre.manhattanLength() <= 4;
    };
    const auto inItsElement = [&screen] {
        const VideoOnScreen video = videoOnScreen();
        return video.pixels > 0 && video.box.width() < screen.width() / 2;
    };
    const auto doubleClickAt = [](const QPoint &point) {
        return ClientProcess::xdotool(
            {QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
             QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
             QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")});
    };

    startOnPlayerPage();
    QTRY_VERIFY_WITH_TIMEOUT(inItsElement(), 10000);
    const QRect element = videoOnScreen().box;

    remote(QStringLiteral("playerCall('enterFullscreen');"));
    QTRY_VERIFY_WITH_TIMEOUT(coversTheScreen(), 10000);
    QTRY_COMPARE(fullScreenEvents(),
                 QStringList({"plugin:willEnterFullscreen", "plugin:didEnterFullscreen"}));

    // A zap: stop, another channel, start; the new stream shows full screen too.
    const int startsBefore = pluginEvents().count(QStringLiteral("plugin:didStartVideo"));
    remote(QStringLiteral("playerCall('stop'); playerCall('setCname', ['demo2']);"
                          " playerCall('start');"));
    QTRY_VERIFY_WITH_TIMEOUT(
        pluginEvents().count(QStringLiteral("plugin:didStartVideo")) > startsBefore, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(coversTheScreen(), 10000);

    // The page makes the element larger meanwhile: the picture stays full screen, and comes
    // back in the element at its new size.
    remote(QStringLiteral(
        "['player-area', 'player'].forEach(function (id) {"
        " var style = document.getElementById(id).style;"
        " style.width = '480px'; style.height = '270px'; });"
        "window.demo.note('resized:' + document.getElementById('player').offsetWidth);"));
    QTRY_VERIFY_WITH_TIMEOUT(
        m_server->eventNames(QStringLiteral("/player")).contains(QStringLiteral("resized:480")),
        10000);
    QTRY_VERIFY_WITH_TIMEOUT(coversTheScreen(), 10000);
    QVERIFY(ClientProcess::xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    QTRY_VERIFY_WITH_TIMEOUT(inItsElement(), 10000);
    // The element (400x225 before) grew by a fifth from its top left corner, the picture in
    // it too.
    const QPoint corner =
        element.topLeft() - QPoint((400 - element.width()) / 2, (225 - element.height()) / 2);
    const QRect grown(corner + (element.topLeft() - corner) * 6 / 5, element.size() * 6 / 5);
    // Within a pixel: a scaled picture's edge may blend into the bar.
    const auto nearGrown = [&grown] {
        const QRect box = videoOnScreen().box;
        return qAbs(box.left() - grown.left()) <= 1 && qAbs(box.top() - grown.top()) <= 1 &&
               qAbs(box.right() - grown.right()) <= 1 && qAbs(box.bottom() - grown.bottom()) <= 1;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(nearGrown(),
                              qPrintable(QStringLiteral("%1,%2 %3x%4")
                                             .arg(videoOnScreen().box.x())
                                             .arg(videoOnScreen().box.y())
                                             .arg(videoOnScreen().box.width())
                                             .arg(videoOnScreen().box.height())),
                              10000);
    QTRY_COMPARE(fullScreenEvents(),
                 QStringList({"plugin:willEnterFullscreen", "plugin:didEnterFullscreen",
                              "plugin:willExitFullscreen", "plugin:didExitFullscreen"}));

    // The demo page answers a double-click with full screen; one in full screen comes back.
    QVERIFY(doubleClickAt(element.center()));
    QTRY_VERIFY_WITH_TIMEOUT(coversTheScreen(), 10000);
    QVERIFY(doubleClickAt(QPoint(screen.width() / 2, screen.height() / 2)));
    QTRY_VERIFY_WITH_TIMEOUT(inItsElement(), 10000);
    QTRY_COMPARE(fullScreenEvents().mid(4),
                 QStringList({"plugin:didDoubleClick", "plugin:willEnterFullscreen",
                              "plugin:didEnterFullscreen", "plugin:didDoubleClick",
                              "plugin:willExitFullscreen", "plugin:didExitFullscreen"}));

    // Closing the window while full screen ends everything.
    remote(QStringLiteral("playerCall('enterFullscreen');"));
    QTRY_VERIFY_WITH_TIMEOUT(coversTheScreen(), 10000);
    QVERIFY(ClientProcess::closeThroughWindowManager(m_window));
    QVERIFY(m_client->waitForEnd());
    QCOMPARE(m_client->exitCode(), 0);
}

TELORA_TEST_MAIN(TestPluginPlayback)
#include "tst_pluginplayback.moc"
