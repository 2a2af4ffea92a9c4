#pragma once

#include <QNetworkCookieJar>

// The cookie store of the client's network access manager. Besides keeping cookies in
// memory it persists every cookie with an expiry date in the future to "telora.cookies"
// in the data directory: read once when the jar is created, rewritten whole whenever a
// server sets cookies.
class TCookieJar : public QNetworkCookieJar
{
public:
    explicit TCookieJar(QObject *parent = nullptr);

    // Stores the cookies as the base jar does, then saves, whether or not any was taken.
    bool setCookiesFromUrl(const QList<QNetworkCookie> &cookieList, const QUrl &url) override;

    // Replaces the jar's content with the file's cookies; keeps it when the file has none.
    void load();
    // Rewrites the file with persistentCookies().
    void save();
    // The cookies that outlive the session: an expiry date later than now.
    QList<QNetworkCookie> persistentCookies() const;

protected:
    // Built anew for every load and save. The constructor's load always uses this default.
    virtual QString cookieFilePath() const;
};
