// The demo service as scripts/demo runs it, with its TV channels: requests to stop that come
// while it is already stopping end it cleanly, senders and all.

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

class DemoServiceTest : public QObject
{
    Q_OBJECT

private:
    static QString script()
    {
        return qEnvironmentVariable("TELORA_SOURCE_DIR",
                                    QStringLiteral(TELORA_SOURCE_DIR_DEFAULT)) +
               QStringLiteral("/demo/server.py");
    }

    // The service's ffmpeg senders still running, found as children of `pid`.
    static int sendersOf(qint64 pid)
    {
        int count = 0;
        const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
        for (const QString &entry : entries) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
            if (!entry.toLongLong() || !stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray line = stat.readAll();
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 1 && fields.at(1).toLongLong() == pid)
                ++count;
        }
        return count;
    }

private slots:
    void repeatedStopRequestsEndItCleanly_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<int>("repeats");
        QTest::newRow("one SIGTERM") << int(SIGTERM) << 1;
        QTest::newRow("SIGTERM, then again while stopping") << int(SIGTERM) << 40;
        QTest::newRow("SIGINT, then SIGTERM while stopping") << int(SIGINT) << 40;
    }

    void repeatedStopRequestsEndItCleanly()
    {
        QFETCH(int, signalNumber);
        QFETCH(int, repeats);
        QTemporaryDir dir;
        QProcess service;
        service.start(QStringLiteral("python3"),
                      {script(), QStringLiteral("--port"), QStringLiteral("0"),
                       QStringLiteral("--port-file"), dir.filePath(QStringLiteral("port")),
                       QStringLiteral("--quiet"), QStringLiteral("--channels")});
        QVERIFY(service.waitForStarted());
        QByteArray output;
        QTRY_VERIFY_WITH_TIMEOUT(
            (output += service.readAllStandardOutput()).contains("demo: channel demo3"), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(sendersOf(service.processId()), 3, 10000);

        // As from a terminal's Ctrl+C, or `timeout`, and then from scripts/demo's exit trap.
        const pid_t pid = pid_t(service.processId());
        QVERIFY(pid > 0); // kill(0, ...) would signal this test's own process group
        ::kill(pid, signalNumber);
        for (int i = 1; i < repeats && service.state() == QProcess::Running; ++i) {
            QThread::msleep(5); // no event loop: the process is not reaped in between
            ::kill(pid, SIGTERM);
        }
        QVERIFY(service.waitForFinished(15000));
        const QByteArray errors = service.readAllStandardError();
        QVERIFY2(!errors.contains("Traceback"), errors.constData());
        QCOMPARE(service.exitStatus(), QProcess::NormalExit);
        QCOMPARE(service.exitCode(), 0);
        QVERIFY(service.readAllStandardOutput().contains("demo: stopped"));
    }
};

QTEST_GUILESS_MAIN(DemoServiceTest)
#include "tst_demoservice.moc"
