/*
 * Tests GetFlashHelperWindow inside the test process: its static helpers downloadPageUrl,
 * installerEnvironment and shellQuoted directly, and its slots by calling them by hand against
 * DemoServer pages. FLASHHELPER_URL is set before each window is built, since the window reads its
 * start page from it. Checks read the status bar message, the child named progressBar and the
 * temporary folder, where a download lives in a "flashhelper-" folder until its installer has run
 * and both are removed.
 */
#include "DemoServer.h"
#include "GetFlashHelperWindow.h"
#include "TestIsolation.h"

#include <QNetworkAccessManager>
#include <QPointer>
#include <QProgressBar>
#include <QStatusBar>
#include <QWebView>

namespace {

QProgressBar *progressBar(GetFlashHelperWindow &window)
{
    // Looked up by object name among the window's children.
    return window.findChild<QProgressBar *>(QStringLiteral("progressBar"));
}

QString statusText(GetFlashHelperWindow &window)
{
    return window.statusBar()->currentMessage();
}

// What lies in the temporary folder, leaving out this test process's own folders
// (the demo service's port file).
QStringList tempEntries()
{
    QStringList entries;
    for (const QString &name :
         QDir(QDir::tempPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        if (!name.startsWith(QCoreApplication::applicationName()))
            entries << name;
    return entries;
}

// The files in the temporary folder and in the helper's folders inside it, by name.
QStringList tempFiles()
{
    QStringList names;
    // A file directly in the temporary folder counts by its own name; a helper folder counts by
    // the files inside it, and other folders are skipped.
    for (const QString &entry : tempEntries()) {
        const QFileInfo info(QDir(QDir::tempPath()).filePath(entry));
        if (!info.isDir())
            names << entry;
        else if (entry.startsWith(QLatin1String("flashhelper-")))
            names << QDir(info.filePath()).entryList(QDir::Files | QDir::Hidden);
    }
    return names;
}

} // namespace

// The helper window in this process. Its run ends with QCoreApplication::exit, which
// here only marks the loop as ended, so the waits below poll instead of nesting loops.
class TestFlashHelperWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void downloadPageComesFromTheEnvironment();
    void pathEntryIsLedByTheInstallerFolder_data();
    void pathEntryIsLedByTheInstallerFolder();
    void quotedPathReachesTheShellUnchanged_data();
    void quotedPathReachesTheShellUnchanged();
    void titleFollowsThePage();
    void replyWithNetworkErrorIsIgnored();
    void unknownSizeShowsTheBusyBar();

private:
    DemoServer m_server;
};

void TestFlashHelperWindow::initTestCase()
{
    QVERIFY(m_server.isRunning());
}

void TestFlashHelperWindow::downloadPageComesFromTheEnvironment()
{
    // Without the variable the built-in vendor page is used; only its host suffix and path are
    // checked.
    qunsetenv("FLASHHELPER_URL");
    const QUrl vendor = GetFlashHelperWindow::downloadPageUrl();
    QVERIFY(vendor.host().endsWith(QLatin1String(".example")));
    QCOMPARE(vendor.path(), QStringLiteral("/go/getflashplayer"));

    const QUrl page = m_server.url("/flash/go/getflashplayer?code=1");
    // toEncoded gives the exact bytes, and downloadPageUrl must read them back as the same URL.
    qputenv("FLASHHELPER_URL", page.toEncoded());
    QCOMPARE(GetFlashHelperWindow::downloadPageUrl(), page);
    // Cleared again so windows built in later tests do not pick this page up.
    qunsetenv("FLASHHELPER_URL");
}

void TestFlashHelperWindow::pathEntryIsLedByTheInstallerFolder_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QStringList>("expected");

    // The other entries must pass through unchanged and in order; MYPATH and PATHEXT contain
    // "PATH" but are not the search path entry.
    const QStringList others{"HOME=/root", "MYPATH=/a", "PATHEXT=.sh"};
    QTest::newRow("PATH") << others + QStringList{"PATH=/usr/bin:/bin"}
                          << others + QStringList{"PATH=/tmp/dl:/usr/bin:/bin"};
    // The name is matched without regard to case and keeps its own spelling, "Path".
    QTest::newRow("other case keeps its name")
        << QStringList{"Path=/x"} << QStringList{"Path=/tmp/dl:/x"};
    // An empty value gets the folder alone, with no trailing colon.
    QTest::newRow("empty PATH") << QStringList{"PATH="} << QStringList{"PATH=/tmp/dl"};
    // With no PATH entry nothing is added.
    QTest::newRow("no PATH") << others << others;
}

void TestFlashHelperWindow::pathEntryIsLedByTheInstallerFolder()
{
    QFETCH(QStringList, environment);
    QFETCH(QStringList, expected);
    // The folder placed first is the installer's folder, "/tmp/dl"; the file name and its space
    // are not part of it.
    QCOMPARE(GetFlashHelperWindow::installerEnvironment(environment, "/tmp/dl/install me.sh"),
             expected);
}

