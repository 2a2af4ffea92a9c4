#include "DemoServer.h"
#include "TestIsolation.h"

#include <QProcess>

namespace {

// One run of the flashhelper program with a home and temporary folder of its own.
struct HelperRun
{
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QString output;
};

QString helperProgram()
{
    return qEnvironmentVariable("TELORA_BIN_DIR") + QStringLiteral("/flashhelper");
}

QProcessEnvironment helperEnvironment(const QUrl &page, const QString &home, const QString &tempDir)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("FLASHHELPER_URL"), page.toString());
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("TMPDIR"), tempDir);
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    return environment;
}

// The visible windows of a process, as the window manager's client tools see them.
QStringList visibleWindowsOf(qint64 pid)
{
    QProcess search;
    search.start(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                  QStringLiteral("--pid"), QString::number(pid)});
    search.waitForFinished(5000);
    return QString::fromLatin1(search.readAllStandardOutput())
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

HelperRun runHelper(const QUrl &page, const QString &home, const QString &tempDir)
{
    QProcess helper;
    helper.setProcessEnvironment(helperEnvironment(page, home, tempDir));
    helper.setProcessChannelMode(QProcess::MergedChannels);
    helper.start(helperProgram(), QStringList());
    HelperRun run;
    if (!helper.waitForFinished(60000)) {
        helper.kill();
        helper.waitForFinished();
        return run;
    }
    run.exitCode = helper.exitCode();
    run.exitStatus = helper.exitStatus();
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

private:
    DemoServer m_server;
    QTemporaryDir m_runs{QDir::tempPath() + QStringLiteral("/flashhelper-runs-XXXXXX")};
};

void TestFlashHelperProgram::initTestCase()
{
    QVERIFY(m_server.isRunning());
    QVERIFY(QFileInfo(helperProgram()).isExecutable());
    QVERIFY(m_runs.isValid());
}

void TestFlashHelperProgram::endsWithTheOutcomeAndLeavesNoFile_data()
{
    // -42 as a POSIX parent sees it: the low eight bits of the exit status.
    const int failed = 256 - 42;
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("printed");
    QTest::addColumn<QStringList>("notPrinted");

    QTest::newRow("installer exits 3")
        << "/flash/go/getflashplayer?code=3" << 3
        << QStringList{"Downloading: ", "Started process: ", "installer flash ran"}
        << QStringList{"DownloadItem::error"};
    QTest::newRow("installer exits 0") << "/flash/go/getflashplayer?code=0" << 0
                                       << QStringList{"installer flash ran"} << QStringList();
    QTest::newRow("two downloads, the first runs")
        << "/flash/two?code=5" << 5 << QStringList{"installer first ran"}
        << QStringList{"installer second ran"};
    QTest::newRow("unknown size") << "/flash/page-unknown-size?code=4" << 4
                                  << QStringList{"installer flash ran"} << QStringList();
    // A failed download must never reach the installer run.
    QTest::newRow("connection closed mid-body")
        << "/flash/page-broken" << failed << QStringList{"DownloadItem::error"}
        << QStringList{"Started process", "installer broken ran"};
    QTest::newRow("server error") << "/flash/page-error" << failed
                                  << QStringList{"DownloadItem::error"}
                                  << QStringList{"Started process", "error\n"};
}

void TestFlashHelperProgram::endsWithTheOutcomeAndLeavesNoFile()
{
    QFETCH(QString, page);
    QFETCH(int, exitCode);
    QFETCH(QStringList, printed);
    QFETCH(QStringList, notPrinted);

    const QString home = m_runs.filePath(QString::fromLatin1(QTest::currentDataTag()));
    const QString tempDir = home + QStringLiteral("/tmp");
    QVERIFY(QDir().mkpath(tempDir));

    const HelperRun run = runHelper(m_server.url(page), home, tempDir);
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QCOMPARE(run.exitCode, exitCode);
    for (const QString &text : printed)
        QVERIFY2(run.output.contains(text), qPrintable(run.output));
    for (const QString &text : notPrinted)
        QVERIFY2(!run.output.contains(text), qPrintable(run.output));
    const QStringList left = QDir(tempDir).entryList(QDir::Files | QDir::Hidden);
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
    QTRY_VERIFY_WITH_TIMEOUT(!(windows = visibleWindowsOf(helper.processId())).isEmpty(), 20000);
    QTest::qWait(300);
    // Closed the way a user closes it: the window manager's close key.
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"),
                                                  QStringLiteral("--sync"), windows.first()});
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("alt+F4")});
    QVERIFY(helper.waitForFinished(20000));
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QCOMPARE(helper.exitCode(), 0);
}

TELORA_TEST_MAIN(TestFlashHelperProgram)
#include "tst_flashhelper_program.moc"
