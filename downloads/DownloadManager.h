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

    // Starts a GET for request on manager and saves its reply; null for an empty URL
    // and for an address that is not on the network (nothing is fetched then).
    DownloadItem *download(const QNetworkRequest &request, QNetworkAccessManager *manager);
    // Saves an already running reply (taking it over); null when it does not come from
    // the network or its file cannot be opened.
    DownloadItem *handleUnsupportedContent(QNetworkReply *reply);

    // The desktop folder with a trailing separator, made when missing; empty when
    // it cannot be used.
    static QString downloadDirectory();

    QList<DownloadItem *> items() const { return m_items; }

private:
    DownloadManager() = default;

    QList<DownloadItem *> m_items;
};
