// One program per profile, as a viewer meets it: a second start on the same profile brings the
// running program's window to the front (and hands it the service it was given) and ends with
// 0, without writing anything of the profile; programs of other profiles run side by side, and
// a program that crashed does not keep the profile.
#include "ClientProcess.h"
#include "DemoServer.h"
#include "TestIsolation.h"

#include <QDirIterator>

namespace {

// Anchored at both ends, so only a window titled exactly "Telora Watch" matches; a window whose
// title merely contains those words does not.
const QString watchTitle = QStringLiteral("^Telora Watch$");

// Every file of a profile with its size and time of change.
QMap<QString, QString> profileFiles(const QString &profile)
{
    // Keyed by path with "size milliseconds" as the value, so two snapshots compare equal only if
    // no file was added, removed, resized or given a new change time; hidden and system files are
    // walked too.
    QMap<QString, QString> files;
    QDirIterator it(profile, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        files.insert(
            info.filePath(),
            QStringLiteral("%1 %2").arg(info.size()).arg(info.lastModified().toMSecsSinceEpoch()));
    }
    return files;
}

QString activeWindow()
{
    QProcess active;
    // On any failure, such as xdotool missing or not finishing within 5 seconds, the output is
    // empty and never equals a found window, so the callers' QTRY checks keep retrying until they
    // time out.
    active.start(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")});
    active.waitForFinished(5000);
    return QString::fromLatin1(active.readAllStandardOutput()).trimmed();
}

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void secondStartRaisesTheFirst_data();
    void secondStartRaisesTheFirst();
    void secondStartWhileTheFirstStarts();
    void profilesOfTheirOwnRunSideBySide();
    void crashedProgramLeavesTheProfile();

private:
    QString newProfile(const QString &name) const { return m_profiles.filePath(name); }
    void closeAndWaitForEnd(ClientProcess &client, const QString &window);

    // Each profile is a subdirectory of this one temporary directory, which QTemporaryDir removes
    // together with the test object; the pattern gives every run a directory of its own.
    QTemporaryDir m_profiles{QDir::tempPath() + QStringLiteral("/telora-single-XXXXXX")};
};

void TestSingleInstance::initTestCase()
{
    QVERIFY(m_profiles.isValid());
    QVERIFY(QFileInfo(ClientProcess::program()).isExecutable());
}

void TestSingleInstance::closeAndWaitForEnd(ClientProcess &client, const QString &window)
{
    QVERIFY(ClientProcess::closeThroughWindowManager(window));
    QVERIFY(client.waitForEnd());
    QCOMPARE(client.exitCode(), 0);
}

void TestSingleInstance::secondStartRaisesTheFirst_data()
{
    QTest::addColumn<bool>("service"); // the second start names another service
    QTest::newRow("no service") << false;
    QTest::newRow("--service") << true;
}

void TestSingleInstance::secondStartRaisesTheFirst()
{
    QFETCH(bool, service);

    DemoServer server;
    DemoServer other;
    QVERIFY(server.isRunning() && other.isRunning());
    // The data tag names the profile, so each row gets a new profile and nothing carries over from
    // the previous row.
    const QString profile = newProfile(QString::fromLatin1(QTest::currentDataTag()));
    ClientProcess first(profile, server.hostAndPort());
    QVERIFY(first.startClient());
    const QString window = first.waitForWindow(watchTitle);
    QVERIFY(!window.isEmpty());
    // The window is minimized, with --sync waiting until that has happened, and then focus must
    // leave it; focus coming back at the later check can then only come from the second start
    // raising it.
    QVERIFY(ClientProcess::xdotool(
        {QStringLiteral("windowminimize"), QStringLiteral("--sync"), window}));
    QTRY_VERIFY(activeWindow() != window);
    // Taken once the first program is up and before the second starts, so any later change comes
    // from the second start or from the first reacting to it.
    const QMap<QString, QString> filesBefore = profileFiles(profile);

    ClientProcess second(profile, server.hostAndPort());
    QVERIFY(second.startClient(service ? QStringList{"--service", other.hostAndPort()}
                                       : QStringList()));
    // The second program has to end by itself with 0 instead of opening a window of its own.
    QVERIFY(second.waitForEnd());
    QCOMPARE(second.exitCode(), 0);

    QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), window, 10000);
    QCOMPARE(first.state(), QProcess::Running);
    if (service) {
        // A /wdp request reaching the other server shows that the running program took over the
        // service handed to the second start; its watch window must still exist afterwards.
        QTRY_VERIFY_WITH_TIMEOUT(other.requestedPaths().contains(QStringLiteral("/wdp")), 10000);
        QVERIFY(!first.waitForWindow(watchTitle).isEmpty());
    } else {
        // The second start wrote nothing; the first one loaded nothing since.
        QCOMPARE(profileFiles(profile), filesBefore);
        QVERIFY(!other.requestedPaths().contains(QStringLiteral("/wdp")));
    }
    // The pattern is not anchored at the end, so it counts every window whose title starts with
    // Telora; exactly one means the second start opened none.
    QCOMPARE(first.windowsTitled(QStringLiteral("^Telora")).size(), 1);
    closeAndWaitForEnd(first, window);
    // Ended in order, it leaves the profile free.
    QVERIFY(!QFile::exists(profile + QStringLiteral("/data/Telora/instance.lock")));
}

