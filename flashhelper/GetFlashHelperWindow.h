#pragma once

#include <QMainWindow>
#include <QNetworkRequest>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

class DownloadItem;
class QNetworkReply;

namespace Ui {
class GetFlashHelperWindow;
}

// The helper's only window: shows the vendor's Flash Player download page, saves the
// first installer the page offers into a private folder made for this run inside the
// temporary-files folder, runs it and ends the program with the installer's exit code
// (-42 when the download fails). The folder holds nothing but the installer and goes
// away with the window, whatever the outcome.
class GetFlashHelperWindow : public QMainWindow
{
    Q_OBJECT

public:
    // The exit code for a download that failed or could not be saved.
    static constexpr int DownloadFailedExitCode = -42;

    explicit GetFlashHelperWindow(QWidget *parent = nullptr);
    ~GetFlashHelperWindow() override;

    // The vendor's download page, or the page named by FLASHHELPER_URL.
    static QUrl downloadPageUrl();
    // environment with its PATH entry led by the installer's folder.
    static QStringList installerEnvironment(const QStringList &environment,
                                            const QString &installerPath);
    // path as one word for /bin/sh.
    static QString shellQuoted(const QString &path);

public slots:
    void webview_titleChanged(const QString &title);
    void webpage_downloadRequested(const QNetworkRequest &request);
    void webpage_unsupportedContent(QNetworkReply *reply);
    void downloadProgress(DownloadItem &item, qint64 bytesReceived, qint64 bytesTotal);
    void downloadFinished(bool ok);
    void adobe_install_finished(int exitCode, QProcess::ExitStatus exitStatus);

protected:
    void changeEvent(QEvent *event) override;

private:
    QString makeRunFolder();
    void downloadFailed();
    void startInstaller();
    void installerError(QProcess::ProcessError error);
    void removeRunFolder();
    void endRun(int exitCode);

    Ui::GetFlashHelperWindow *ui;
    // Declared before the item, so that the file is closed before its folder goes.
    std::unique_ptr<QTemporaryDir> m_runFolder;
    std::unique_ptr<DownloadItem> m_item;
    QPointer<QProcess> m_installer;
    bool m_runEnded = false;
};
