#include "GetFlashHelperWindow.h"
#include "ui_GetFlashHelperWindow.h"

#include "DownloadItem.h"
#include "ProgressDisplay.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QWebPage>

namespace {

const char VendorDownloadPage[] = "http://get.flashvendor.example/go/getflashplayer";

} // namespace

GetFlashHelperWindow::GetFlashHelperWindow(QWidget *parent)
    : QMainWindow(parent), ui(new Ui::GetFlashHelperWindow)
{
    ui->setupUi(this);
    ui->progressBar->hide();
    QWebPage *page = ui->webView->page();
    page->setForwardUnsupportedContent(true);
    connect(ui->webView, &QWebView::titleChanged, this,
            &GetFlashHelperWindow::webview_titleChanged);
    connect(page, &QWebPage::downloadRequested, this,
            &GetFlashHelperWindow::webpage_downloadRequested);
    connect(page, &QWebPage::unsupportedContent, this,
            &GetFlashHelperWindow::webpage_unsupportedContent);
    ui->webView->load(downloadPageUrl());
    showMaximized();
}

GetFlashHelperWindow::~GetFlashHelperWindow()
{
    // The installer must not outlive the run, nor keep running from a folder that goes.
    delete m_installer;
    m_item.reset();
    removeRunFolder();
    delete ui;
}

QUrl GetFlashHelperWindow::downloadPageUrl()
{
    const QByteArray configured = qgetenv("FLASHHELPER_URL");
    if (!configured.isEmpty())
        return QUrl::fromUserInput(QString::fromLocal8Bit(configured));
    return QUrl(QString::fromLatin1(VendorDownloadPage));
}

QStringList GetFlashHelperWindow::installerEnvironment(const QStringList &environment,
                                                       const QString &installerPath)
{
    static const QRegularExpression pathEntry(QStringLiteral("^(PATH)=(.*)"),
                                              QRegularExpression::CaseInsensitiveOption);
    const QString folder = QFileInfo(installerPath).absolutePath();
    QStringList result;
    result.reserve(environment.size());
    for (const QString &entry : environment) {
        const QRegularExpressionMatch match = pathEntry.match(entry);
        if (!match.hasMatch()) {
            result.append(entry);
            continue;
        }
        const QString previous = match.captured(2);
        result.append(match.captured(1) + QLatin1Char('=') + folder +
                      (previous.isEmpty() ? QString() : QLatin1Char(':') + previous));
    }
    return result;
}

QString GetFlashHelperWindow::shellQuoted(const QString &path)
{
    QString quoted = path;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

void GetFlashHelperWindow::webview_titleChanged(const QString &title)
{
    setWindowTitle(title.trimmed());
}

void GetFlashHelperWindow::webpage_downloadRequested(const QNetworkRequest &request)
{
    // Nothing is fetched for an offer that would be ignored anyway.
    if (m_item || !DownloadItem::isNetworkSource(request.url()))
        return;
    webpage_unsupportedContent(ui->webView->page()->networkAccessManager()->get(request));
}

void GetFlashHelperWindow::webpage_unsupportedContent(QNetworkReply *reply)
{
    if (!reply)
        return;
    // Only the first download of a run is taken, and only from the network: a page
    // must not get a local program run. The receiver of a handed-over reply is the
    // one to dispose of it.
    if (m_item || reply->error() != QNetworkReply::NoError ||
        !DownloadItem::isNetworkSource(reply->url())) {
        reply->abort();
        reply->deleteLater();
        return;
    }
    m_item = std::make_unique<DownloadItem>(reply, makeRunFolder(), DownloadItem::AnnounceFileName);
    if (!m_item->isFileOpen()) {
        removeRunFolder();
        endRun(DownloadFailedExitCode);
    }
    connect(m_item.get(), &DownloadItem::downloadProgress, this,
            &GetFlashHelperWindow::downloadProgress);
    connect(m_item.get(), &DownloadItem::finished, this, &GetFlashHelperWindow::downloadFinished);
    statusBar()->showMessage(tr("Downloading"));
    ui->progressBar->show();
}

// A folder of this run's own, so that the folder leading the installer's PATH holds
// nothing anyone else could have put there. Empty when it cannot be made.
QString GetFlashHelperWindow::makeRunFolder()
{
    // Empty when TMPDIR names nothing usable; the folder must then not land in the root.
    const QString tempFolder = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    if (!tempFolder.isEmpty() && QDir().mkpath(tempFolder)) {
        m_runFolder =
            std::make_unique<QTemporaryDir>(tempFolder + QStringLiteral("/flashhelper-XXXXXX"));
        if (m_runFolder->isValid() &&
            QFile::setPermissions(m_runFolder->path(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            return m_runFolder->path();
    }
    qDebug() << "Can't make a private folder in" << tempFolder;
    m_runFolder.reset();
    return QString();
}

void GetFlashHelperWindow::downloadProgress(DownloadItem &, qint64 bytesReceived, qint64 bytesTotal)
{
    ProgressDisplay::show(ui->progressBar, bytesReceived, bytesTotal);
}

void GetFlashHelperWindow::downloadFinished(bool ok)
{
    if (m_runEnded)
        return;
    if (!ok) {
        downloadFailed();
        return;
    }
    ProgressDisplay::showFull(ui->progressBar);
    ui->progressBar->hide();
    statusBar()->showMessage(tr("Download Complete"));
    startInstaller();
}

// The item has already removed the partial installer.
void GetFlashHelperWindow::downloadFailed()
{
    ui->progressBar->hide();
    statusBar()->showMessage(tr("Download Failed"));
    removeRunFolder();
    endRun(DownloadFailedExitCode);
}

void GetFlashHelperWindow::startInstaller()
{
    const QString installerPath = m_item->fileName();
    QFile::setPermissions(installerPath,
                          QFile::permissions(installerPath) | QFile::ExeOwner | QFile::ExeUser);

    m_installer = new QProcess(this);
    m_installer->setEnvironment(installerEnvironment(QProcess::systemEnvironment(), installerPath));
    m_installer->setProcessChannelMode(QProcess::ForwardedChannels);
    connect(m_installer, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            &GetFlashHelperWindow::adobe_install_finished);
    connect(m_installer, &QProcess::errorOccurred, this, &GetFlashHelperWindow::installerError);

    const QString nativePath = QDir::toNativeSeparators(installerPath);
    m_installer->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), shellQuoted(nativePath)},
                       QIODevice::ReadWrite);
    qDebug() << "Started process: " << nativePath;
}

void GetFlashHelperWindow::installerError(QProcess::ProcessError error)
{
    // A process that never started never finishes either.
    if (error != QProcess::FailedToStart)
        return;
    removeRunFolder();
    endRun(DownloadFailedExitCode);
}

void GetFlashHelperWindow::adobe_install_finished(int exitCode, QProcess::ExitStatus exitStatus)
{
    removeRunFolder();
    // A command interpreter killed by a signal reports no exit code of its own; that
    // must not read as a successful installation.
    endRun(exitStatus == QProcess::CrashExit ? DownloadFailedExitCode : exitCode);
}

void GetFlashHelperWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        setWindowTitle(tr("Get Flash"));
}

// Removes the installer together with its folder.
void GetFlashHelperWindow::removeRunFolder()
{
    if (m_item)
        QFile::remove(m_item->fileName());
    m_runFolder.reset();
}

void GetFlashHelperWindow::endRun(int exitCode)
{
    // The first outcome stands: later signals of the item or process must not replace it.
    if (m_runEnded)
        return;
    m_runEnded = true;
    QCoreApplication::exit(exitCode);
}
