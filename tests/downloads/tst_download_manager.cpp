/*
 * Tests DownloadManager and its per-download DownloadManagerDialog as a user sees them. Downloads
 * start through the manager's singleton. start() finds the new dialog by comparing the top-level
 * widgets before and after, and DialogView reads its labels, bar and buttons by object name.
 * cleanup() only hides dialogs, so dialogs and the manager's item list carry over from test to
 * test; each test therefore counts what exists first and checks only what it added. Two tests load
 * DemoServer pages in a QWebPage to drive the engine's unsupported-content and download-request
 * paths.
 */
#include "DemoServer.h"
#include "DownloadItem.h"
#include "DownloadManager.h"
#include "DownloadManagerDialog.h"
#include "TestHttpServer.h"
#include "TestIsolation.h"

#include <QDesktopServices>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QWebFrame>
#include <QWebPage>

namespace {

QList<DownloadManagerDialog *> dialogs()
{
    QList<DownloadManagerDialog *> found;
    // topLevelWidgets() also lists hidden widgets, so dialogs hidden by cleanup() stay in every
    // count.
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<DownloadManagerDialog *>(widget))
            found << dialog;
    return found;
}

// What a dialog shows, read through its form's object names.
struct DialogView
{
    DownloadManagerDialog *dialog;

    // The names are the object names from the dialog's form; the tests find each widget again on
    // every call.
    QString status() const { return label("statusLabel")->text(); }
    QString fileName() const { return label("filenameLabel")->text(); }
    QProgressBar *bar() const { return dialog->findChild<QProgressBar *>("progressBar"); }
    QPushButton *cancel() const { return dialog->findChild<QPushButton *>("cancelButton"); }
    QPushButton *open() const { return dialog->findChild<QPushButton *>("openFileButton"); }
    QLabel *label(const char *name) const { return dialog->findChild<QLabel *>(name); }
};

// Collects the URLs the desktop is asked to open instead of launching anything.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    // QDesktopServices calls this slot by the name "open" given in setUrlHandler, so the two names
    // must stay the same.
    void open(const QUrl &url) { urls << url; }
};

} // namespace

class TestDownloadManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void twoDownloadsGetTwoDialogsAndTwoItems();
    void requestsWithoutUrlOrFileAreDropped();
    void unknownSizeShowsTheBusyBar();
    void failedDownloadSaysWhyAndLeavesNoFile_data();
    void failedDownloadSaysWhyAndLeavesNoFile();
    void cancelClosesAtOnceAndRemovesThePartialFile();
    void openHandsTheFileToTheDesktop();
    void languageChangeResetsTheTexts();
    void contentTheEngineHandsOverIsSavedWhole();
    void localFileOfferedByANetworkPageIsRefused();

private:
    // Starts a download through the manager and returns its new dialog.
    DialogView start(const QString &pathAndQuery, DownloadItem **item = nullptr);

    TestHttpServer m_server;
    QNetworkAccessManager m_network;
};

void TestDownloadManager::initTestCase()
{
    QVERIFY(m_server.isListening());
}

void TestDownloadManager::cleanup()
{
    // Dialogs are hidden rather than deleted, which is why the tests compare counts instead of
    // expecting none.
    for (DownloadManagerDialog *dialog : dialogs())
        dialog->hide();
}

DialogView TestDownloadManager::start(const QString &pathAndQuery, DownloadItem **itemOut)
{
    // A snapshot of the current dialogs, taken before the download, so the new one can be told
    // apart.
    const QList<DownloadManagerDialog *> before = dialogs();
    DownloadItem *item = DownloadManager::instance()->download(
        QNetworkRequest(m_server.url(pathAndQuery)), &m_network);
    if (itemOut)
        *itemOut = item;
    for (DownloadManagerDialog *dialog : dialogs())
        if (!before.contains(dialog))
            return DialogView{dialog};
    // No new dialog appeared, for example when the manager dropped the request.
    return DialogView{nullptr};
}

