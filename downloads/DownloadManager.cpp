#include "DownloadManager.h"

#include "DownloadItem.h"
#include "DownloadManagerDialog.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>

DownloadManager *DownloadManager::instance()
{
    static DownloadManager *const manager = new DownloadManager;
    return manager;
}

DownloadItem *DownloadManager::download(const QNetworkRequest &request,
                                        QNetworkAccessManager *manager)
{
    if (request.url().isEmpty() || !manager)
        return nullptr;
    return handleUnsupportedContent(manager->get(request));
}

DownloadItem *DownloadManager::handleUnsupportedContent(QNetworkReply *reply)
{
    if (!reply)
        return nullptr;
    auto *item = new DownloadItem(reply);
    if (!item->isFileOpen()) {
        // Nobody will ever hear from this item; stop its transfer instead of keeping
        // the body in memory.
        item->abort();
        item->deleteLater();
        return nullptr;
    }
    m_items.append(item);
    auto *dialog = new DownloadManagerDialog;
    dialog->setDownloadItem(item);
    dialog->show();
    return item;
}
