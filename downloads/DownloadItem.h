#pragma once

#include <QFile>
#include <QNetworkReply>
#include <QObject>

// Saves the body of one running network reply into a new, uniquely named file and
// reports progress and the end of the download. The item owns the reply.
//
// The client build saves into the desktop folder; the helper build (compiled with
// TELORA_DOWNLOADS_TO_TEMP) saves into the temporary-files folder.
class DownloadItem : public QObject
{
    Q_OBJECT

public:
    explicit DownloadItem(QNetworkReply *reply);
    ~DownloadItem() override;

    // True once the destination file is open; an item without an open file stays
    // silent for good.
    bool isFileOpen() const { return m_fileOpen; }
    QString fileName() const;
    void abort();

    // The folder new downloads are saved into, with a trailing separator; empty when
    // that folder cannot be made.
    static QString downloadDirectory();
    // The first name in directory that no file (or link) takes, derived from the
    // last element of url's path.
    static QString uniqueFileName(const QString &directory, const QUrl &url);

signals:
    void downloadComplete(DownloadItem &item);
    void downloadProgress(DownloadItem &item, qint64 bytesReceived, qint64 bytesTotal);
    void downloadFail(DownloadItem &item);

private slots:
    void downloadReadyRead();
    void error(QNetworkReply::NetworkError code);
    void downloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void metaDataChanged();
    void finished();

private:
    bool endedShort() const;
    void connectReply();
    void catchUpWithReply();
    bool writeAvailableData();

    QNetworkReply *m_reply;
    QFile m_file;
    bool m_fileOpen = false;
    bool m_finished = false;
    qint64 m_bytesWritten = 0;
};
