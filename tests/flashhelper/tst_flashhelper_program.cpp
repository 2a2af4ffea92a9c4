/*
 * Runs the built flashhelper program as a child process against pages served by DemoServer, and
 * checks its exit code, its merged output and what it leaves in its temporary folder. Each test
 * gives the child its own home and TMPDIR below m_runs through helperEnvironment, so runs never
 * see each other's files. runHelper waits for the whole run and packs the result into a HelperRun.
 * Tests that must act while the child is alive, such as closing its window with xdotool or sending
 * it a signal, drive QProcess themselves. entriesUnder lists what is left afterwards, and an empty
 * list means the helper removed everything it made.
 */
#include "DemoServer.h"
#include "TestIsolation.h"

#include <QDirIterator>
#include <QProcess>

#include <csignal>

namespace {

// One run of the flashhelper program with a home and temporary folder of its own.
struct HelperRun
{
    // The -1 and CrashExit defaults stay when runHelper times out, so a test's NormalExit
    // comparison fails instead of passing on stale values.
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QString output;
};

QString helperProgram()
{
    // TELORA_BIN_DIR must name the folder holding the built program; if it is unset the path is
    // "/flashhelper", which initTestCase rejects as not executable.
    return qEnvironmentVariable("TELORA_BIN_DIR") + QStringLiteral("/flashhelper");
}

QProcessEnvironment helperEnvironment(const QUrl &page, const QString &home, const QString &tempDir)
{
    // Starts from the test's own environment so PATH, the display and similar settings reach the
    // child; only the variables set below are replaced.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("FLASHHELPER_URL"), page.toString());
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("TMPDIR"), tempDir);
    // The XDG folders point inside the run's home so caches, data and settings land there and are
    // removed with m_runs.
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    // Else the toolkit makes a runtime folder of its own in the temporary folder.
    const QString runtime = home + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    // Owner-only rights on the runtime folder, mode 0700.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    return environment;
}

// The visible windows of a process, as the window manager's client tools see them.
QStringList visibleWindowsOf(qint64 pid)
{
    QProcess search;
    search.start(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                  QStringLiteral("--pid"), QString::number(pid)});
    // Waits at most five seconds; if xdotool finds nothing or is missing, the output is empty and
    // the caller gets an empty list, which the polling caller simply retries.
    search.waitForFinished(5000);
    // xdotool prints one window id per line; empty parts are dropped so a trailing newline adds no
    // empty id.
    return QString::fromLatin1(search.readAllStandardOutput())
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Everything inside folder, files and folders, as paths relative to it.
QStringList entriesUnder(const QString &folder)
{
    QStringList entries;
    // Hidden and System make dotfiles, sockets and broken links count too, so nothing slips past
    // the "left nothing" checks.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << QDir(folder).relativeFilePath(it.next());
    // Sorted so QCOMPARE against a fixed list does not depend on directory order; a folder also
    // sorts before the files inside it.
    entries.sort();
    return entries;
}

// An executable that a local user plants under a command's name; running it leaves
// a mark beside it.
void plantCommand(const QString &folder, const QString &name)
{
    QFile planted(folder + QLatin1Char('/') + name);
    // A failed QVERIFY here returns from plantCommand only; the failure is recorded but the
    // calling test keeps running.
    QVERIFY(planted.open(QIODevice::WriteOnly));
    // The script prints "planted-" plus its name, creates "<its path>.ran" beside itself, then
    // prints "Planted", so tests can catch a run by output or by file.
    planted.write("#!/bin/sh\necho planted-" + name.toUtf8() +
                  "\ntouch \"$0.ran\"\necho Planted\n");
    planted.close();
    // Execute bits for owner, group and others, so the script can be run whoever runs the helper.
    QVERIFY(planted.setPermissions(planted.permissions() | QFile::ExeOwner | QFile::ExeGroup |
                                   QFile::ExeOther));
}

