#include "DownloadManager.h"

#include "DownloadItem.h"
#include "DownloadManagerDialog.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>

DownloadManager *DownloadManager::instance()
{
    static DownloadManager *const manager = new DownloadManager;
    return manager;
}

DownloadItem *DownloadManager::download(const QNetworkRequest &request,
                                        QNetworkAccessManager *manager)
{
    if (request.url().isEmpty() || !manager || !DownloadItem::isNetworkSource(request.url()))
        return nullptr;
    return handleUnsupportedContent(manager->get(request));
}

DownloadItem *DownloadManager::handleUnsupportedContent(QNetworkReply *reply)
{
    if (!reply)
        return nullptr;
    auto *item = new DownloadItem(reply, downloadDirectory());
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

QString DownloadManager::downloadDirectory()
{
    const QString directory = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // Unlike on the desktops this program was first written for, the folder need not
    // exist; when it cannot be made, names must not fall back to the root folder.
    if (directory.isEmpty() || !QDir().mkpath(directory))
        return QString();
    return directory + QDir::separator();
}