void TestFlashHelperWindow::quotedPathReachesTheShellUnchanged_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("plain") << "/tmp/installer.sh";
    QTest::newRow("spaces") << "/tmp/my folder/installer 1.sh";
    QTest::newRow("quotes") << "/tmp/it's \"here\"/a'b.sh";
    // Command substitution, backticks, pipes and globs must all stay literal text.
    QTest::newRow("shell syntax") << "/tmp/$(touch x);`id`|&*?.sh";
}

void TestFlashHelperWindow::quotedPathReachesTheShellUnchanged()
{
    QFETCH(QString, path);
    QProcess shell;
    // printf '%s' prints its one argument with no newline, so the output equals path only if the
    // quoting yields one word with no expansion.
    shell.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"),
                 QStringLiteral("printf '%s' ") + GetFlashHelperWindow::shellQuoted(path)});
    QVERIFY(shell.waitForFinished());
    QCOMPARE(QString::fromLocal8Bit(shell.readAllStandardOutput()), path);
}

void TestFlashHelperWindow::titleFollowsThePage()
{
    qputenv("FLASHHELPER_URL", "about:blank");
    GetFlashHelperWindow window;
    // The window opens maximized and keeps the bar hidden until a download starts.
    QVERIFY(window.isMaximized());
    QVERIFY(!progressBar(window)->isVisible());

    // The page title is trimmed of surrounding spaces and the newline.
    window.webview_titleChanged(QStringLiteral("  Adobe Flash Player\n"));
    QCOMPARE(window.windowTitle(), QStringLiteral("Adobe Flash Player"));
    QEvent change(QEvent::LanguageChange);
    QApplication::sendEvent(&window, &change);
    // A language change resets the title to "Get Flash", dropping the page's title.
    QCOMPARE(window.windowTitle(), QStringLiteral("Get Flash"));
}

void TestFlashHelperWindow::replyWithNetworkErrorIsIgnored()
{
    qputenv("FLASHHELPER_URL", m_server.url("/").toEncoded());
    GetFlashHelperWindow window;
    QNetworkAccessManager network;
    // The QPointer turns null once the reply is deleted, which the later check relies on.
    QPointer<QNetworkReply> failed = network.get(QNetworkRequest(m_server.url("/__drop")));
    QTRY_VERIFY(failed->isFinished());
    QVERIFY(failed->error() != QNetworkReply::NoError);

    // Handed to the slot as if the page had offered it as unsupported content.
    window.webpage_unsupportedContent(failed);
    QCOMPARE(statusText(window), QString());
    QVERIFY(!progressBar(window)->isVisible());
    // QTRY polls and runs the event loop, so a deferred deletion of the reply can take effect.
    QTRY_VERIFY(!failed); // disposed of, not kept
    QCOMPARE(tempFiles(), QStringList());

    // The page is still usable: the next download it offers is taken and run.
    const QWebView *view = window.findChild<QWebView *>(QStringLiteral("webView"));
    // Waits until the page has loaded at "/" before offering a download.
    QTRY_VERIFY(view->url().path() == QLatin1String("/"));
    window.webpage_downloadRequested(
        QNetworkRequest(m_server.url("/flash/installer.sh?code=0&name=later")));
    QCOMPARE(statusText(window), QStringLiteral("Downloading"));
    QVERIFY(progressBar(window)->isVisible());
    // One file, saved under the name from the download's path, inside a single "flashhelper-"
    // folder.
    QCOMPARE(tempFiles(), QStringList{"installer.sh"});
    QCOMPARE(tempEntries().size(), 1);
    QVERIFY(tempEntries().first().startsWith(QLatin1String("flashhelper-")));
    // Later offers are ignored in every state after the first one.
    window.webpage_downloadRequested(
        QNetworkRequest(m_server.url("/flash/installer.sh?code=0&name=second")));
    QCOMPARE(tempFiles(), QStringList{"installer.sh"});
    QTRY_COMPARE(statusText(window), QStringLiteral("Download Complete"));
    // The installer ran and was removed with its folder.
    QTRY_COMPARE(tempEntries(), QStringList());
}

void TestFlashHelperWindow::unknownSizeShowsTheBusyBar()
{
    // This page serves its installer without a total size.
    qputenv("FLASHHELPER_URL", m_server.url("/flash/page-unknown-size?code=0").toEncoded());
    GetFlashHelperWindow window;
    QProgressBar *bar = progressBar(window);
    QTRY_COMPARE(statusText(window), QStringLiteral("Downloading"));
    // The body arrives in slow parts of unknown total: the bar stays busy meanwhile.
    QTRY_VERIFY(bar->isVisible() && bar->maximum() == 0 && bar->minimum() == 0);
    QTRY_COMPARE(statusText(window), QStringLiteral("Download Complete"));
    QVERIFY(!bar->isVisible());
    // After the download the bar is hidden and its range goes back to a maximum of 100.
    QCOMPARE(bar->maximum(), 100);
    QTRY_COMPARE(tempEntries(), QStringList());
}

TELORA_TEST_MAIN(TestFlashHelperWindow)
#include "tst_flashhelper_window.moc"