HelperRun runHelper(const QUrl &page, const QString &home, const QString &tempDir)
{
    QProcess helper;
    helper.setProcessEnvironment(helperEnvironment(page, home, tempDir));
    // Both output streams go into one buffer, so run.output holds the helper's diagnostics and the
    // installer's prints together.
    helper.setProcessChannelMode(QProcess::MergedChannels);
    helper.start(helperProgram(), QStringList());
    HelperRun run;
    // Sixty seconds at most; on timeout the child is killed and reaped and the default HelperRun
    // is returned.
    if (!helper.waitForFinished(60000)) {
        helper.kill();
        helper.waitForFinished();
        return run;
    }
    run.exitCode = helper.exitCode();
    run.exitStatus = helper.exitStatus();
    // Read only after the child has finished, so the buffer holds everything it printed.
    run.output = QString::fromLocal8Bit(helper.readAll());
    return run;
}

} // namespace

class TestFlashHelperProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void endsWithTheOutcomeAndLeavesNoFile_data();
    void endsWithTheOutcomeAndLeavesNoFile();
    void unwritableTempFolderEndsWithMinus42();
    void closingTheWindowEndsWithZero();
    void commandsPlantedInTheTempFolderAreNotRun();
    void localProgramsOfferedByThePageAreNotRun();
    void endingSignalDuringTheDownloadLeavesNothing_data();
    void endingSignalDuringTheDownloadLeavesNothing();

private:
    DemoServer m_server;
    // Each test takes a subfolder of this one; QTemporaryDir removes it all when the test object
    // is destroyed.
    QTemporaryDir m_runs{QDir::tempPath() + QStringLiteral("/flashhelper-runs-XXXXXX")};
};

void TestFlashHelperProgram::initTestCase()
{
    // Any failed check here skips every test, since none can run without the server, the built
    // program or the runs folder.
    QVERIFY(m_server.isRunning());
    QVERIFY(QFileInfo(helperProgram()).isExecutable());
    QVERIFY(m_runs.isValid());
}

void TestFlashHelperProgram::endsWithTheOutcomeAndLeavesNoFile_data()
{
    // -42 as a POSIX parent sees it: the low eight bits of the exit status.
    const int failed = 256 - 42;
    // Each row gives a page path, the expected exit code, texts the output must contain and texts
    // it must not contain.
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("printed");
    QTest::addColumn<QStringList>("notPrinted");

    // The code query value is the exit code the served installer ends with, and the helper hands
    // it on as its own.
    QTest::newRow("installer exits 3")
        << "/flash/go/getflashplayer?code=3" << 3
        << QStringList{"Downloading: ", "Started process: ", "installer flash ran"}
        << QStringList{"DownloadItem::error"};
    QTest::newRow("installer exits 0") << "/flash/go/getflashplayer?code=0" << 0
                                       << QStringList{"installer flash ran"} << QStringList();
    // The page offers two downloads; only the first is fetched and run, so its code 5 becomes the
    // helper's.
    QTest::newRow("two downloads, the first runs")
        << "/flash/two?code=5" << 5 << QStringList{"installer first ran"}
        << QStringList{"installer second ran"};
    // The server sends the body without a total size; the run must still complete normally.
    QTest::newRow("unknown size") << "/flash/page-unknown-size?code=4" << 4
                                  << QStringList{"installer flash ran"} << QStringList();
    // A failed download must never reach the installer run.
    QTest::newRow("connection closed mid-body")
        << "/flash/page-broken" << failed << QStringList{"DownloadItem::error"}
        << QStringList{"Started process", "installer broken ran"};
    QTest::newRow("server error") << "/flash/page-error" << failed
                                  << QStringList{"DownloadItem::error"}
                                  << QStringList{"Started process", "error\n"};
    // A name that decodes to something no file can be called is made usable.
    QTest::newRow("NUL in the name")
        << "/flash/named/inst%00aller.sh?code=3" << 3
        << QStringList{"inst_aller.sh\"", "installer inst_aller.sh ran on "} << QStringList();
}

