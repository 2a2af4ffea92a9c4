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
    webpage_unsupportedContent(ui->webView->page()->networkAccessManager()->get(request));
}

void GetFlashHelperWindow::webpage_unsupportedContent(QNetworkReply *reply)
{
    if (!reply)
        return;
    if (m_item || reply->error() != QNetworkReply::NoError) {
        // Only the first download of a run is taken; the receiver of a handed-over
        // reply is the one to dispose of it.
        reply->abort();
        reply->deleteLater();
        return;
    }
    m_item = new DownloadItem(reply);
    if (!m_item->isFileOpen())
        endRun(DownloadFailedExitCode);
    connect(m_item, &DownloadItem::downloadComplete, this, &GetFlashHelperWindow::downloadComplete);
    connect(m_item, qOverload<DownloadItem &, qint64, qint64>(&DownloadItem::downloadProgress),
            this, &GetFlashHelperWindow::downloadProgress);
    connect(m_item, &DownloadItem::downloadFail, this, &GetFlashHelperWindow::downloadFail);
    statusBar()->showMessage(tr("Downloading"));
    ui->progressBar->show();
}

void GetFlashHelperWindow::downloadProgress(DownloadItem &, qint64 bytesReceived, qint64 bytesTotal)
{
    ProgressDisplay::show(ui->progressBar, bytesReceived, bytesTotal);
}

void GetFlashHelperWindow::downloadFail(DownloadItem &)
{
    if (m_downloadFailed)
        return;
    m_downloadFailed = true;
    ui->progressBar->hide();
    statusBar()->showMessage(tr("Download Failed"));
    removeInstaller();
    endRun(DownloadFailedExitCode);
}

void GetFlashHelperWindow::downloadComplete(DownloadItem &)
{
    // The item also completes after a failure; a partial installer must never run.
    if (m_downloadFailed || m_runEnded)
        return;
    ProgressDisplay::showFull(ui->progressBar);
    ui->progressBar->hide();
    statusBar()->showMessage(tr("Download Complete"));
    startInstaller();
}

void GetFlashHelperWindow::startInstaller()
{
    const QString installerPath = m_item->fileName();
    QFile::setPermissions(installerPath,
                          QFile::permissions(installerPath) | QFile::ExeOwner | QFile::ExeUser);

    auto *process = new QProcess(this);
    process->setEnvironment(installerEnvironment(QProcess::systemEnvironment(), installerPath));
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            &GetFlashHelperWindow::adobe_install_finished);
    connect(process, &QProcess::errorOccurred, this, &GetFlashHelperWindow::installerError);

    const QString nativePath = QDir::toNativeSeparators(installerPath);
    process->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), shellQuoted(nativePath)},
                   QIODevice::ReadWrite);
    qDebug() << "Started process: " << nativePath;
}

void GetFlashHelperWindow::installerError(QProcess::ProcessError error)
{
    // A process that never started never finishes either.
    if (error != QProcess::FailedToStart)
        return;
    removeInstaller();
    endRun(DownloadFailedExitCode);
}

void GetFlashHelperWindow::adobe_install_finished(int exitCode, QProcess::ExitStatus exitStatus)
{
    removeInstaller();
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

void GetFlashHelperWindow::removeInstaller()
{
    if (m_item)
        QFile::remove(m_item->fileName());
}

void GetFlashHelperWindow::endRun(int exitCode)
{
    // The first outcome stands: later signals of the item or process must not replace it.
    if (m_runEnded)
        return;
    m_runEnded = true;
    QCoreApplication::exit(exitCode);
}