void TestDownloadManager::twoDownloadsGetTwoDialogsAndTwoItems()
{
    // The manager's list keeps items from earlier tests; mid(itemsBefore) keeps only the two added
    // here, in order.
    const int itemsBefore = DownloadManager::instance()->items().size();
    DownloadItem *first = nullptr;
    DownloadItem *second = nullptr;
    const DialogView one = start("/files/report.pdf", &first);
    // The same URL twice must still give two distinct files, through collision numbering.
    const DialogView two = start("/files/report.pdf", &second);
    QVERIFY(one.dialog && two.dialog && one.dialog != two.dialog);
    QVERIFY(one.dialog->isVisible() && two.dialog->isVisible());
    QVERIFY(!one.dialog->isModal());
    QCOMPARE(DownloadManager::instance()->items().mid(itemsBefore),
             (QList<DownloadItem *>{first, second}));
    QCOMPARE(one.fileName(), first->fileName());
    QCOMPARE(two.fileName(), second->fileName());
    QVERIFY(first->fileName() != second->fileName());
    // The status is read right after start, before the event loop has delivered any of the body.
    QCOMPARE(one.status(), QStringLiteral("Downloading..."));

    QTRY_COMPARE(one.status(), QStringLiteral("Downloaded"));
    QTRY_COMPARE(two.status(), QStringLiteral("Downloaded"));
    QVERIFY(!one.bar()->isVisible());
    // A finished download hides the bar, enables Open and disables Cancel.
    QVERIFY(one.open()->isEnabled() && !one.cancel()->isEnabled());
}

void TestDownloadManager::requestsWithoutUrlOrFileAreDropped()
{
    const int itemsBefore = DownloadManager::instance()->items().size();
    const int dialogsBefore = dialogs().size();
    // An empty request and a null reply both give nullptr and create nothing.
    QCOMPARE(DownloadManager::instance()->download(QNetworkRequest(), &m_network), nullptr);
    QCOMPARE(DownloadManager::instance()->handleUnsupportedContent(nullptr), nullptr);

    // A desktop that cannot hold files: no item is kept and no dialog appears.
    const QByteArray home = qgetenv("HOME");
    const QString blocker = QString::fromLocal8Bit(home) + "/not-a-folder";
    QFile file(blocker);
    // The open file is the blocker that makes the download folder impossible to create under the
    // changed HOME.
    QVERIFY(file.open(QIODevice::WriteOnly));
    qputenv("HOME", (blocker + "/home").toLocal8Bit());
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Can't open file "));
    DownloadItem *item = DownloadManager::instance()->download(
        QNetworkRequest(m_server.url("/files/report.pdf")), &m_network);
    // HOME is restored at once, before the assertions, so a failure cannot leave later tests with
    // a blocked home.
    qputenv("HOME", home);
    QCOMPARE(item, nullptr);

    QCOMPARE(DownloadManager::instance()->items().size(), itemsBefore);
    QCOMPARE(dialogs().size(), dialogsBefore);
}

void TestDownloadManager::unknownSizeShowsTheBusyBar()
{
    DownloadItem *item = nullptr;
    const DialogView view = start("/chunked/stream.bin?n=4", &item);
    QVERIFY(item);
    // Connected after the dialog, so this sees the bar as each report left it.
    QList<int> maxima;
    // Slots run in connection order, so this one sees the bar after the dialog has already updated
    // it.
    connect(item, &DownloadItem::downloadProgress, this, [&](DownloadItem &, qint64, qint64 total) {
        if (total < 0)
            maxima << view.bar()->maximum();
    });
    QTRY_COMPARE(view.status(), QStringLiteral("Downloaded"));
    QVERIFY(!maxima.isEmpty());
    // Every report of unknown size must leave the maximum at 0, which makes QProgressBar show its
    // busy indicator.
    QCOMPARE(maxima.count(0), maxima.size());
    // Once the download finishes, the bar is back to a 0–100 range.
    QCOMPARE(view.bar()->maximum(), 100);
}