void TestFlashHelperProgram::endsWithTheOutcomeAndLeavesNoFile()
{
    QFETCH(QString, page);
    QFETCH(int, exitCode);
    QFETCH(QStringList, printed);
    QFETCH(QStringList, notPrinted);

    // The data tag, such as "installer exits 3", names the run's home, so each row gets its own;
    // spaces in it are fine in a path.
    const QString home = m_runs.filePath(QString::fromLatin1(QTest::currentDataTag()));
    const QString tempDir = home + QStringLiteral("/tmp");
    // mkpath also creates home, which helperEnvironment needs for its runtime folder.
    QVERIFY(QDir().mkpath(tempDir));

    const HelperRun run = runHelper(m_server.url(page), home, tempDir);
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QCOMPARE(run.exitCode, exitCode);
    for (const QString &text : printed)
        QVERIFY2(run.output.contains(text), qPrintable(run.output));
    for (const QString &text : notPrinted)
        QVERIFY2(!run.output.contains(text), qPrintable(run.output));
    // The run's own private folder counts too: it must be gone, not just emptied.
    const QStringList left = entriesUnder(tempDir);
    QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char(' '))));
}

void TestFlashHelperProgram::unwritableTempFolderEndsWithMinus42()
{
    // A regular file in the way stops every user, root included.
    const QString home = m_runs.filePath(QStringLiteral("unwritable"));
    QVERIFY(QDir().mkpath(home));
    QFile blocker(home + QStringLiteral("/not-a-folder"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    const HelperRun run = runHelper(m_server.url("/flash/go/getflashplayer?code=3"), home,
                                    blocker.fileName() + QStringLiteral("/tmp"));
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 256 - 42);
    QVERIFY2(run.output.contains(QLatin1String("Can't open file")), qPrintable(run.output));
    QVERIFY2(!run.output.contains(QLatin1String("installer flash ran")), qPrintable(run.output));
    // Only files are listed, so the runtime folder that helperEnvironment made in home does not
    // count.
    QCOMPARE(QDir(home).entryList(QDir::Files), QStringList{"not-a-folder"});
}

// The user gives up before any download: the helper ends with 0.
void TestFlashHelperProgram::closingTheWindowEndsWithZero()
{
    const QString home = m_runs.filePath(QStringLiteral("closed"));
    QVERIFY(QDir().mkpath(home + QStringLiteral("/tmp")));
    QProcess helper;
    helper.setProcessEnvironment(
        helperEnvironment(m_server.url("/downloads"), home, home + QStringLiteral("/tmp")));
    helper.start(helperProgram(), QStringList());
    QVERIFY(helper.waitForStarted());

    QStringList windows;
    // Polls xdotool for up to 20 seconds until the helper shows a window; windows keeps the last
    // non-empty result.
    QTRY_VERIFY_WITH_TIMEOUT(!(windows = visibleWindowsOf(helper.processId())).isEmpty(), 20000);
    // A short pause after the window first appears before it is activated.
    QTest::qWait(300);
    // Closed the way a user closes it: the window manager's close key.
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"),
                                                  QStringLiteral("--sync"), windows.first()});
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("alt+F4")});
    QVERIFY(helper.waitForFinished(20000));
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QCOMPARE(helper.exitCode(), 0);
}

// The installer's folder leads its PATH; commands that any local user can drop into
// the shared temporary folder must not be found there.
void TestFlashHelperProgram::commandsPlantedInTheTempFolderAreNotRun()
{
    const QString home = m_runs.filePath(QStringLiteral("planted"));
    const QString tempDir = home + QStringLiteral("/tmp");
    QVERIFY(QDir().mkpath(tempDir));
    // A fake "uname" in the same TMPDIR the helper downloads into.
    plantCommand(tempDir, QStringLiteral("uname"));

    const HelperRun run = runHelper(m_server.url("/flash/go/getflashplayer?code=3"), home, tempDir);
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 3);
    // "on Linux" shows the installer got its answer from the real uname.
    QVERIFY2(run.output.contains(QLatin1String("installer flash ran on Linux")),
             qPrintable(run.output));
    QVERIFY2(!run.output.contains(QLatin1String("planted-uname")), qPrintable(run.output));
    // Only the planted file remains: no ".ran" mark beside it, and the helper's own folder is
    // gone.
    QCOMPARE(entriesUnder(tempDir), QStringList{"uname"});
}

