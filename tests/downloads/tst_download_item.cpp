#include "DownloadItem.h"
#include "TestHttpServer.h"
#include "TestIsolation.h"

#include <QNetworkAccessManager>
#include <QRegularExpression>

namespace {

// The item's signals in the order they arrived, with the last progress report.
struct SignalLog
{
    QStringList events;
    QList<qint64> totals;
    qint64 lastReceived = -2;

    explicit SignalLog(DownloadItem &item)
    {
        QObject::connect(&item, &DownloadItem::downloadFail, [this] { events << "fail"; });
        QObject::connect(&item, &DownloadItem::downloadComplete, [this] { events << "complete"; });
        QObject::connect(&item,
                         qOverload<DownloadItem &, qint64, qint64>(&DownloadItem::downloadProgress),
                         [this](DownloadItem &, qint64 received, qint64 total) {
                             lastReceived = received;
                             totals << total;
                         });
    }
    bool completed() const { return events.contains(QLatin1String("complete")); }
};

QByteArray fileContents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void touch(const QString &path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

} // namespace

class TestDownloadItem : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void savesIntoTheDesktopFolder_data();
    void savesIntoTheDesktopFolder();
    void danglingLinkIsNotWrittenThrough();
    void unwritableDestinationLeavesTheItemInert();
    void failedTransferFailsThenCompletesAndKeepsThePartialFile_data();
    void failedTransferFailsThenCompletesAndKeepsThePartialFile();
    void unknownSizeReportsTotalMinusOne();
    void replyThatFinishedBeforeHandOverIsStillSaved();

private:
    QString desktop() const { return DownloadItem::downloadDirectory(); }
    DownloadItem *startDownload(const QString &pathAndQuery);

    TestHttpServer m_server;
    QNetworkAccessManager m_network;
};

void TestDownloadItem::init()
{
    QVERIFY(m_server.isListening());
    QDir dir(desktop());
    dir.removeRecursively();
    QVERIFY(QDir().mkpath(desktop()));
}

DownloadItem *TestDownloadItem::startDownload(const QString &pathAndQuery)
{
    return new DownloadItem(m_network.get(QNetworkRequest(m_server.url(pathAndQuery))));
}

void TestDownloadItem::savesIntoTheDesktopFolder_data()
{
    QTest::addColumn<QString>("pathAndQuery");
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("unknownFile");

    QTest::newRow("plain") << "/files/setup.exe" << QStringList() << "setup.exe" << false;
    QTest::newRow("taken twice") << "/files/setup.exe" << QStringList{"setup.exe", "setup-1.exe"}
                                 << "setup-2.exe" << false;
    QTest::newRow("two suffixes") << "/dist/archive.tar.gz" << QStringList() << "archive.tar.gz"
                                  << false;
    QTest::newRow("two suffixes taken")
        << "/dist/archive.tar.gz" << QStringList{"archive.tar.gz"} << "archive.tar-1.gz" << false;
    QTest::newRow("no suffix, query ignored") << "/get?id=7" << QStringList() << "get." << false;
    QTest::newRow("no file name") << "/downloads/" << QStringList() << "unnamed_download." << true;
    QTest::newRow("no file name, taken")
        << "/downloads/" << QStringList{"unnamed_download."} << "unnamed_download-1." << true;
    QTest::newRow("encoded separators stay in the folder")
        << "/files/..%2F..%2Fescape.sh" << QStringList() << "escape.sh" << false;
}

void TestDownloadItem::savesIntoTheDesktopFolder()
{
    QFETCH(QString, pathAndQuery);
    QFETCH(QStringList, existing);
    QFETCH(QString, expected);
    QFETCH(bool, unknownFile);

    for (const QString &name : existing)
        touch(desktop() + name);
    if (unknownFile)
        QTest::ignoreMessage(QtDebugMsg,
                             QRegularExpression("^DownloadManager:: downloading unknown file: "
                                                "QUrl\\(\"http://127.0.0.1:\\d+/downloads/\"\\)$"));

    QScopedPointer<DownloadItem> item(startDownload(pathAndQuery));
    QVERIFY(item->isFileOpen());
    QCOMPARE(item->fileName(), desktop() + expected);
    SignalLog log(*item);
    QTRY_VERIFY(log.completed());
    QCOMPARE(log.events, QStringList{"complete"});
    QCOMPARE(fileContents(item->fileName()),
             TestHttpServer::body(m_server.url(pathAndQuery).path()));
    for (const QString &name : existing)
        QCOMPARE(fileContents(desktop() + name), QByteArray());
}

