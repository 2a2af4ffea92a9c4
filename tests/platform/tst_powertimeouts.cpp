/*
 * Checks the power timeouts: an X11 implementation that reaches DPMS only through injected get and
 * set function pointers, its real screen-saver timeout as xset reports it, and the replaceable
 * instance behind system(). The fake DPMS state is one global that the plain function pointers
 * write to. init resets it before each test function, so every test starts from a present
 * extension with all timeouts zero.
 */
#include "PowerTimeouts.h"
#include "TestIsolation.h"

#include <QProcess>
#include <QRegularExpression>
#include <QX11Info>

using platform::DpmsCalls;
using platform::PowerTimeout;
using platform::PowerTimeouts;

namespace {

// What the fake DPMS extension holds and how it was called.
struct FakeDpms
{
    // false makes fakeGet fail, as if the server had no DPMS extension.
    bool present = true;
    quint16 standby = 0;
    quint16 suspend = 0;
    quint16 off = 0;
    // Counts fakeSet calls, so a test can tell that a read or a refused write set nothing.
    int setCalls = 0;
    // The display each call received, showing the one given to makeX11PowerTimeouts is passed
    // through.
    void *lastDisplay = nullptr;
};

FakeDpms fake;

bool fakeGet(void *display, quint16 *standby, quint16 *suspend, quint16 *off)
{
    // Recorded before the presence check, so a failing get still shows which display it was asked
    // about.
    fake.lastDisplay = display;
    if (!fake.present)
        return false;
    *standby = fake.standby;
    *suspend = fake.suspend;
    *off = fake.off;
    return true;
}

// Overwrites all three values at once, so a test sees which ones the implementation carried over
// from its read.
void fakeSet(void *display, quint16 standby, quint16 suspend, quint16 off)
{
    fake.lastDisplay = display;
    fake.standby = standby;
    fake.suspend = suspend;
    fake.off = off;
    ++fake.setCalls;
}

DpmsCalls fakeCalls()
{
    DpmsCalls calls;
    calls.get = &fakeGet;
    calls.set = &fakeSet;
    return calls;
}

QString xsetQuery()
{
    QProcess xset;
    xset.start(QStringLiteral("xset"), {QStringLiteral("q")});
    // An empty string on timeout or failure makes the callers' contains checks fail rather than
    // hang.
    if (!xset.waitForFinished(10000) || xset.exitCode() != 0)
        return QString();
    return QString::fromLocal8Bit(xset.readAllStandardOutput());
}

// A stand-in that remembers what it was asked, to show that system() hands it out.
class RecordingTimeouts : public PowerTimeouts
{
public:
    // A fixed 42 for every timeout tells this object's answers from the real server's.
    quint32 read(PowerTimeout) override { return 42; }
    void write(PowerTimeout which, quint32 seconds) override
    {
        lastWhich = which;
        lastSeconds = seconds;
    }
    PowerTimeout lastWhich = PowerTimeout::LowPower;
    quint32 lastSeconds = 0;
};

} // namespace

class TestPowerTimeouts : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every test function and data row.
    void init() { fake = FakeDpms(); }

    void dpmsTimeoutsAreRead();
    void dpmsWrites_data();
    void dpmsWrites();
    void withoutDpmsExtensionReadsZeroAndWritesNothing();
    void screenSaverTimeoutIsTheServers();
    void withoutDisplayNothingHappens();
    void systemCanBeReplacedForTests();

private:
    // Any non-null pointer: the fake never looks at it.
    int m_fakeDisplay = 0;
};

void TestPowerTimeouts::dpmsTimeoutsAreRead()
{
    fake.standby = 600;
    fake.suspend = 900;
    fake.off = 1200;
    auto timeouts = platform::makeX11PowerTimeouts(&m_fakeDisplay, fakeCalls());
    // LowPower reads the standby value and PowerOff the off value; reading never calls set.
    QCOMPARE(timeouts->read(PowerTimeout::LowPower), 600u);
    QCOMPARE(timeouts->read(PowerTimeout::PowerOff), 1200u);
    QCOMPARE(fake.lastDisplay, static_cast<void *>(&m_fakeDisplay));
    QCOMPARE(fake.setCalls, 0);
}

void TestPowerTimeouts::dpmsWrites_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<quint32>("seconds");
    QTest::addColumn<quint16>("standby");
    QTest::addColumn<quint16>("suspend");
    QTest::addColumn<quint16>("off");

    const int lowPower = int(PowerTimeout::LowPower);
    const int powerOff = int(PowerTimeout::PowerOff);
    // Starting from standby 600, suspend 900, off 1200.
    QTest::newRow("low power zero") << lowPower << 0u << quint16(0) << quint16(0) << quint16(1200);
    QTest::newRow("low power restore")
        << lowPower << 300u << quint16(300) << quint16(300) << quint16(1200);
    QTest::newRow("power off zero") << powerOff << 0u << quint16(600) << quint16(900) << quint16(0);
    QTest::newRow("power off restore")
        << powerOff << 1800u << quint16(600) << quint16(900) << quint16(1800);
    QTest::newRow("beyond 16 bits")
        << powerOff << 100000u << quint16(600) << quint16(900) << quint16(65535);
}