void TestFlashHelperProgram::localProgramsOfferedByThePageAreNotRun()
{
    const QString home = m_runs.filePath(QStringLiteral("local-offer"));
    const QString tempDir = home + QStringLiteral("/tmp");
    QVERIFY(QDir().mkpath(tempDir));
    // The local script sits in home, outside TMPDIR, and would leave "local-installer.sh.ran" if
    // run.
    plantCommand(home, QStringLiteral("local-installer.sh"));

    // The page offers the local program first, then a download from the network.
    QUrl page = m_server.url("/downloads/offer");
    // Each href is percent-encoded whole, so the '&' and '=' inside the second address do not
    // split the page's own query.
    page.setQuery(
        QStringLiteral("href=%1&href=%2")
            .arg(QString::fromLatin1(QUrl::toPercentEncoding(
                     QUrl::fromLocalFile(home + QStringLiteral("/local-installer.sh")).toString())),
                 QString::fromLatin1(QUrl::toPercentEncoding(
                     QStringLiteral("/flash/installer.sh?code=7&name=network")))));
    const HelperRun run = runHelper(page, home, tempDir);
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    // Code 7 comes from the network installer, showing the helper went on to the second offer
    // after refusing the first.
    QCOMPARE(run.exitCode, 7);
    QVERIFY2(run.output.contains(QLatin1String("Refused download that does not come from the "
                                               "network: QUrl(\"file://")),
             qPrintable(run.output));
    QVERIFY2(run.output.contains(QLatin1String("installer network ran")), qPrintable(run.output));
    QVERIFY2(!run.output.contains(QLatin1String("planted-")), qPrintable(run.output));
    QVERIFY(!QFile::exists(home + QStringLiteral("/local-installer.sh.ran")));
    // Nothing remains in TMPDIR, neither the download nor the helper's folder.
    QCOMPARE(entriesUnder(tempDir), QStringList());
}

void TestFlashHelperProgram::endingSignalDuringTheDownloadLeavesNothing_data()
{
    QTest::addColumn<int>("signalNumber");
    // Each row ends the helper with one of the usual termination signals during a stalled
    // download.
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void TestFlashHelperProgram::endingSignalDuringTheDownloadLeavesNothing()
{
    QFETCH(int, signalNumber);
    // Folder names carry the signal number, for example "signal-15" for SIGTERM on Linux.
    const QString home = m_runs.filePath(QStringLiteral("signal-%1").arg(signalNumber));
    const QString tempDir = home + QStringLiteral("/tmp");
    QVERIFY(QDir().mkpath(tempDir));

    QProcess helper;
    helper.setProcessEnvironment(
        helperEnvironment(m_server.url("/flash/page-stalled"), home, tempDir));
    helper.setProcessChannelMode(QProcess::MergedChannels);
    helper.start(helperProgram(), QStringList());
    QVERIFY(helper.waitForStarted());
    QString output;
    // readAll drains the buffer, so output gathers every poll's text; waits up to 30 seconds for
    // the helper to report its download.
    QTRY_VERIFY_WITH_TIMEOUT(
        (output += QString::fromLocal8Bit(helper.readAll())).contains("Downloading: "), 30000);

    // While the download stalls, the run's private folder holds the installer alone.
    const QStringList during = entriesUnder(tempDir);
    // Two entries: the private folder and the installer inside it, with the folder first because
    // entriesUnder sorts.
    QCOMPARE(during.size(), 2);
    const QFileInfo folder(tempDir + QLatin1Char('/') + during.first());
    QVERIFY(folder.isDir());
    const QFile::Permissions othersMay = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                         QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    // Group and others have no rights at all on the private folder.
    QCOMPARE(folder.permissions() & othersMay, QFile::Permissions());
    QCOMPARE(during.last(), folder.fileName() + QStringLiteral("/stalled.sh"));

    ::kill(pid_t(helper.processId()), signalNumber);
    // The stalled page keeps the download open, so the signal arrives mid-download.
    QVERIFY(helper.waitForFinished(20000));
    // Ended by the signal, as the parent asked, after cleaning up.
    QCOMPARE(helper.exitStatus(), QProcess::CrashExit);
    // Even though the child died by the signal, it removed the installer and its folder first.
    QCOMPARE(entriesUnder(tempDir), QStringList());
}

TELORA_TEST_MAIN(TestFlashHelperProgram)
#include "tst_flashhelper_program.moc"
