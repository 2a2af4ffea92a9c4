#include "TCookieJar.h"

#include "AppDataFolder.h"

#include <QDataStream>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QNetworkCookie>
#include <QSaveFile>

namespace {

const qint32 cookieFileMagic = 0x00547700;
const qint32 cookieFileVersion = 1;
const char cookieSeparator[] = "---COOKIE---";

// Reads one record; false when the data ends (or is corrupt) before the record does.
bool readCookieRecord(QDataStream &in, QList<QNetworkCookie> *cookies)
{
    QString separator;
    QByteArray rawCookie;
    // The stream reads huge announced lengths in bounded steps and stops at the end of
    // the data, so a damaged length costs neither a hang nor a huge allocation.
    in >> separator >> rawCookie;
    if (in.status() != QDataStream::Ok)
        return false;
    *cookies += QNetworkCookie::parseCookies(rawCookie);
    return true;
}

} // namespace

TCookieJar::TCookieJar(QObject *parent) : QNetworkCookieJar(parent)
{
    load();
}

bool TCookieJar::setCookiesFromUrl(const QList<QNetworkCookie> &cookieList, const QUrl &url)
{
    const bool accepted = QNetworkCookieJar::setCookiesFromUrl(cookieList, url);
    save();
    return accepted;
}

QString TCookieJar::cookieFilePath() const
{
    return platform::clientDataDirectory().filePath(QStringLiteral("telora.cookies"));
}

QList<QNetworkCookie> TCookieJar::persistentCookies() const
{
    const QDateTime now = QDateTime::currentDateTime();
    QList<QNetworkCookie> persistent;
    for (const QNetworkCookie &cookie : allCookies()) {
        if (!cookie.isSessionCookie() && cookie.expirationDate() > now)
            persistent.append(cookie);
    }
    return persistent;
}

void TCookieJar::load()
{
    QFile file(cookieFilePath());
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return;
    QDataStream in(&file);
    qint32 magic = 0;
    in >> magic;
    if (magic != cookieFileMagic) {
        qDebug() << "Bad cookiejar magic number";
        return;
    }
    qint32 version = 0;
    in >> version;
    if (version != cookieFileVersion) {
        qDebug() << "Bad cookiejar version";
        return;
    }
    in.setVersion(QDataStream::Qt_4_5);
    quint32 count = 0;
    in >> count;
    QList<QNetworkCookie> cookies;
    // A count larger than the records in the file ends at the end of the data.
    for (quint32 i = 0; i < count; ++i) {
        if (!readCookieRecord(in, &cookies))
            break;
    }
    if (!cookies.isEmpty())
        setAllCookies(cookies);
}

void TCookieJar::save()
{
    // The new content goes to a temporary file that replaces the old one only when it
    // is complete, so a failed write never leaves a damaged or empty cookie file.
    QSaveFile file(cookieFilePath());
    if (!file.open(QIODevice::WriteOnly))
        return;
    const QList<QNetworkCookie> cookies = persistentCookies();
    QDataStream out(&file);
    out << cookieFileMagic << cookieFileVersion;
    out.setVersion(QDataStream::Qt_4_5);
    out << quint32(cookies.size());
    const QString separator = QLatin1String(cookieSeparator);
    for (const QNetworkCookie &cookie : cookies)
        out << separator << cookie.toRawForm(QNetworkCookie::Full);
    if (out.status() == QDataStream::Ok)
        file.commit();
}
