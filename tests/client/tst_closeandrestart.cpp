// What a viewer finds after closing the client and starting it again: the real program,
// closed through the window manager, its settings read back from the file.
#include "ClientProcess.h"
#include "DemoServer.h"
#include "FileMode.h"
#include "TestIsolation.h"

#include <QSettings>

#include <csignal>
#include <sys/stat.h>

namespace {

// The patterns are anchored at both ends, so only windows with exactly these titles match.
const QString mainTitle = QStringLiteral("^Telora Watch$");
const QString childTitle = QStringLiteral("^Telora Child Window$");

// The X server's screen-saver timeout in seconds, as `xset q` shows it.
int screenSaverTimeout()
{
    QProcess xset;
    xset.start(QStringLiteral("xset"), {QStringLiteral("q")});
    xset.waitForFinished(10000);
    const QRegularExpression timeout(QStringLiteral("timeout:\\s+(\\d+)"));
    // Reads the number after "timeout:" in xset's output; without a match, the empty capture reads
    // as 0.
    return timeout.match(QString::fromLocal8Bit(xset.readAllStandardOutput())).captured(1).toInt();
}

QVariant storedValue(const ClientProcess &client, const QString &key)
{
    // A fresh QSettings on the INI file each time, so it sees what the ended client wrote.
    return QSettings(client.settingsFile(), QSettings::IniFormat).value(key);
}

void makeWithMode(const QString &path, int mode, const QByteArray &contents = QByteArray())
{
    // A null byte array, the default, makes a folder; any other, even an empty one, makes a file
    // with those bytes.
    if (contents.isNull()) {
        QVERIFY(QDir().mkpath(path));
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(contents), qint64(contents.size()));
    }
    // chmod runs after creation, so the mode is exact whatever the umask made of it.
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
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
    void filesArePrivateAfterTheProgramEnds_data();
    void filesArePrivateAfterTheProgramEnds();

private:
    // One profile folder per name inside the temporary folder, which is removed with the test
    // object.
    QString newProfile(const char *name) const { return m_profiles.filePath(QLatin1String(name)); }

    DemoServer m_server;
    // The XXXXXX is replaced to give a unique folder name under the system temp folder.
    QTemporaryDir m_profiles{QDir::tempPath() + QStringLiteral("/telora-profiles-XXXXXX")};
};

void TestCloseAndRestart::initTestCase()
{
    // Checked once before all tests: the server must be running and the client program must be
    // executable.
    QVERIFY(m_server.isRunning());
    QVERIFY(QFileInfo(ClientProcess::program()).isExecutable());
}

void TestCloseAndRestart::mainWindowComesBackWhereItWasClosed()
{
    // Both runs below share this profile, so the second reads what the first saved.
    const QString profile = newProfile("main");
    const QRect placed(150, 120, 700, 520);
    {
        ClientProcess client(profile, m_server.hostAndPort());
        // A setting changed in the last moment of a run counts as much as any other.
        m_server.onNextLoad(
            QStringLiteral("/wdp"),
            QStringLiteral("teloraWindow.setPlayerAttribute('autoResizes', 'false')"));
        // The hook is registered before the client starts, so it is in place for the first load of
        // /wdp.
        QVERIFY(client.startClient());
        const QString window = client.waitForWindow(mainTitle);
        QVERIFY(!window.isEmpty());
        // Waits until the page has run the hook once, so the setting has changed before the window
        // is moved and closed.
        QTRY_COMPARE_WITH_TIMEOUT(m_server.hooksRun(QStringLiteral("/wdp")), 1, 20000);
        QVERIFY(ClientProcess::placeWindow(window, placed));
        // Placement goes through the window manager, so the geometry is polled for up to 10 s.
        QTRY_COMPARE_WITH_TIMEOUT(ClientProcess::geometryOf(window), placed, 10000);
        QVERIFY(ClientProcess::closeThroughWindowManager(window));
        QVERIFY(client.waitForEnd());
        // Exit code 0: closing through the window manager is a normal end.
        QCOMPARE(client.exitCode(), 0);

        QVERIFY(QFile::exists(client.settingsFile()));
        // Both the main window's geometry and the page's setting must be in the file.
        QVERIFY(!storedValue(client, QStringLiteral("main-geometry")).toByteArray().isEmpty());
        QCOMPARE(storedValue(client, QStringLiteral("AUTO_SIZE")).toString(),
                 QStringLiteral("false"));
    }
    {
        ClientProcess client(profile, m_server.hostAndPort());
        QVERIFY(client.startClient());
        const QString window = client.waitForWindow(mainTitle);
        QVERIFY(!window.isEmpty());
        // Without any placing, the restarted main window must come up at the rectangle it was
        // closed at.
        QTRY_COMPARE_WITH_TIMEOUT(ClientProcess::geometryOf(window), placed, 10000);
        QVERIFY(ClientProcess::closeThroughWindowManager(window));
        QVERIFY(client.waitForEnd());
    }
}

