// What a viewer finds after closing the client and starting it again: the real program,
// closed through the window manager, its settings read back from the file.
#include "ClientProcess.h"
#include "DemoServer.h"
#include "TestIsolation.h"

#include <QSettings>

#include <csignal>

namespace {

const QString mainTitle = QStringLiteral("^Telora Watch$");
const QString childTitle = QStringLiteral("^Telora Child Window$");

// The X server's screen-saver timeout in seconds, as `xset q` shows it.
int screenSaverTimeout()
{
    QProcess xset;
    xset.start(QStringLiteral("xset"), {QStringLiteral("q")});
    xset.waitForFinished(10000);
    const QRegularExpression timeout(QStringLiteral("timeout:\\s+(\\d+)"));
    return timeout.match(QString::fromLocal8Bit(xset.readAllStandardOutput())).captured(1).toInt();
}

QVariant storedValue(const ClientProcess &client, const QString &key)
{
    return QSettings(client.settingsFile(), QSettings::IniFormat).value(key);
}

} // namespace

class TestCloseAndRestart : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { m_server.reset(); }
    void mainWindowComesBackWhereItWasClosed();
    void secondaryWindowComesBackAtItsAutosavedGeometry();
    void endedBySignalAsWhenClosed_data();
    void endedBySignalAsWhenClosed();

private:
    QString newProfile(const char *name) const { return m_profiles.filePath(QLatin1String(name)); }

    DemoServer m_server;
    QTemporaryDir m_profiles{QDir::tempPath() + QStringLiteral("/telora-profiles-XXXXXX")};
};

void TestCloseAndRestart::initTestCase()
{
    QVERIFY(m_server.isRunning());
    QVERIFY(QFileInfo(ClientProcess::program()).isExecutable());
}

void TestCloseAndRestart::mainWindowComesBackWhereItWasClosed()
{
    const QString profile = newProfile("main");
    const QRect placed(150, 120, 700, 520);
    {
        ClientProcess client(profile, m_server.hostAndPort());
        // A setting changed in the last moment of a run counts as much as any other.
        m_server.onNextLoad(
            QStringLiteral("/wdp"),
            QStringLiteral("teloraWindow.setPlayerAttribute('autoResizes', 'false')"));
        QVERIFY(client.startClient());
        const QString window = client.waitForWindow(mainTitle);
        QVERIFY(!window.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(m_server.hooksRun(QStringLiteral("/wdp")), 1, 20000);
        QVERIFY(ClientProcess::placeWindow(window, placed));
        QTRY_COMPARE_WITH_TIMEOUT(ClientProcess::geometryOf(window), placed, 10000);
        QVERIFY(ClientProcess::closeThroughWindowManager(window));
        QVERIFY(client.waitForEnd());
        QCOMPARE(client.exitCode(), 0);

        QVERIFY(QFile::exists(client.settingsFile()));
        QVERIFY(!storedValue(client, QStringLiteral("main-geometry")).toByteArray().isEmpty());
        QCOMPARE(storedValue(client, QStringLiteral("AUTO_SIZE")).toString(),
                 QStringLiteral("false"));
    }
    {
        ClientProcess client(profile, m_server.hostAndPort());
        QVERIFY(client.startClient());
        const QString window = client.waitForWindow(mainTitle);
        QVERIFY(!window.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(ClientProcess::geometryOf(window), placed, 10000);
        QVERIFY(ClientProcess::closeThroughWindowManager(window));
        QVERIFY(client.waitForEnd());
    }
}

void TestCloseAndRestart::secondaryWindowComesBackAtItsAutosavedGeometry()
{
    const QString profile = newProfile("secondary");
    const QString openChild = QStringLiteral(
        "teloraWindow.openBrowserWindow('/windows/child?autosave=childGeometry', false)");
    const QRect placed(420, 300, 360, 280);
    {
        ClientProcess client(profile, m_server.hostAndPort());
        m_server.onNextLoad(QStringLiteral("/wdp"), openChild);
        QVERIFY(client.startClient());
        const QString window = client.waitForWindow(mainTitle);
        const QString child = client.waitForWindow(childTitle);
        QVERIFY(!window.isEmpty());
        QVERIFY(!child.isEmpty());
        // The page names its window when it has loaded.
        QTRY_VERIFY_WITH_TIMEOUT(m_server.eventNames(QStringLiteral("/windows/child"))
                                     .contains(QStringLiteral("call:setAutosaveName")),
                                 20000);
        QVERIFY(ClientProcess::placeWindow(child, placed));
        QTRY_COMPARE_WITH_TIMEOUT(ClientProcess::geometryOf(child), placed, 10000);
        // Closing the main window closes the secondary one, which saves its geometry.
        QVERIFY(ClientProcess::closeThroughWindowManager(window));
        QVERIFY(client.waitForEnd());
        QVERIFY(!storedValue(client, QStringLiteral("childGeometry")).toByteArray().isEmpty());
    }
    {
        ClientProcess client(profile, m_server.hostAndPort());
        m_server.onNextLoad(QStringLiteral("/wdp"), openChild);
        QVERIFY(client.startClient());
        const QString window = client.waitForWindow(mainTitle);
        const QString child = client.waitForWindow(childTitle);
        QVERIFY(!child.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(ClientProcess::geometryOf(child), placed, 10000);
        QVERIFY(ClientProcess::closeThroughWindowManager(window));
        QVERIFY(client.waitForEnd());
    }
}

void TestCloseAndRestart::endedBySignalAsWhenClosed_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

// Ended by the session, a terminal or a service manager while video plays, the client
// gives the desktop its screen saver back and keeps what it had to save.
void TestCloseAndRestart::endedBySignalAsWhenClosed()
{
    QFETCH(int, signalNumber);
    QVERIFY(QProcess::execute(QStringLiteral("xset"),
                              {QStringLiteral("s"), QStringLiteral("600")}) == 0);
    QCOMPARE(screenSaverTimeout(), 600);

    ClientProcess client(newProfile(QTest::currentDataTag()), m_server.hostAndPort());
    m_server.onNextLoad(QStringLiteral("/wdp"),
                        QStringLiteral("teloraWindow.setPlayerAttribute('autoResizes', 'false');"
                                       "teloraWindow.notifyEvent('DidStartVideo');"));
    QVERIFY(client.startClient());
    QVERIFY(!client.waitForWindow(mainTitle).isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(m_server.hooksRun(QStringLiteral("/wdp")), 1, 20000);
    QCOMPARE(screenSaverTimeout(), 0);

    QCOMPARE(::kill(pid_t(client.processId()), signalNumber), 0);
    QVERIFY(client.waitForEnd());
    QCOMPARE(client.exitCode(), 0);
    QCOMPARE(screenSaverTimeout(), 600);
    QVERIFY(!storedValue(client, QStringLiteral("main-geometry")).toByteArray().isEmpty());
    QCOMPARE(storedValue(client, QStringLiteral("AUTO_SIZE")).toString(), QStringLiteral("false"));
}

TELORA_TEST_MAIN(TestCloseAndRestart)
#include "tst_closeandrestart.moc"
