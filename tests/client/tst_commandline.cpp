// The program's command line as a user types it: the real program, its exit code and what it
// prints, and the service it then opens.
#include "ClientProcess.h"
#include "DemoServer.h"
#include "TestIsolation.h"

#include <QTcpServer>

namespace {

// The outcome of one finished run of the program, read back by answersAndRefuses.
struct Run
{
    // No row expects -1, so a run that timed out, failed to start or crashed fails its row on the
    // exit code, with an empty error text as the message.
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the program to its end; when `display` is false, as from a text console: without a
// display, and without the desktop session's runtime folder.
Run runProgram(const QStringList &arguments, bool display)
{
    QProcess process;
    // Starts from the test's own environment, so the two removals below are the only difference
    // between a row with a display and one without.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!display) {
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    }
    process.setProcessEnvironment(environment);
    process.start(ClientProcess::program(), arguments);
    Run run;
    // waitForFinished also returns false when the program never started, so that case, a hang past
    // 30 seconds and a crash all leave the run at its defaults.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    // Both streams are read only after the process has ended, so each holds everything the program
    // wrote.
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void answersAndRefuses_data();
    void answersAndRefuses();
    void serviceOptionOpensThatService_data();
    void serviceOptionOpensThatService();
    void unreachableServiceIsNamed();

private:
    // One temporary folder for the whole test object; each test that starts the client takes a
    // subfolder of it, named after the row's data tag or after the test, so no two runs share a
    // profile.
    QTemporaryDir m_profiles{QDir::tempPath() + QStringLiteral("/telora-cli-XXXXXX")};
};

void TestCommandLine::initTestCase()
{
    // Checks the path once, so a missing build stops the test case here instead of failing every
    // row with exit code -1.
    QVERIFY(QFileInfo(ClientProcess::program()).isExecutable());
}

// An exit code of 0 marks an answer and 2 a refusal; an empty out means no output line is checked,
// and an empty err means standard error must stay empty.
void TestCommandLine::answersAndRefuses_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("display");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out"); // a line that standard output holds
    QTest::addColumn<QString>("err"); // a line that standard error holds

    QTest::newRow("--version, no display")
        << QStringList{"--version"} << false << 0 << "Telora 4.0.5"
        << "";
    QTest::newRow("-v") << QStringList{"-v"} << true << 0 << "Telora 4.0.5"
                        << "";
    QTest::newRow("--help, no display")
        << QStringList{"--help"} << false << 0
        << "  --service <HOST:PORT>  Use the service at HOST:PORT (the port is optional),"
        << "";
    // A toolkit option with its value, placed before -h, is neither refused nor taken for the help
    // request.
    QTest::newRow("--help after a toolkit option")
        << QStringList{"-style", "Fusion", "-h"} << true << 0
        << "  -v, --version          Displays version information."
        << "";
    QTest::newRow("--help-all lists the toolkit's options")
        << QStringList{"--help-all"} << true << 0
        << "  --platform <platformName[:options]>  QPA plugin. See QGuiApplication"
        << "";
    QTest::newRow("--help-all, no display")
        << QStringList{"--help-all"} << false << 0
        << "  --platform <platformName[:options]>  QPA plugin. See QGuiApplication"
        << "";
    QTest::newRow("unknown option") << QStringList{"--channel=demo1"} << true << 2 << ""
                                    << "Telora: Unknown option 'channel'.";
    QTest::newRow("unknown option, no display") << QStringList{"--bogus"} << false << 2 << ""
                                                << "Telora: Unknown option 'bogus'.";
    QTest::newRow("unknown short option") << QStringList{"-x"} << false << 2 << ""
                                          << "Telora: Unknown option 'x'.";
    QTest::newRow("argument") << QStringList{"http://127.0.0.1/"} << true << 2 << ""
                              << "Telora: Unexpected argument 'http://127.0.0.1/'.";
    QTest::newRow("argument, no display") << QStringList{"stray"} << false << 2 << ""
                                          << "Telora: Unexpected argument 'stray'.";
    // After "--" every word is an argument, so "--version" is refused here instead of being
    // answered.
    QTest::newRow("argument after --") << QStringList{"--", "--version"} << false << 2 << ""
                                       << "Telora: Unexpected argument '--version'.";
    QTest::newRow("--service without value") << QStringList{"--service"} << false << 2 << ""
                                             << "Telora: Missing value after '--service'.";
    // --service takes the following word as its value even when that word looks like an option, so
    // "-v" is judged as an address.
    QTest::newRow("--service takes the next argument, -v as well")
        << QStringList{"--service", "-v"} << false << 2 << ""
        << "Telora: '-v' is no service address; --service takes HOST:PORT.";
    QTest::newRow("--service with a name for a port")
        << QStringList{"--service", "a:b"} << false << 2 << ""
        << "Telora: 'a:b' is no service address; --service takes HOST:PORT.";
    QTest::newRow("--service with a path")
        << QStringList{"--service", "127.0.0.1:8080/wdp"} << true << 2 << ""
        << "Telora: '127.0.0.1:8080/wdp' is no service address; --service takes HOST:PORT.";
    // The port must lie between 1 and 65535, so 70000 and 0 are refused, and so is an empty port
    // after the colon; the "=" form is judged like the two-word form.
    QTest::newRow("--service with a port out of range")
        << QStringList{"--service=127.0.0.1:70000"} << false << 2 << ""
        << "Telora: '127.0.0.1:70000' is no service address; --service takes HOST:PORT.";
    QTest::newRow("--service with port 0")
        << QStringList{"--service", "127.0.0.1:0"} << false << 2 << ""
        << "Telora: '127.0.0.1:0' is no service address; --service takes HOST:PORT.";
    QTest::newRow("--service with an empty port")
        << QStringList{"--service=127.0.0.1:"} << false << 2 << ""
        << "Telora: '127.0.0.1:' is no service address; --service takes HOST:PORT.";
    // A toolkit option that needs a value is refused without one even after a valid --service.
    QTest::newRow("toolkit option without its value")
        << QStringList{"--service", "127.0.0.1:8080", "-display"} << false << 2 << ""
        << "Telora: Missing value after '-display'.";
    QTest::newRow("--version takes no value") << QStringList{"--version=1"} << false << 2 << ""
                                              << "Telora: Unexpected value after '--version'.";
}