void TestCloseAndRestart::secondaryWindowComesBackAtItsAutosavedGeometry()
{
    const QString profile = newProfile("secondary");
    // The page asks for a child window whose autosave name is childGeometry, the settings key
    // checked after the run.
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
        // The child saved its geometry under the name from its URL.
        QVERIFY(!storedValue(client, QStringLiteral("childGeometry")).toByteArray().isEmpty());
    }
    {
        ClientProcess client(profile, m_server.hostAndPort());
        // Registered again so the second run also opens the child, which must come back where it
        // was placed.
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
    // Each signal is one row, and each row gets its own profile.
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

// Ended by the session, a terminal or a service manager while video plays, the client
// gives the desktop its screen saver back and keeps what it had to save.
void TestCloseAndRestart::endedBySignalAsWhenClosed()
{
    QFETCH(int, signalNumber);
    // A known timeout of 600 s is set first, so a restored value can be told apart from the 0 the
    // client sets.
    QVERIFY(QProcess::execute(QStringLiteral("xset"),
                              {QStringLiteral("s"), QStringLiteral("600")}) == 0);
    QCOMPARE(screenSaverTimeout(), 600);

    ClientProcess client(newProfile(QTest::currentDataTag()), m_server.hostAndPort());
    // After DidStartVideo the client switches the screen saver off, which the check for 0
    // confirms.
    m_server.onNextLoad(QStringLiteral("/wdp"),
                        QStringLiteral("teloraWindow.setPlayerAttribute('autoResizes', 'false');"
                                       "teloraWindow.notifyEvent('DidStartVideo');"));
    QVERIFY(client.startClient());
    QVERIFY(!client.waitForWindow(mainTitle).isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(m_server.hooksRun(QStringLiteral("/wdp")), 1, 20000);
    QCOMPARE(screenSaverTimeout(), 0);

    // Sent straight to the client's process rather than through its window.
    QCOMPARE(::kill(pid_t(client.processId()), signalNumber), 0);
    QVERIFY(client.waitForEnd());
    // The client must end as after a normal close: exit code 0, the 600 s timeout back and its
    // settings written.
    QCOMPARE(client.exitCode(), 0);
    QCOMPARE(screenSaverTimeout(), 600);
    QVERIFY(!storedValue(client, QStringLiteral("main-geometry")).toByteArray().isEmpty());
    QCOMPARE(storedValue(client, QStringLiteral("AUTO_SIZE")).toString(), QStringLiteral("false"));
}

void TestCloseAndRestart::filesArePrivateAfterTheProgramEnds_data()
{
    QTest::addColumn<bool>("openFromBefore");
    QTest::addColumn<bool>("pageStoresLogin");
    // Rows: a new profile with a login stored; files left open from before with nothing stored;
    // and both together.
    QTest::newRow("new profile, a login stored") << false << true;
    QTest::newRow("open from before, nothing stored") << true << false;
    QTest::newRow("open from before, a login stored") << true << true;
}

// Cookies, cache, settings and the last user hold the viewer's logins: after a run the folders
// are 0700 and the files 0600, also where an older client left them open to every local user.
void TestCloseAndRestart::filesArePrivateAfterTheProgramEnds()
{
    QFETCH(bool, openFromBefore);
    QFETCH(bool, pageStoresLogin);
    // What a usual umask makes of new files and folders.
    const mode_t umaskBefore = ::umask(022);
    const QString profile = newProfile(QTest::currentDataTag());
    const QString dataFolder = profile + QStringLiteral("/data/Telora");
    const QString cacheFolder = profile + QStringLiteral("/cache/Telora");
    const QString settingsFolder = profile + QStringLiteral("/config/Telora");
    const QString registryFolder = profile + QStringLiteral("/config/telora-registry");
    const QString cookieFile = dataFolder + QStringLiteral("/telora.cookies");
    const QString lastUserFile =
        registryFolder + QStringLiteral("/HKEY_CURRENT_USER/Software/Telora Inc./val1");
    ClientProcess client(profile, m_server.hostAndPort());
    if (openFromBefore) {
        // Folders and files are first made open to every user, with modes 0755 and 0644.
        for (const QString &folder : {dataFolder, cacheFolder, settingsFolder, registryFolder})
            makeWithMode(folder, 0755);
        // An empty cookie file: magic, version 1, no cookies.
        makeWithMode(cookieFile, 0644, QByteArray("\x00\x54\x77\x00\0\0\0\x01\0\0\0\0", 12));
        // AUTO_SIZE starts as true, so the check below proves that this run wrote false.
        makeWithMode(client.settingsFile(), 0644, QByteArray("[General]\nAUTO_SIZE=true\n"));
    }
    QString hook = QStringLiteral("teloraWindow.setPlayerAttribute('autoResizes', 'false');");
    // The cookie has an expiry, so it is kept in the cookie file; the last user goes to the
    // registry file.
    if (pageStoresLogin)
        hook += QStringLiteral("document.cookie = 'login=t0k3n; path=/; expires=' +"
                               "  new Date(Date.now() + 86400000).toUTCString();"
                               "teloraWindow.setPlayerAttribute('lastUser', 'viewer');");
    m_server.onNextLoad(QStringLiteral("/wdp"), hook);
    QVERIFY(client.startClient());
    const QString window = client.waitForWindow(mainTitle);
    QVERIFY(!window.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(m_server.hooksRun(QStringLiteral("/wdp")), 1, 20000);
    QVERIFY(ClientProcess::closeThroughWindowManager(window));
    QVERIFY(client.waitForEnd());
    ::umask(umaskBefore);
    QCOMPARE(client.exitCode(), 0);

    QCOMPARE(storedValue(client, QStringLiteral("AUTO_SIZE")).toString(), QStringLiteral("false"));
    if (pageStoresLogin) {
        QFile cookies(cookieFile);
        QVERIFY(cookies.open(QIODevice::ReadOnly));
        // The cookie file keeps the login the page wrote.
        QVERIFY(cookies.readAll().contains("login=t0k3n"));
        QVERIFY(QFileInfo(lastUserFile).isFile());
    }
    const struct
    {
        QString path;
        int mode;
    } expected[] = {{dataFolder, 0700},     {cacheFolder, 0700}, {settingsFolder, 0700},
                    {registryFolder, 0700}, {cookieFile, 0600},  {client.settingsFile(), 0600},
                    {lastUserFile, 0600}};
    for (const auto &entry : expected) {
        // The last user is only there when a page stored one.
        if (entry.path == lastUserFile && !pageStoresLogin)
            continue;
        // On failure, the message gives both modes in octal.
        QVERIFY2(fileModeOf(entry.path) == entry.mode,
                 qPrintable(QStringLiteral("%1 has mode %2, not %3")
                                .arg(entry.path, QString::number(fileModeOf(entry.path), 8),
                                     QString::number(entry.mode, 8))));
    }
}

TELORA_TEST_MAIN(TestCloseAndRestart)
#include "tst_closeandrestart.moc"
