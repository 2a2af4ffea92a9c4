// The real program in a Wayland session, as a desktop starts it there: a headless weston with
// XWayland, WAYLAND_DISPLAY and DISPLAY set, XDG_SESSION_TYPE=wayland, no platform chosen.
// The player page plays the player double's picture; the plug-in counts what it draws.
#include "ClientProcess.h"
#include "DemoServer.h"
#include "TestIsolation.h"
#include "WestonSession.h"

#include <QRegularExpression>

namespace {

// Runs the real program under a headless weston with XWayland, with the environment a Wayland
// desktop session would give it. Weston and the demo service start once for the whole test case.
// init gives each test function a reset service, a fresh profile directory and a new
// ClientProcess, and cleanup drops them again. prepareClient has to run before startClient,
// because it writes the session's variables into the client's environment and queues the redirect
// from "/wdp" to the player page. One test expects the picture to be drawn into an X window; the
// other forces the Wayland platform and expects an explanation on standard error.
const QString waylandSocket = QStringLiteral("wayland-telora-test");

// The pictures the plug-in has drawn so far, from its statistics file; -1 before the first.
int picturesDrawn(const QString &statsFile)
{
    QFile file(statsFile);
    // A missing file means the plug-in has not written its statistics yet, so callers polling for
    // a count keep waiting.
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpression shown(QStringLiteral("frames_shown (\\d+)"));
    const QRegularExpressionMatch match = shown.match(QString::fromLatin1(file.readAll()));
    // The first "frames_shown N" in the file decides; for example, "frames_shown 42" gives 42.
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

} // namespace

class TestWaylandSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void playsThroughXWayland();
    void anotherChosenPlatformIsExplained();

private:
    void prepareClient();

    WestonSession m_weston;
    QString m_xDisplay;
    std::unique_ptr<DemoServer> m_server;
    std::unique_ptr<QTemporaryDir> m_profile;
    std::unique_ptr<ClientProcess> m_client;
};

void TestWaylandSession::initTestCase()
{
    QVERIFY(m_weston.start({QStringLiteral("--backend=headless-backend.so")}, waylandSocket));
    m_xDisplay = m_weston.xDisplay();
    m_server = std::make_unique<DemoServer>();
    QVERIFY(m_server->isRunning());
}

void TestWaylandSession::init()
{
    m_server->reset();
    m_profile = std::make_unique<QTemporaryDir>();
    m_client = std::make_unique<ClientProcess>(m_profile->path(), m_server->hostAndPort());
}

void TestWaylandSession::cleanup()
{
    // The client goes first: its destructor kills a still-running program and waits for it before
    // the profile directory the program uses is removed.
    m_client.reset();
    m_profile.reset();
}

// The session's environment, the player double and the plug-in's statistics.
void TestWaylandSession::prepareClient()
{
    QProcessEnvironment environment = m_client->processEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_weston.runtimeDirectory());
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), waylandSocket);
    environment.insert(QStringLiteral("DISPLAY"), m_xDisplay);
    environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    // Without the inherited value, the program picks its platform itself, as it would when a
    // desktop starts it.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.insert(QStringLiteral("LD_LIBRARY_PATH"), QStringLiteral(PLAYERDOUBLE_DIR));
    environment.insert(QStringLiteral("PLAYERDOUBLE_COLOUR"), QStringLiteral("FF00FF"));
    environment.insert(QStringLiteral("PLAYERDOUBLE_BUFFERING"), QStringLiteral("1:50,0"));
    environment.insert(QStringLiteral("TELORA_PLUGIN_STATS"),
                       m_profile->filePath(QStringLiteral("stats")));
    environment.insert(QStringLiteral("TELORA_AUDIO_DEVICE"),
                       QStringLiteral("wav:") + m_profile->filePath(QStringLiteral("audio.wav")));
    environment.insert(QStringLiteral("LIBGL_ALWAYS_SOFTWARE"), QStringLiteral("1"));
    m_client->setProcessEnvironment(environment);
    // The queued script runs after the next load of "/wdp" and sends the page to "/player", where
    // the plug-in reports didStartVideo.
    m_server->onNextLoad(QStringLiteral("/wdp"), QStringLiteral("location.href = '/player';"));
}

void TestWaylandSession::playsThroughXWayland()
{
    prepareClient();
    QVERIFY(m_client->startClient());
    QTRY_VERIFY_WITH_TIMEOUT(m_server->eventNames(QStringLiteral("/player"))
                                 .contains(QStringLiteral("plugin:didStartVideo")),
                             30000);
    // The window is an X window on XWayland's display, and the view draws pictures into it.
    QProcess search;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_xDisplay);
    search.setProcessEnvironment(environment);
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--pid"),
                                             QString::number(m_client->processId()),
                                             QStringLiteral("--name"), QStringLiteral("Telora")});
    QVERIFY(search.waitForFinished(5000));
    // Output here means xdotool found a matching window on XWayland's display within five seconds.
    QVERIFY(!search.readAllStandardOutput().trimmed().isEmpty());
    const QString stats = m_profile->filePath(QStringLiteral("stats"));
    // This is polled for up to 15 seconds; -1 from a missing statistics file keeps it failing
    // until pictures are counted.
    QTRY_VERIFY_WITH_TIMEOUT(picturesDrawn(stats) > 10, 15000);
    QCOMPARE(m_client->state(), QProcess::Running);
}

void TestWaylandSession::anotherChosenPlatformIsExplained()
{
    prepareClient();
    m_client->setEnvironmentVariable(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    // The constructor forwards both channels, so standard error is separated here to make it
    // readable by the test.
    m_client->setProcessChannelMode(QProcess::SeparateChannels);
    QVERIFY(m_client->startClient());
    QByteArray errors;
    // Each read drains what has arrived so far, so output is collected across polls in case the
    // message comes in pieces.
    QTRY_VERIFY_WITH_TIMEOUT(
        (errors += m_client->readAllStandardError())
            .contains("Telora: the platform \"wayland\" was chosen; the player draws its picture "
                      "into X11 windows"),
        10000);
}

TELORA_TEST_MAIN(TestWaylandSession)
#include "tst_waylandsession.moc"
