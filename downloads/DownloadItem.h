#pragma once

#include <QFile>
#include <QNetworkReply>
#include <QObject>

// Saves the body of one running network reply into a new, uniquely named file in a
// folder its owner chooses, and reports progress and the one outcome of the download.
// The item owns the reply. A download that does not end complete leaves no file behind.
class DownloadItem : public QObject
{
    Q_OBJECT

public:
    enum Option {
        NoOptions = 0x0,
        // Write the debug line "Downloading: " with the chosen file name (the helper
        // program names every file it starts).
        AnnounceFileName = 0x1,
    };
    Q_DECLARE_FLAGS(Options, Option)

    // Saves reply's body into directory; an empty directory stands for one that
    // cannot be used, and the item then stays inert.
    DownloadItem(QNetworkReply *reply, const QString &directory, Options options = NoOptions);
    ~DownloadItem() override;

    // True once the destination file is open; an item without an open file stays
    // silent for good.
    bool isFileOpen() const { return m_fileOpen; }
    QString fileName() const;
    // Why the download failed, for people; empty while it runs and after success.
    QString errorString() const { return m_errorString; }
    void abort();

    // Downloads come from the network only: true for http and https addresses. Writes
    // a debug line when it says no.
    static bool isNetworkSource(const QUrl &url);
    // The first name in directory that no file (or link) takes, derived from the
    // last element of url's path and made safe to use as a file name.
    static QString uniqueFileName(const QString &directory, const QUrl &url);

signals:
    void downloadProgress(DownloadItem &item, qint64 bytesReceived, qint64 bytesTotal);
    // Emitted once: ok is true when the whole body is in the file. After a failure
    // the partial file has been removed and errorString() says why.
    void finished(bool ok);

private slots:
    void replyReadyRead();
    void replyError(QNetworkReply::NetworkError code);
    void replyProgress(qint64 bytesReceived, qint64 bytesTotal);
    void replyFinished();

private:
    bool opensFile(const QString &directory);
    void connectReply();
    void catchUpWithReply();
    bool writeAvailableData();
    void fail(const QString &reason);
    QString replyFailure() const;
    bool endedShort() const;
    void finish();

    QNetworkReply *m_reply;
    QFile m_file;
    QString m_errorString;
    bool m_fileOpen = false;
    bool m_finished = false;
    qint64 m_bytesWritten = 0;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(DownloadItem::Options)