void TestDownloadItem::danglingLinkIsNotWrittenThrough()
{
    const QString target = desktop() + "elsewhere/target.exe";
    QVERIFY(QFile::link(target, desktop() + "setup.exe"));

    QScopedPointer<DownloadItem> item(startDownload("/files/setup.exe"));
    QCOMPARE(item->fileName(), desktop() + "setup-1.exe");
    SignalLog log(*item);
    QTRY_VERIFY(log.completed());
    QVERIFY(!QFile::exists(target));
}

void TestDownloadItem::unwritableDestinationLeavesTheItemInert()
{
    // Permissions do not stop every user (root), a regular file in the way does.
    const QByteArray home = qgetenv("HOME");
    const QString blocker = QString::fromLocal8Bit(home) + "/not-a-folder";
    touch(blocker);
    qputenv("HOME", (blocker + "/home").toLocal8Bit());
    const QString blockedDesktop = desktop();
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Can't open file \".*setup.exe\"$"));
    QScopedPointer<DownloadItem> item(startDownload("/files/setup.exe"));
    qputenv("HOME", home);

    QCOMPARE(blockedDesktop, QString());
    QVERIFY(!item->isFileOpen());
    SignalLog log(*item);
    // Give the transfer every chance to finish; the item must stay silent.
    QNetworkReply *reply = item->findChild<QNetworkReply *>();
    QVERIFY(reply);
    QTRY_VERIFY(reply->isFinished());
    QTest::qWait(50);
    QVERIFY(log.events.isEmpty());
    QVERIFY(log.totals.isEmpty());
}

void TestDownloadItem::failedTransferFailsThenCompletesAndKeepsThePartialFile_data()
{
    QTest::addColumn<QString>("pathAndQuery");
    QTest::addColumn<QByteArray>("kept");

    QTest::newRow("server error") << "/error/setup.exe"
                                  << TestHttpServer::body(QStringLiteral("/error/setup.exe"));
    QTest::newRow("connection closed mid-body")
        << "/broken/setup.exe" << QByteArray(TestHttpServer::BrokenSent, 'b');
}

void TestDownloadItem::failedTransferFailsThenCompletesAndKeepsThePartialFile()
{
    QFETCH(QString, pathAndQuery);
    QFETCH(QByteArray, kept);

    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^DownloadItem::error "));
    QScopedPointer<DownloadItem> item(startDownload(pathAndQuery));
    SignalLog log(*item);
    QTRY_VERIFY(log.completed());
    QCOMPARE(log.events, (QStringList{"fail", "complete"}));
    QCOMPARE(fileContents(item->fileName()), kept);
}

void TestDownloadItem::unknownSizeReportsTotalMinusOne()
{
    QScopedPointer<DownloadItem> item(startDownload("/chunked/stream.bin?n=4"));
    SignalLog log(*item);
    QTRY_VERIFY(log.completed());
    QCOMPARE(log.events, QStringList{"complete"});
    // While the body arrives the size is unknown; the toolkit names it at the very end.
    QVERIFY(log.totals.size() >= 2);
    for (int i = 0; i + 1 < log.totals.size(); ++i)
        QCOMPARE(log.totals.at(i), qint64(-1));
    QCOMPARE(log.lastReceived, qint64(4 * TestHttpServer::ChunkSize));
    QCOMPARE(fileContents(item->fileName()), QByteArray(4 * TestHttpServer::ChunkSize, 'c'));
}

void TestDownloadItem::replyThatFinishedBeforeHandOverIsStillSaved()
{
    // The web engine may hand over a reply whose body has already arrived in full.
    QNetworkReply *reply = m_network.get(QNetworkRequest(m_server.url("/files/early.pdf")));
    QTRY_VERIFY(reply->isFinished());

    QScopedPointer<DownloadItem> item(new DownloadItem(reply));
    QCOMPARE(reply->parent(), item.data());
    SignalLog log(*item);
    QTRY_VERIFY(log.completed());
    QCOMPARE(log.events, QStringList{"complete"});
    QCOMPARE(fileContents(item->fileName()), TestHttpServer::body("/files/early.pdf"));
}

TELORA_TEST_MAIN(TestDownloadItem)
#include "tst_download_item.moc"
