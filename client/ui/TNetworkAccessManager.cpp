/*
 * Builds, on first use, one manager that is never deleted; it keeps cookies in the client's jar
 * and caches responses on disk in the user's cache folder.
 */
#include "TNetworkAccessManager.h"

#include "TCookieJar.h"

#include <QNetworkDiskCache>
#include <QStandardPaths>

TNetworkAccessManager *TNetworkAccessManager::instance()
{
    static TNetworkAccessManager *manager = new TNetworkAccessManager;
    return manager;
}

TNetworkAccessManager::TNetworkAccessManager() : QNetworkAccessManager(nullptr)
{
    setCookieJar(new TCookieJar);
    auto *cache = new QNetworkDiskCache(this);
    cache->setCacheDirectory(QStandardPaths::writableLocation(QStandardPaths::CacheLocation));
    setCache(cache);
}
