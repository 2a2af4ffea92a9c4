#pragma once

#include <QElapsedTimer>
#include <QNetworkCookieJar>
#include <QTimer>

// The cookie store of the client's network access manager. Besides keeping cookies in
// memory it persists every cookie with an expiry date in the future to "telora.cookies"
// in the data directory: read once when the jar is created, rewritten whole soon after
// servers set cookies (a burst of changes costs one write) and before the program ends.
//
// Like browsers it keeps a bounded number of cookies, per host and in total, dropping
// the ones set longest ago, so that no server can make the file (and every later start)
// grow without end.
class TCookieJar : public QNetworkCookieJar
{
public:
    // RFC 6265's minimums for what a user agent should be able to store.
    static constexpr int MaxCookiesPerHost = 50;
    static constexpr int MaxCookies = 3000;
    // How long after the last change the file is written.
    static constexpr int SaveDelayMs = 1000;

    explicit TCookieJar(QObject *parent = nullptr);
    // Writes a pending save.
    ~TCookieJar() override;

    // Stores the cookies as the base jar does and schedules a save, whether or not any
    // was taken.
    bool setCookiesFromUrl(const QList<QNetworkCookie> &cookieList, const QUrl &url) override;

    // Replaces the jar's content with the file's cookies; keeps it when the file has
    // none. Only a regular file is read; anything else counts as no cookies.
    void load();
    // Rewrites the file with persistentCookies(). A write that fails leaves the
    // previous file whole; returns whether the new one is in place.
    bool save();
    // Saves now when a save is pending (also run when the application is about to quit).
    void flush();
    bool isSavePending() const { return m_saveTimer.isActive(); }
    // The cookies that outlive the session: an expiry date later than now.
    QList<QNetworkCookie> persistentCookies() const;

protected:
    // Built anew for every load and save. The constructor's load always uses this default.
    virtual QString cookieFilePath() const;

private:
    void dropOldestBeyondLimits(const QList<QNetworkCookie> &justSet, const QUrl &url);

    QTimer m_saveTimer;
    QElapsedTimer m_pendingSince;
};