void TestPowerTimeouts::dpmsWrites()
{
    QFETCH(int, which);
    QFETCH(quint32, seconds);
    QFETCH(quint16, standby);
    QFETCH(quint16, suspend);
    QFETCH(quint16, off);

    fake.standby = 600;
    fake.suspend = 900;
    fake.off = 1200;
    auto timeouts = platform::makeX11PowerTimeouts(&m_fakeDisplay, fakeCalls());
    timeouts->write(PowerTimeout(which), seconds);
    // One set call per write, carrying the other timeouts as read; the written timeout then reads
    // back as stored, clamped in the 100000 row.
    QCOMPARE(fake.setCalls, 1);
    QCOMPARE(fake.standby, standby);
    QCOMPARE(fake.suspend, suspend);
    QCOMPARE(fake.off, off);
    QCOMPARE(timeouts->read(PowerTimeout(which)),
             PowerTimeout(which) == PowerTimeout::LowPower ? quint32(standby) : quint32(off));
}

void TestPowerTimeouts::withoutDpmsExtensionReadsZeroAndWritesNothing()
{
    fake.present = false;
    fake.standby = 600;
    fake.off = 1200;
    auto timeouts = platform::makeX11PowerTimeouts(&m_fakeDisplay, fakeCalls());
    // Without the extension, reads give 0 and writes never reach set, leaving the fake's values as
    // they were.
    QCOMPARE(timeouts->read(PowerTimeout::LowPower), 0u);
    QCOMPARE(timeouts->read(PowerTimeout::PowerOff), 0u);
    timeouts->write(PowerTimeout::LowPower, 0);
    timeouts->write(PowerTimeout::PowerOff, 0);
    QCOMPARE(fake.setCalls, 0);
    QCOMPARE(fake.standby, quint16(600));
    QCOMPARE(fake.off, quint16(1200));
}

void TestPowerTimeouts::screenSaverTimeoutIsTheServers()
{
    QVERIFY(QX11Info::isPlatformX11());
    // The X server of the tests has no DPMS extension; the screen saver works all the same.
    PowerTimeouts &timeouts = PowerTimeouts::system();
    // The server's own value is kept and restored at the end, since the test changes a setting
    // other X clients see.
    const quint32 original = timeouts.read(PowerTimeout::ScreenSave);

    timeouts.write(PowerTimeout::ScreenSave, 0);
    QCOMPARE(timeouts.read(PowerTimeout::ScreenSave), 0u);
    QVERIFY(xsetQuery().contains(QRegularExpression(QStringLiteral("timeout:  0\\s"))));

    timeouts.write(PowerTimeout::ScreenSave, 600);
    QCOMPARE(timeouts.read(PowerTimeout::ScreenSave), 600u);
    QVERIFY(xsetQuery().contains(QStringLiteral("timeout:  600")));

    timeouts.write(PowerTimeout::ScreenSave, original);
    QCOMPARE(timeouts.read(PowerTimeout::ScreenSave), original);
    // The \s after the number keeps a small original such as 6 from matching the output for a
    // larger value like 60.
    QVERIFY(
        xsetQuery().contains(QRegularExpression(QStringLiteral("timeout:  %1\\s").arg(original))));
}

void TestPowerTimeouts::withoutDisplayNothingHappens()
{
    // A null display with default calls: every write is dropped and every read, screen saver
    // included, gives 0.
    auto timeouts = platform::makeX11PowerTimeouts(nullptr, DpmsCalls());
    for (PowerTimeout which :
         {PowerTimeout::LowPower, PowerTimeout::PowerOff, PowerTimeout::ScreenSave}) {
        timeouts->write(which, 600);
        QCOMPARE(timeouts->read(which), 0u);
    }
}

void TestPowerTimeouts::systemCanBeReplacedForTests()
{
    PowerTimeouts &real = PowerTimeouts::system();
    RecordingTimeouts recording;
    // overrideSystem makes system() hand out the given object until nullptr restores the real one;
    // here that happens before the local recording goes out of scope.
    PowerTimeouts::overrideSystem(&recording);
    QCOMPARE(&PowerTimeouts::system(), static_cast<PowerTimeouts *>(&recording));
    PowerTimeouts::system().write(PowerTimeout::PowerOff, 7);
    QCOMPARE(recording.lastWhich, PowerTimeout::PowerOff);
    QCOMPARE(recording.lastSeconds, 7u);
    QCOMPARE(PowerTimeouts::system().read(PowerTimeout::ScreenSave), 42u);
    PowerTimeouts::overrideSystem(nullptr);
    QCOMPARE(&PowerTimeouts::system(), &real);
}

TELORA_TEST_MAIN(TestPowerTimeouts)
#include "tst_powertimeouts.moc"