// Started at once: whichever comes second waits until the other answers, and only one window
// opens.
void TestSingleInstance::secondStartWhileTheFirstStarts()
{
    DemoServer server;
    QVERIFY(server.isRunning());
    const QString profile = newProfile(QStringLiteral("together"));
    ClientProcess one(profile, server.hostAndPort());
    ClientProcess two(profile, server.hostAndPort());
    QVERIFY(one.startClient());
    QVERIFY(two.startClient());
    QTRY_VERIFY_WITH_TIMEOUT(
        one.state() == QProcess::NotRunning || two.state() == QProcess::NotRunning, 30000);
    // Whichever process ended first counts as the second start; the other must be the one that
    // keeps running and shows the window.
    ClientProcess &ended = one.state() == QProcess::NotRunning ? one : two;
    ClientProcess &running = &ended == &one ? two : one;
    // The ended one must have exited normally with 0, not crashed or ended with an error code.
    QCOMPARE(ended.exitStatus(), QProcess::NormalExit);
    QCOMPARE(ended.exitCode(), 0);
    const QString window = running.waitForWindow(watchTitle);
    QVERIFY(!window.isEmpty());
    QCOMPARE(running.state(), QProcess::Running);
    closeAndWaitForEnd(running, window);
}

void TestSingleInstance::profilesOfTheirOwnRunSideBySide()
{
    DemoServer server;
    QVERIFY(server.isRunning());
    ClientProcess one(newProfile(QStringLiteral("one")), server.hostAndPort());
    ClientProcess two(newProfile(QStringLiteral("two")), server.hostAndPort());
    QVERIFY(one.startClient());
    QVERIFY(two.startClient());
    const QString windowOne = one.waitForWindow(watchTitle);
    const QString windowTwo = two.waitForWindow(watchTitle);
    QVERIFY(!windowOne.isEmpty());
    QVERIFY(!windowTwo.isEmpty());
    closeAndWaitForEnd(one, windowOne);
    closeAndWaitForEnd(two, windowTwo);
}

void TestSingleInstance::crashedProgramLeavesTheProfile()
{
    DemoServer server;
    QVERIFY(server.isRunning());
    const QString profile = newProfile(QStringLiteral("crashed"));
    {
        ClientProcess crashing(profile, server.hostAndPort());
        QVERIFY(crashing.startClient());
        QVERIFY(!crashing.waitForWindow(watchTitle).isEmpty());
        // kill ends the process at once, with no orderly close as in closeAndWaitForEnd.
        crashing.kill();
        QVERIFY(crashing.waitForFinished(5000));
    }
    ClientProcess next(profile, server.hostAndPort());
    QVERIFY(next.startClient());
    const QString window = next.waitForWindow(watchTitle);
    QVERIFY(!window.isEmpty());
    // It answers later starts itself.
    ClientProcess later(profile, server.hostAndPort());
    QVERIFY(later.startClient());
    // The later start ends with 0, so the program started after the crash now answers for the
    // profile.
    QVERIFY(later.waitForEnd());
    QCOMPARE(later.exitCode(), 0);
    closeAndWaitForEnd(next, window);
}

TELORA_TEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
