#pragma once

#include <QNetworkAccessManager>

// The one network access manager of all pages and downloads, with the persistent
// cookie jar and a disk cache.
class TNetworkAccessManager : public QNetworkAccessManager
{
    Q_OBJECT

public:
    static TNetworkAccessManager *instance();

private:
    TNetworkAccessManager();
};