void TestDownloadManager::failedDownloadSaysWhyAndLeavesNoFile_data()
{
    QTest::addColumn<QString>("pathAndQuery");
    QTest::addColumn<QString>("status");

    // Each status is "Download Failed: " followed by the reason the item gives.
    QTest::newRow("connection closed mid-body")
        << "/broken/setup.exe"
        << "Download Failed: The connection closed before the whole file arrived.";
    QTest::newRow("not found") << "/missing/setup.exe"
                               << "Download Failed: The server answered 404 Not Found.";
    QTest::newRow("server error") << "/error/setup.exe"
                                  << "Download Failed: The server answered 500 Internal Server "
                                     "Error.";
}

void TestDownloadManager::failedDownloadSaysWhyAndLeavesNoFile()
{
    QFETCH(QString, pathAndQuery);
    QFETCH(QString, status);

    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^DownloadItem::error "));
    DownloadItem *item = nullptr;
    const DialogView view = start(pathAndQuery, &item);
    QVERIFY(QFile::exists(item->fileName()));
    // The spy is attached after start, before finished can fire, because finished needs the event
    // loop to run first.
    QSignalSpy finished(item, &DownloadItem::finished);
    QVERIFY(finished.wait());
    QCOMPARE(finished.first().first().toBool(), false);
    QCOMPARE(view.status(), status);
    QVERIFY(!view.open()->isEnabled());
    QVERIFY(!view.cancel()->isEnabled());
    QVERIFY(!view.bar()->isVisible());
    QVERIFY(!QFile::exists(item->fileName()));
}

void TestDownloadManager::cancelClosesAtOnceAndRemovesThePartialFile()
{
    DownloadItem *item = nullptr;
    // 1000 pieces 40 ms apart take about 40 seconds, so the download is certainly still running
    // when Cancel is clicked.
    const DialogView view = start("/chunked/long.bin?n=1000", &item);
    qint64 received = 0;
    connect(item, &DownloadItem::downloadProgress, this,
            [&](DownloadItem &, qint64 bytes, qint64) { received = bytes; });
    // Waiting for the first bytes makes sure a partial file exists before cancelling.
    QTRY_VERIFY(received > 0);
    QSignalSpy finished(item, &DownloadItem::finished);

    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^DownloadItem::error "));
    QTest::mouseClick(view.cancel(), Qt::LeftButton);
    // The dialog must close inside the click itself, while the finished(false) report may follow
    // later.
    QVERIFY(!view.dialog->isVisible());
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(finished.first().first().toBool(), false);
    QCOMPARE(view.status(), QStringLiteral("Download Canceled"));
    QVERIFY(!view.open()->isEnabled());
    // The partial file must be removed after a cancel.
    QVERIFY(!QFile::exists(item->fileName()));
}

void TestDownloadManager::openHandsTheFileToTheDesktop()
{
    UrlCatcher catcher;
    // Opening file: URLs is redirected to the catcher, so nothing is launched; the handler is
    // removed straight after the click.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    DownloadItem *item = nullptr;
    const DialogView view = start("/files/report.pdf", &item);
    QTRY_VERIFY(view.open()->isEnabled());
    QTest::mouseClick(view.open(), Qt::LeftButton);
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QCOMPARE(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(item->fileName())});
}

void TestDownloadManager::languageChangeResetsTheTexts()
{
    const DialogView view = start("/files/report.pdf");
    QTRY_COMPARE(view.status(), QStringLiteral("Downloaded"));
    // A changed title shows whether the language change resets it.
    view.dialog->setWindowTitle(QStringLiteral("changed"));

    QEvent change(QEvent::LanguageChange);
    QApplication::sendEvent(view.dialog, &change);
    QCOMPARE(view.dialog->windowTitle(), QStringLiteral("Downloads"));
    // The language change puts the texts back to their first state, even though the download has
    // already finished.
    QCOMPARE(view.status(), QStringLiteral("Downloading..."));
    QCOMPARE(view.fileName(), QString());
    QCOMPARE(view.cancel()->text(), QStringLiteral("Cancel"));
    QCOMPARE(view.open()->text(), QStringLiteral("Open"));
}

