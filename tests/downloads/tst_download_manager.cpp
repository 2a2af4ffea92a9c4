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
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<DownloadManagerDialog *>(widget))
            found << dialog;
    return found;
}

// What a dialog shows, read through its form's object names.
struct DialogView
{
    DownloadManagerDialog *dialog;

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
    void failedDownloadEndsAsDownloadedAfterShowingFailure();
    void cancelClosesAtOnceAndKeepsThePartialFile();
    void openHandsTheFileToTheDesktop();
    void languageChangeResetsTheTexts();
    void contentTheEngineHandsOverIsSavedWhole();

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
    for (DownloadManagerDialog *dialog : dialogs())
        dialog->hide();
}

DialogView TestDownloadManager::start(const QString &pathAndQuery, DownloadItem **itemOut)
{
    const QList<DownloadManagerDialog *> before = dialogs();
    DownloadItem *item = DownloadManager::instance()->download(
        QNetworkRequest(m_server.url(pathAndQuery)), &m_network);
    if (itemOut)
        *itemOut = item;
    for (DownloadManagerDialog *dialog : dialogs())
        if (!before.contains(dialog))
            return DialogView{dialog};
    return DialogView{nullptr};
}

void TestDownloadManager::twoDownloadsGetTwoDialogsAndTwoItems()
{
    const int itemsBefore = DownloadManager::instance()->items().size();
    DownloadItem *first = nullptr;
    DownloadItem *second = nullptr;
    const DialogView one = start("/files/report.pdf", &first);
    const DialogView two = start("/files/report.pdf", &second);
    QVERIFY(one.dialog && two.dialog && one.dialog != two.dialog);
    QVERIFY(one.dialog->isVisible() && two.dialog->isVisible());
    QVERIFY(!one.dialog->isModal());
    QCOMPARE(DownloadManager::instance()->items().mid(itemsBefore),
             (QList<DownloadItem *>{first, second}));
    QCOMPARE(one.fileName(), first->fileName());
    QCOMPARE(two.fileName(), second->fileName());
    QVERIFY(first->fileName() != second->fileName());
    QCOMPARE(one.status(), QStringLiteral("Downloading..."));

    QTRY_COMPARE(one.status(), QStringLiteral("Downloaded"));
    QTRY_COMPARE(two.status(), QStringLiteral("Downloaded"));
    QVERIFY(!one.bar()->isVisible());
    QVERIFY(one.open()->isEnabled() && !one.cancel()->isEnabled());
}

void TestDownloadManager::requestsWithoutUrlOrFileAreDropped()
{
    const int itemsBefore = DownloadManager::instance()->items().size();
    const int dialogsBefore = dialogs().size();
    QCOMPARE(DownloadManager::instance()->download(QNetworkRequest(), &m_network), nullptr);
    QCOMPARE(DownloadManager::instance()->handleUnsupportedContent(nullptr), nullptr);

    // A desktop that cannot hold files: no item is kept and no dialog appears.
    const QByteArray home = qgetenv("HOME");
    const QString blocker = QString::fromLocal8Bit(home) + "/not-a-folder";
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    qputenv("HOME", (blocker + "/home").toLocal8Bit());
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Can't open file "));
    DownloadItem *item = DownloadManager::instance()->download(
        QNetworkRequest(m_server.url("/files/report.pdf")), &m_network);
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
    connect(item, qOverload<DownloadItem &, qint64, qint64>(&DownloadItem::downloadProgress), this,
            [&](DownloadItem &, qint64, qint64 total) {
                if (total < 0)
                    maxima << view.bar()->maximum();
            });
    QTRY_COMPARE(view.status(), QStringLiteral("Downloaded"));
    QVERIFY(!maxima.isEmpty());
    QCOMPARE(maxima.count(0), maxima.size());
    QCOMPARE(view.bar()->maximum(), 100);
}

void TestDownloadManager::failedDownloadEndsAsDownloadedAfterShowingFailure()
{
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^DownloadItem::error "));
    DownloadItem *item = nullptr;
    const DialogView view = start("/broken/setup.exe", &item);
    QStringList shown;
    connect(item, &DownloadItem::downloadFail, this, [&] { shown << view.status(); });
    QTRY_COMPARE(view.status(), QStringLiteral("Downloaded"));
    QCOMPARE(shown, QStringList{"Download Failed"});
    QVERIFY(view.open()->isEnabled());
    QVERIFY(!view.cancel()->isEnabled());
    QVERIFY(!view.bar()->isVisible());
}

void TestDownloadManager::cancelClosesAtOnceAndKeepsThePartialFile()
{
    DownloadItem *item = nullptr;
    const DialogView view = start("/chunked/long.bin?n=1000", &item);
    qint64 received = 0;
    connect(item, qOverload<DownloadItem &, qint64, qint64>(&DownloadItem::downloadProgress), this,
            [&](DownloadItem &, qint64 bytes, qint64) { received = bytes; });
    QTRY_VERIFY(received > 0);

    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^DownloadItem::error "));
    QTest::mouseClick(view.cancel(), Qt::LeftButton);
    QVERIFY(!view.dialog->isVisible());
    QTRY_COMPARE(view.status(), QStringLiteral("Downloaded"));
    QVERIFY(QFile::exists(item->fileName()));
    QVERIFY(QFileInfo(item->fileName()).size() > 0);
    QVERIFY(QFileInfo(item->fileName()).size() < 1000 * TestHttpServer::ChunkSize);
}

void TestDownloadManager::openHandsTheFileToTheDesktop()
{
    UrlCatcher catcher;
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
    view.dialog->setWindowTitle(QStringLiteral("changed"));

    QEvent change(QEvent::LanguageChange);
    QApplication::sendEvent(view.dialog, &change);
    QCOMPARE(view.dialog->windowTitle(), QStringLiteral("Downloads"));
    QCOMPARE(view.status(), QStringLiteral("Downloading..."));
    QCOMPARE(view.fileName(), QString());
    QCOMPARE(view.cancel()->text(), QStringLiteral("Cancel"));
    QCOMPARE(view.open()->text(), QStringLiteral("Open"));
}

void TestDownloadManager::contentTheEngineHandsOverIsSavedWhole()
{
    DemoServer demo;
    QVERIFY(demo.isRunning());
    const QByteArray expected = demo.get("/files/report.pdf");
    QVERIFY(expected.startsWith("%PDF"));

    QWebPage page;
    page.setForwardUnsupportedContent(true);
    DownloadItem *item = nullptr;
    bool completed = false;
    connect(&page, &QWebPage::unsupportedContent, this, [&](QNetworkReply *reply) {
        item = DownloadManager::instance()->handleUnsupportedContent(reply);
        connect(item, &DownloadItem::downloadComplete, this, [&] { completed = true; });
    });
    page.mainFrame()->load(demo.url("/files/report.pdf"));
    QTRY_VERIFY(completed);
    QVERIFY(QFileInfo(item->fileName()).fileName().startsWith(QLatin1String("report")));
    QCOMPARE(QFileInfo(item->fileName()).suffix(), QStringLiteral("pdf"));
    QFile saved(item->fileName());
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), expected);
}

TELORA_TEST_MAIN(TestDownloadManager)
#include "tst_download_manager.moc"
