/*
 * Tests DownloadItem directly against the local TestHttpServer, inside the isolated home set up by
 * TELORA_TEST_MAIN. Each test builds an item from a QNetworkReply and the download folder,
 * attaches a SignalLog, and waits for the item's finished report. init() empties the download
 * folder before every test, so collision cases start from exactly the files a row creates. The
 * cases cover name choice and sanitising, dangling links, unwritable folders, non-network sources,
 * failed transfers and writes, unknown sizes, replies finished before hand-over, and the announce
 * option.
 */
#include "DownloadItem.h"
#include "DownloadManager.h"
#include "FileSizeLimit.h"
#include "TestHttpServer.h"
#include "TestIsolation.h"

#include <QNetworkAccessManager>
#include <QRegularExpression>

namespace {

// The item's outcomes in the order they arrived, with the last progress report.
struct SignalLog
{
    // One entry per finished signal; a duplicate report would show up as a second entry.
    QStringList events;
    QList<qint64> totals;
    // -2 marks that no progress report has arrived yet.
    qint64 lastReceived = -2;

    // The lambdas have no context object and capture this, so the log must live as long as the
    // item can still emit; see the heap-held log in failedWriteSaysWhyAndLeavesNoFile.
    explicit SignalLog(DownloadItem &item)
    {
        QObject::connect(&item, &DownloadItem::finished,
                         [this](bool ok) { events << (ok ? "ok" : "failed"); });
        QObject::connect(&item, &DownloadItem::downloadProgress,
                         [this](DownloadItem &, qint64 received, qint64 total) {
                             lastReceived = received;
                             totals << total;
                         });
    }
    bool completed() const { return !events.isEmpty(); }
};

QByteArray fileContents(const QString &path)
{
    QFile file(path);
    // A missing file reads as "<missing>", so it can never match an expected empty or non-empty
    // body.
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
    void savesIntoTheGivenFolder_data();
    void savesIntoTheGivenFolder();
    void danglingLinkIsNotWrittenThrough();
    void unwritableDestinationLeavesTheItemInert();
    void failedTransferSaysWhyAndLeavesNoFile_data();
    void failedTransferSaysWhyAndLeavesNoFile();
    void failedWriteSaysWhyAndLeavesNoFile();
    void onlyNetworkSourcesAreSaved_data();
    void onlyNetworkSourcesAreSaved();
    void unknownSizeReportsTotalMinusOne();
    void replyThatFinishedBeforeHandOverIsStillSaved();
    void fileNameIsAnnouncedWhenAsked();

private:
    // The expected names are appended directly to this path, as in desktop() + "setup.exe", so the
    // tests rely on it ending in a separator.
    QString desktop() const { return DownloadManager::downloadDirectory(); }
    DownloadItem *startDownload(const QString &pathAndQuery,
                                DownloadItem::Options options = DownloadItem::NoOptions);

    TestHttpServer m_server;
    QNetworkAccessManager m_network;
};

void TestDownloadItem::init()
{
    QVERIFY(m_server.isListening());
    QDir dir(desktop());
    // Removing and recreating the folder drops the files earlier tests saved, which would
    // otherwise shift the collision numbers.
    dir.removeRecursively();
    QVERIFY(QDir().mkpath(desktop()));
}

DownloadItem *TestDownloadItem::startDownload(const QString &pathAndQuery,
                                              DownloadItem::Options options)
{
    // The item receives the reply as soon as it is created, before any body has arrived.
    return new DownloadItem(m_network.get(QNetworkRequest(m_server.url(pathAndQuery))), desktop(),
                            options);
}

void TestDownloadItem::savesIntoTheGivenFolder_data()
{
    QTest::addColumn<QString>("pathAndQuery");
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("unknownFile");

    QTest::newRow("plain") << "/files/setup.exe" << QStringList() << "setup.exe" << false;
    // When setup.exe and setup-1.exe both exist, the next free number is 2.
    QTest::newRow("taken twice") << "/files/setup.exe" << QStringList{"setup.exe", "setup-1.exe"}
                                 << "setup-2.exe" << false;
    QTest::newRow("two suffixes") << "/dist/archive.tar.gz" << QStringList() << "archive.tar.gz"
                                  << false;
    // The number goes before the last suffix only, so archive.tar.gz becomes archive.tar-1.gz.
    QTest::newRow("two suffixes taken")
        << "/dist/archive.tar.gz" << QStringList{"archive.tar.gz"} << "archive.tar-1.gz" << false;
    // The query is not part of the name, and a name with no suffix still ends in a dot.
    QTest::newRow("no suffix, query ignored") << "/get?id=7" << QStringList() << "get." << false;
    QTest::newRow("no file name") << "/downloads/" << QStringList() << "unnamed_download." << true;
    QTest::newRow("no file name, taken")
        << "/downloads/" << QStringList{"unnamed_download."} << "unnamed_download-1." << true;
    // The decoded slashes must not climb out of the folder; only the last element survives.
    QTest::newRow("encoded separators stay in the folder")
        << "/files/..%2F..%2Fescape.sh" << QStringList() << "escape.sh" << false;
    // NUL, newline and backslash are each replaced by an underscore, as the following rows also
    // expect.
    QTest::newRow("encoded NUL") << "/files/inst%00aller.sh" << QStringList() << "inst_aller.sh"
                                 << false;
    QTest::newRow("control characters and backslash")
        << "/files/a%0Ab%5Cc.sh" << QStringList() << "a_b_c.sh" << false;
    QTest::newRow("dots only") << "/files/..." << QStringList() << "unnamed_download." << true;
    QTest::newRow("NUL alone") << "/files/%00" << QStringList() << "_." << false;
}

void TestDownloadItem::savesIntoTheGivenFolder()
{
    QFETCH(QString, pathAndQuery);
    QFETCH(QStringList, existing);
    QFETCH(QString, expected);
    QFETCH(bool, unknownFile);

    // These pre-existing files are created empty, so the check at the end shows that none of them
    // was overwritten.
    for (const QString &name : existing)
        touch(desktop() + name);
    // Only rows with no usable file name expect this debug line.
    if (unknownFile)
        QTest::ignoreMessage(QtDebugMsg,
                             QRegularExpression("^DownloadManager:: downloading unknown file: "
                                                "QUrl\\(\"http://127.0.0.1:\\d+/.*\"\\)$"));

    QScopedPointer<DownloadItem> item(startDownload(pathAndQuery));
    // The file is opened and named at construction, before the body arrives.
    QVERIFY(item->isFileOpen());
    QCOMPARE(item->fileName(), desktop() + expected);
    SignalLog log(*item);
    QTRY_VERIFY(log.completed());
    QCOMPARE(log.events, QStringList{"ok"});
    QCOMPARE(item->errorString(), QString());
    // The expected bytes come from the same URL path the request carried, so encoded names compare
    // correctly.
    QCOMPARE(fileContents(item->fileName()),
             TestHttpServer::body(m_server.url(pathAndQuery).path()));
    for (const QString &name : existing)
        QCOMPARE(fileContents(desktop() + name), QByteArray());
}

void TestDownloadItem::danglingLinkIsNotWrittenThrough()
{
    const QString target = desktop() + "elsewhere/target.exe";
    // The link points into a folder that does not exist, so writing through it would create the
    // target elsewhere.
    QVERIFY(QFile::link(target, desktop() + "setup.exe"));

    QScopedPointer<DownloadItem> item(startDownload("/files/setup.exe"));
    // The link counts as a taken name, so the item moves on to the first numbered name.
    QCOMPARE(item->fileName(), desktop() + "setup-1.exe");
    SignalLog log(*item);
    QTRY_VERIFY(log.completed());
    QVERIFY(!QFile::exists(target));
}

void TestDownloadItem::unwritableDestinationLeavesTheItemInert()
{
    // Permissions do not stop every user (root), a regular file in the way does.
    const QByteArray home = qgetenv("HOME");
    // A regular file standing where the home's parent folder would be makes the download folder
    // impossible to create.
    const QString blocker = QString::fromLocal8Bit(home) + "/not-a-folder";
    touch(blocker);
    qputenv("HOME", (blocker + "/home").toLocal8Bit());
    const QString blockedDesktop = desktop();
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Can't open file \".*setup.exe\"$"));
    QScopedPointer<DownloadItem> item(startDownload("/files/setup.exe"));
    // HOME is restored straight after construction, so later tests and the cleanup of the
    // temporary home see the real path.
    qputenv("HOME", home);

    // The test requires downloadDirectory() to give an empty string when it cannot provide the
    // folder.
    QCOMPARE(blockedDesktop, QString());
    // Not the current folder either.
    QVERIFY(!QFile::exists("setup.exe"));
    QVERIFY(!item->isFileOpen());
    SignalLog log(*item);
    // Give the transfer every chance to finish; the item must stay silent.
    QNetworkReply *reply = item->findChild<QNetworkReply *>();
    QVERIFY(reply);
    QTRY_VERIFY(reply->isFinished());
    // After the reply finishes, queued signals get time to arrive before the silence is checked.
    QTest::qWait(50);
    QVERIFY(log.events.isEmpty());
    QVERIFY(log.totals.isEmpty());
}

void TestDownloadItem::failedTransferSaysWhyAndLeavesNoFile_data()
{
    QTest::addColumn<QString>("pathAndQuery");
    QTest::addColumn<QString>("reason");

    // Only the prefix is compared, because the server's reason phrase may follow.
    QTest::newRow("server error") << "/error/setup.exe"
                                  << "The server answered 500";
    QTest::newRow("not found") << "/missing/setup.exe"
                               << "The server answered 404 Not Found.";
    QTest::newRow("connection closed mid-body")
        << "/broken/setup.exe"
        << "The connection closed before the whole file arrived.";
}

void TestDownloadItem::failedTransferSaysWhyAndLeavesNoFile()
{
    QFETCH(QString, pathAndQuery);
    QFETCH(QString, reason);

    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^DownloadItem::error "));
    QScopedPointer<DownloadItem> item(startDownload(pathAndQuery));
    // The file exists while the transfer runs and must be removed once it fails.
    QVERIFY(QFile::exists(item->fileName()));
    SignalLog log(*item);
    QTRY_VERIFY(log.completed());
    QCOMPARE(log.events, QStringList{"failed"});
    QVERIFY2(item->errorString().startsWith(reason), qPrintable(item->errorString()));
    QVERIFY(!QFile::exists(item->fileName()));
    // Hidden entries are listed too, so no leftover partial or temporary file goes unnoticed.
    QCOMPARE(QDir(desktop()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestDownloadItem::failedWriteSaysWhyAndLeavesNoFile()
{
    // Both pointers outlive the block, so the limit is lifted before any assertions or teardown
    // write files.
    DownloadItem *started = nullptr;
    SignalLog *log = nullptr;
    {
        // Room for a part of the body only.
        FileSizeLimit limit(TestHttpServer::ChunkSize);
        // Four chunks of 512 bytes make 2048 bytes against a 512-byte limit, so the write after
        // the first chunk fails with EFBIG.
        started = startDownload("/chunked/big.bin?n=4");
        log = new SignalLog(*started);
        QTRY_VERIFY(log->completed());
    }
    QScopedPointer<DownloadItem> item(started);
    // Declared after the item, the log is destroyed first, while the item it is connected to still
    // exists.
    QScopedPointer<SignalLog> events(log);
    QCOMPARE(events->events, QStringList{"failed"});
    QVERIFY2(item->errorString().startsWith("The file could not be written: "),
             qPrintable(item->errorString()));
    QVERIFY(!QFile::exists(item->fileName()));
}

void TestDownloadItem::onlyNetworkSourcesAreSaved_data()
{
    QTest::addColumn<QUrl>("source");
    // The local file is created below, so a refusal cannot come from the file being missing.
    QTest::newRow("local file") << QUrl::fromLocalFile(QDir::home().filePath("secret.txt"));
    QTest::newRow("data") << QUrl("data:application/octet-stream,secret");
}

void TestDownloadItem::onlyNetworkSourcesAreSaved()
{
    QFETCH(QUrl, source);
    QFile secret(QDir::home().filePath("secret.txt"));
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write("secret");
    secret.close();

    // The pattern matches both file: and data: URLs, one for each row.
    QTest::ignoreMessage(QtDebugMsg,
                         QRegularExpression("^Refused download that does not come from the "
                                            "network: QUrl\\(\"(file|data):.*\"\\)$"));
    QScopedPointer<DownloadItem> item(
        new DownloadItem(m_network.get(QNetworkRequest(source)), desktop()));
    QVERIFY(!item->isFileOpen());
    SignalLog log(*item);
    QNetworkReply *reply = item->findChild<QNetworkReply *>();
    QVERIFY(reply);
    QTRY_VERIFY(reply->isFinished());
    QTest::qWait(50);
    QVERIFY(log.events.isEmpty());
    QCOMPARE(QDir(desktop()).entryList(QDir::Files | QDir::Hidden), QStringList());
    // Both scheme spellings must count as network sources.
    QVERIFY(DownloadItem::isNetworkSource(QUrl("https://host/file.bin")));
    QVERIFY(DownloadItem::isNetworkSource(QUrl("HTTP://host/file.bin")));
}

void TestDownloadItem::unknownSizeReportsTotalMinusOne()
{
    QScopedPointer<DownloadItem> item(startDownload("/chunked/stream.bin?n=4"));
    SignalLog log(*item);
    QTRY_VERIFY(log.completed());
    QCOMPARE(log.events, QStringList{"ok"});
    // While the body arrives the size is unknown; the toolkit names it at the very end.
    QVERIFY(log.totals.size() >= 2);
    // Every report except the last must give -1 as the total.
    for (int i = 0; i + 1 < log.totals.size(); ++i)
        QCOMPARE(log.totals.at(i), qint64(-1));
    // Four chunks of 512 bytes: 2048 bytes in all, every one a 'c'.
    QCOMPARE(log.lastReceived, qint64(4 * TestHttpServer::ChunkSize));
    QCOMPARE(fileContents(item->fileName()), QByteArray(4 * TestHttpServer::ChunkSize, 'c'));
}

void TestDownloadItem::replyThatFinishedBeforeHandOverIsStillSaved()
{
    // The web engine may hand over a reply whose body has already arrived in full.
    QNetworkReply *reply = m_network.get(QNetworkRequest(m_server.url("/files/early.pdf")));
    // The whole body has arrived before the item exists, so no readyRead remains to deliver it.
    QTRY_VERIFY(reply->isFinished());

    QScopedPointer<DownloadItem> item(new DownloadItem(reply, desktop()));
    // The item takes ownership of the reply it is given.
    QCOMPARE(reply->parent(), item.data());
    SignalLog log(*item);
    QTRY_VERIFY(log.completed());
    QCOMPARE(log.events, QStringList{"ok"});
    QCOMPARE(fileContents(item->fileName()), TestHttpServer::body("/files/early.pdf"));
}

namespace {

// These are file-scope globals because qInstallMessageHandler takes a plain function, which cannot
// capture anything.
QStringList announcements;
QtMessageHandler previousHandler = nullptr;

void collectAnnouncements(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    // Any other message is passed on to the previous handler, so normal test output and
    // ignoreMessage keep working.
    if (type == QtDebugMsg && text.startsWith(QLatin1String("Downloading: ")))
        announcements << text;
    else
        previousHandler(type, context, text);
}

} // namespace

// The helper program names every file it starts; the client does not.
void TestDownloadItem::fileNameIsAnnouncedWhenAsked()
{
    announcements.clear();
    // The handler is active only around the two constructions, so the announcement must be made
    // while the item is being constructed.
    previousHandler = qInstallMessageHandler(collectAnnouncements);
    QScopedPointer<DownloadItem> quiet(startDownload("/files/quiet.exe"));
    QScopedPointer<DownloadItem> announced(
        startDownload("/files/setup.exe", DownloadItem::AnnounceFileName));
    qInstallMessageHandler(previousHandler);
    // Exactly one line is expected, from the item created with AnnounceFileName, with two spaces
    // and the full path in quotes.
    QCOMPARE(announcements, QStringList{"Downloading:  \"" + desktop() + "setup.exe\""});
}

TELORA_TEST_MAIN(TestDownloadItem)
#include "tst_download_item.moc"
