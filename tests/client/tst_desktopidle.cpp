// The desktop's own idle service is held off exactly while video plays: the real client on
// a private session bus, with a stand-in for the service that records what it is asked.
#include "ClientProcess.h"
#include "DemoServer.h"
#include "PrivateSessionBus.h"
#include "TestIsolation.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

// Exported on the private bus under the ScreenSaver interface; each method call the client makes
// arrives at a slot below and is appended to calls in arrival order.
class ScreenSaverStandIn : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    // Restarts the cookies, so the first Inhibit after a reset returns 1, the value the checks on
    // "Inhibit 1" and "UnInhibit 1" depend on.
    void reset()
    {
        calls.clear();
        lastCookie = 0;
    }

    QStringList calls;

public slots:
    // Hands out increasing cookies and records each call as "Inhibit <cookie> <application>
    // (<reason>)".
    uint Inhibit(const QString &application, const QString &reason)
    {
        calls.append(
            QStringLiteral("Inhibit %1 %2 (%3)").arg(++lastCookie).arg(application, reason));
        return lastCookie;
    }
    // Records the cookie it is given without checking that it was handed out, so the test can see
    // which cookie the client released.
    void UnInhibit(uint cookie) { calls.append(QStringLiteral("UnInhibit %1").arg(cookie)); }

private:
    uint lastCookie = 0;
};

class TestDesktopIdle : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Runs before every test function and every data row, so hooks and events from an earlier run
    // never reach the next one.
    void init() { m_server.reset(); }
    void cleanupTestCase();
    void heldExactlyWhileVideoPlays_data();
    void heldExactlyWhileVideoPlays();
    void noServiceNoHarm();

private:
    DemoServer m_server;
    PrivateSessionBus m_bus;
    ScreenSaverStandIn m_standIn;
    QTemporaryDir m_profiles{QDir::tempPath() + QStringLiteral("/telora-idle-XXXXXX")};
};

void TestDesktopIdle::initTestCase()
{
    QVERIFY(m_server.isRunning());
    QVERIFY(m_bus.start());

    QDBusConnection bus =
        QDBusConnection::connectToBus(m_bus.address(), QStringLiteral("stand-in"));
    QVERIFY(bus.isConnected());
    QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
    QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &m_standIn,
                               QDBusConnection::ExportAllSlots));
}

void TestDesktopIdle::cleanupTestCase()
{
    QDBusConnection::disconnectFromBus(QStringLiteral("stand-in"));
}

void TestDesktopIdle::heldExactlyWhileVideoPlays_data()
{
    // The script runs 1500 ms after the video started; the window-closed row leaves it empty, so
    // closing the window is the only thing that can end the inhibition.
    QTest::addColumn<QString>("afterStart"); // script run once the video has started
    QTest::addColumn<bool>("closeWindow");
    QTest::newRow("video stops") << "teloraWindow.notifyEvent('DidStopVideo')" << false;
    QTest::newRow("another page loads") << "location.href = '/'" << false;
    QTest::newRow("window closed") << "" << true;
}

void TestDesktopIdle::heldExactlyWhileVideoPlays()
{
    QFETCH(QString, afterStart);
    QFETCH(bool, closeWindow);
    m_standIn.reset();

    ClientProcess client(m_profiles.filePath(QString::fromLatin1(QTest::currentDataTag())),
                         m_server.hostAndPort());
    client.setEnvironmentVariable(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus.address());
    // A second start keeps the one inhibition already held.
    m_server.onNextLoad(QStringLiteral("/wdp"),
                        QStringLiteral("teloraWindow.notifyEvent('DidStartVideo');"
                                       "teloraWindow.notifyEvent('DidStartVideo');"
                                       "setTimeout(function () { %1 }, 1500);")
                            .arg(afterStart));
    QVERIFY(client.startClient());
    const QString window = client.waitForWindow(QStringLiteral("^Telora Watch$"));
    QVERIFY(!window.isEmpty());
    // The hook having run once means both start events have been sent.
    QTRY_COMPARE_WITH_TIMEOUT(m_server.hooksRun(QStringLiteral("/wdp")), 1, 20000);
    // Exactly one Inhibit call, even though the page reports the start twice.
    QTRY_COMPARE(m_standIn.calls.size(), 1);
    QVERIFY2(m_standIn.calls.first().startsWith(QLatin1String("Inhibit 1 Telora")),
             qPrintable(m_standIn.calls.first()));

    if (closeWindow)
        QVERIFY(ClientProcess::closeThroughWindowManager(window));
    // The second call must release cookie 1, the cookie the first call returned; in the
    // window-closed row this happens only after the close.
    QTRY_COMPARE(m_standIn.calls, (QStringList{m_standIn.calls.first(), "UnInhibit 1"}));

    if (!closeWindow)
        QVERIFY(ClientProcess::closeThroughWindowManager(window));
    QTRY_COMPARE_WITH_TIMEOUT(client.state(), QProcess::NotRunning, 20000);
    QCOMPARE(client.exitStatus(), QProcess::NormalExit);
    // Still two calls after the program ended: a window closed after the release asks for nothing
    // more.
    QCOMPARE(m_standIn.calls.size(), 2);
}

// Without the service on the bus, video plays as before and the program ends normally.
void TestDesktopIdle::noServiceNoHarm()
{
    // The name matches the connection made in initTestCase, so Qt returns that same connection and
    // the service name it owns can be given up.
    QDBusConnection bus =
        QDBusConnection::connectToBus(m_bus.address(), QStringLiteral("stand-in"));
    QVERIFY(bus.unregisterService(QStringLiteral("org.freedesktop.ScreenSaver")));
    m_standIn.reset();

    ClientProcess client(m_profiles.filePath(QStringLiteral("no-service")), m_server.hostAndPort());
    client.setEnvironmentVariable(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus.address());
    // Merged channels, so readAll below sees both standard output and standard error.
    client.setProcessChannelMode(QProcess::MergedChannels);
    m_server.onNextLoad(
        QStringLiteral("/wdp"),
        QStringLiteral("teloraWindow.notifyEvent('DidStartVideo');"
                       "setTimeout(function () {"
                       "  teloraWindow.notifyEvent('DidStopVideo'); window.demo.note('stopped');"
                       "}, 300);"));
    QVERIFY(client.startClient());
    const QString window = client.waitForWindow(QStringLiteral("^Telora Watch$"));
    QVERIFY(!window.isEmpty());
    // The "stopped" note is sent only after the stop event, so once it arrives both events have
    // been sent while nobody owns the service name.
    QTRY_VERIFY(m_server.eventNames(QStringLiteral("/wdp")).contains(QStringLiteral("stopped")));
    QVERIFY(ClientProcess::closeThroughWindowManager(window));
    QTRY_COMPARE_WITH_TIMEOUT(client.state(), QProcess::NotRunning, 20000);
    QCOMPARE(client.exitStatus(), QProcess::NormalExit);
    const QString output = QString::fromLocal8Bit(client.readAll());
    QVERIFY2(!output.contains(QLatin1String("DBus"), Qt::CaseInsensitive), qPrintable(output));
    QVERIFY(m_standIn.calls.isEmpty());
}

TELORA_TEST_MAIN(TestDesktopIdle)
#include "tst_desktopidle.moc"
