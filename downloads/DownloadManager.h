#pragma once

#include <QList>
#include <QNetworkRequest>
#include <QObject>

class DownloadItem;
class QNetworkAccessManager;
class QNetworkReply;

// The client's single entry point for saving what pages offer: one item and one
// progress dialog per download. Items are kept for the life of the program.
class DownloadManager : public QObject
{
    Q_OBJECT

public:
    static DownloadManager *instance();

    // Starts a GET for request on manager and saves its reply; null for an empty URL.
    DownloadItem *download(const QNetworkRequest &request, QNetworkAccessManager *manager);
    // Saves an already running reply (taking it over); null when its file cannot be opened.
    DownloadItem *handleUnsupportedContent(QNetworkReply *reply);

    QList<DownloadItem *> items() const { return m_items; }

private:
    DownloadManager() = default;

    QList<DownloadItem *> m_items;
};