void TestDownloadManager::contentTheEngineHandsOverIsSavedWhole()
{
    DemoServer demo;
    QVERIFY(demo.isRunning());
    // The expected bytes are fetched directly from the demo server, to compare with what goes
    // through the engine.
    const QByteArray expected = demo.get("/files/report.pdf");
    QVERIFY(expected.startsWith("%PDF"));

    QWebPage page;
    // With forwarding on, content the page cannot show is emitted through unsupportedContent
    // instead of being dropped.
    page.setForwardUnsupportedContent(true);
    DownloadItem *item = nullptr;
    bool completed = false;
    connect(&page, &QWebPage::unsupportedContent, this, [&](QNetworkReply *reply) {
        // The manager takes over the engine's reply, which may already hold part of the body.
        item = DownloadManager::instance()->handleUnsupportedContent(reply);
        connect(item, &DownloadItem::finished, this, [&](bool ok) { completed = ok; });
    });
    page.mainFrame()->load(demo.url("/files/report.pdf"));
    // completed turns true only on a successful finish.
    QTRY_VERIFY(completed);
    // Earlier tests may have saved report.pdf already, so only the prefix and suffix are checked,
    // allowing a numbered name.
    QVERIFY(QFileInfo(item->fileName()).fileName().startsWith(QLatin1String("report")));
    QCOMPARE(QFileInfo(item->fileName()).suffix(), QStringLiteral("pdf"));
    QFile saved(item->fileName());
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), expected);
}

// A page from the network must not get a local file copied to the desktop by offering
// it for download.
void TestDownloadManager::localFileOfferedByANetworkPageIsRefused()
{
    DemoServer demo;
    QVERIFY(demo.isRunning());
    const QString secret = QDir::home().filePath(QStringLiteral("secret.txt"));
    QFile file(secret);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("private");
    file.close();
    const QUrl local = QUrl::fromLocalFile(secret);
    const QString desktop = DownloadManager::downloadDirectory();
    // The download folder is listed now, so the check at the end detects any file added by this
    // test.
    const QStringList onDesktop = QDir(desktop).entryList(QDir::Files);
    const int itemsBefore = DownloadManager::instance()->items().size();
    const int dialogsBefore = dialogs().size();

    QWebPage page;
    QList<QUrl> requested;
    // What the client's window does with a page's download request.
    connect(&page, &QWebPage::downloadRequested, this,
            [&page, &requested](const QNetworkRequest &request) {
                requested << request.url();
                DownloadManager::instance()->download(request, page.networkAccessManager());
            });
    QTest::ignoreMessage(QtDebugMsg,
                         QRegularExpression("^Refused download that does not come from the "
                                            "network: QUrl\\(\"file://.*/secret.txt\"\\)$"));
    QUrl offer = demo.url(QStringLiteral("/downloads/offer"));
    // The local file URL is percent-encoded into the href parameter of the demo page.
    offer.setQuery(QStringLiteral("href=") +
                   QString::fromLatin1(QUrl::toPercentEncoding(local.toString())));
    page.mainFrame()->load(offer);
    // The engine must have requested exactly the local file, so the refusal below is really put to
    // the test.
    QTRY_COMPARE(requested, QList<QUrl>{local});
    // Whatever would be copied has had time to arrive.
    QTest::qWait(100);

    QCOMPARE(DownloadManager::instance()->items().size(), itemsBefore);
    QCOMPARE(dialogs().size(), dialogsBefore);
    // No item, no dialog and no new file on the desktop: the request was refused outright.
    QCOMPARE(QDir(desktop).entryList(QDir::Files), onDesktop);
}

TELORA_TEST_MAIN(TestDownloadManager)
#include "tst_download_manager.moc"