void TestCommandLine::answersAndRefuses()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, display);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);

    const Run run = runProgram(arguments, display);
    QVERIFY2(run.exitCode == exitCode, qPrintable(run.err));
    if (!out.isEmpty())
        QVERIFY2(run.out.split(QLatin1Char('\n')).contains(out), qPrintable(run.out));
    // A refusal names the option and the way to help, and prints nothing else on either
    // stream; an answer prints nothing on standard error.
    const QString expectedErr =
        err.isEmpty() ? QString()
                      : err + QStringLiteral("\nTry 'Telora --help' for more information.\n");
    // Exact comparison: for the "-x" row, standard error must be exactly the refusal line, then
    // the help hint line, each ending in a newline.
    QCOMPARE(run.err, expectedErr);
    if (exitCode != 0)
        QVERIFY(run.out.isEmpty());
}

void TestCommandLine::serviceOptionOpensThatService_data()
{
    QTest::addColumn<QString>("environment"); // WATCH_SERVER
    QTest::addColumn<QStringList>("leading"); // toolkit options before --service
    QTest::newRow("no WATCH_SERVER") << QString() << QStringList();
    QTest::newRow("in place of WATCH_SERVER") << "127.0.0.1:1" << QStringList();
    // This "" is empty but not null, so the removal below is skipped for this row.
    QTest::newRow("after toolkit options") << "" << QStringList{"-style", "Fusion"};
}

void TestCommandLine::serviceOptionOpensThatService()
{
    QFETCH(QString, environment);
    QFETCH(QStringList, leading);

    DemoServer server;
    QVERIFY(server.isRunning());
    ClientProcess client(m_profiles.filePath(QString::fromLatin1(QTest::currentDataTag())),
                         environment);
    // Only a null value removes WATCH_SERVER from the child's environment, so the first row starts
    // with no such variable at all.
    if (environment.isNull()) {
        QProcessEnvironment without = client.processEnvironment();
        without.remove(QStringLiteral("WATCH_SERVER"));
        client.setProcessEnvironment(without);
    }
    QVERIFY(client.startClient(leading + QStringList{"--service", server.hostAndPort()}));
    const QString window = client.waitForWindow(QStringLiteral("^Telora Watch$"));
    QVERIFY(!window.isEmpty());
    // The window alone is not enough: the demo server must also have been asked for /wdp, the path
    // the client loads from the service it uses.
    QVERIFY(server.requestedPaths().contains(QStringLiteral("/wdp")));
    QVERIFY(ClientProcess::closeThroughWindowManager(window));
    QVERIFY(client.waitForEnd());
    QCOMPARE(client.exitCode(), 0);
}

// A start-up page that cannot be reached gets the error page, and the debug line names the
// address that failed rather than the view's empty one.
void TestCommandLine::unreachableServiceIsNamed()
{
    // Listening on port 0 lets the system pick a free port; closing it again before the client
    // starts leaves a local address where connections are refused.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const QString service = QStringLiteral("127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    // The address goes in as the WATCH_SERVER value, not as --service, so this checks the start-up
    // page taken from the environment.
    ClientProcess client(m_profiles.filePath(QStringLiteral("unreachable")), service);
    // Keeps standard error apart, so that the read below holds only the client's debug lines.
    client.setProcessChannelMode(QProcess::SeparateChannels);
    QVERIFY(client.startClient());
    const QString window = client.waitForWindow(QStringLiteral("^Telora Error$"));
    QVERIFY(!window.isEmpty());
    QVERIFY(ClientProcess::closeThroughWindowManager(window));
    QVERIFY(client.waitForEnd());
    const QString errors = QString::fromLocal8Bit(client.readAllStandardError());
    QVERIFY2(
        errors.contains(QStringLiteral("Error loading url QUrl(\"http://%1/wdp\")").arg(service)),
        qPrintable(errors));
    QVERIFY2(!errors.contains(QStringLiteral("QUrl(\"\")")), qPrintable(errors));
}

TELORA_TEST_MAIN(TestCommandLine)
#include "tst_commandline.moc"
