#include "TCookieJar.h"

#include "AppDataFolder.h"
#include "PrivateFile.h"
#include "RegularFile.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QNetworkCookie>

#include <algorithm>

namespace {

const qint32 cookieFileMagic = 0x00547700;
const qint32 cookieFileVersion = 1;
const char cookieSeparator[] = "---COOKIE---";
// A burst of changes that never pauses is still written this soon after it began.
const qint64 longestSaveDelayMs = 5000;
// Files written before the jar was bounded may hold any number of records; only the
// newest this many are parsed, so that such a file cannot slow down every start.
const int mostRecordsParsed = 2 * TCookieJar::MaxCookies;

// The host a cookie belongs to, for the per-host limit: its domain without the leading
// dot that marks a domain cookie.
QStringView hostOf(const QString &domain)
{
    QStringView host(domain);
    return host.startsWith(QLatin1Char('.')) ? host.mid(1) : host;
}

QString hostKey(const QNetworkCookie &cookie)
{
    const QString domain = cookie.domain();
    return hostOf(domain).toString().toLower();
}

// The newest cookies of oldestFirst that fit the limits, oldest first again.
QList<QNetworkCookie> newestWithinLimits(const QList<QNetworkCookie> &oldestFirst)
{
    QList<QNetworkCookie> kept;
    QHash<QString, int> perHost;
    for (int i = oldestFirst.size() - 1; i >= 0 && kept.size() < TCookieJar::MaxCookies; --i) {
        int &count = perHost[hostKey(oldestFirst.at(i))];
        if (count >= TCookieJar::MaxCookiesPerHost)
            continue;
        ++count;
        kept.append(oldestFirst.at(i));
    }
    std::reverse(kept.begin(), kept.end());
    return kept;
}

// Reads the cookie texts of all records; stops at the end of the data (or where it is
// corrupt), keeping the records read completely.
QList<QByteArray> readCookieRecords(QDataStream &in, quint32 count)
{
    QList<QByteArray> records;
    QString separator;
    QByteArray rawCookie;
    for (quint32 i = 0; i < count; ++i) {
        // The stream reads huge announced lengths in bounded steps and stops at the end
        // of the data, so a damaged length costs neither a hang nor a huge allocation.
        in >> separator >> rawCookie;
        if (in.status() != QDataStream::Ok)
            break;
        records.append(rawCookie);
    }
    return records;
}

// The cookies of the newest records, oldest first.
QList<QNetworkCookie> parseNewestRecords(const QList<QByteArray> &records)
{
    QList<QNetworkCookie> newestFirst;
    const int oldestParsed = std::max(0, records.size() - mostRecordsParsed);
    for (int i = records.size() - 1; i >= oldestParsed; --i) {
        const QList<QNetworkCookie> cookies = QNetworkCookie::parseCookies(records.at(i));
        for (auto it = cookies.crbegin(); it != cookies.crend(); ++it)
            newestFirst.append(*it);
    }
    std::reverse(newestFirst.begin(), newestFirst.end());
    return newestFirst;
}

} // namespace

TCookieJar::TCookieJar(QObject *parent) : QNetworkCookieJar(parent)
{
    m_saveTimer.setSingleShot(true);
    QObject::connect(&m_saveTimer, &QTimer::timeout, this, [this] { save(); });
    // The jar of the shared network manager is never destroyed; this is its last chance.
    if (QCoreApplication *app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, this, [this] { flush(); });
    load();
}

TCookieJar::~TCookieJar()
{
    flush();
}

bool TCookieJar::setCookiesFromUrl(const QList<QNetworkCookie> &cookieList, const QUrl &url)
{
    const bool accepted = QNetworkCookieJar::setCookiesFromUrl(cookieList, url);
    if (accepted)
        dropOldestBeyondLimits(cookieList, url);
    // Written once the changes pause, but never postponed for long.
    if (!m_saveTimer.isActive())
        m_pendingSince.start();
    if (!m_saveTimer.isActive() || m_pendingSince.elapsed() < longestSaveDelayMs)
        m_saveTimer.start(SaveDelayMs);
    return accepted;
}

// Cheap for the usual case: only the hosts of the cookies just set can have gone over
// their limit, so only those are counted unless the jar as a whole is over.
void TCookieJar::dropOldestBeyondLimits(const QList<QNetworkCookie> &justSet, const QUrl &url)
{
    const QList<QNetworkCookie> cookies = allCookies();
    bool over = cookies.size() > MaxCookies;
    if (!over && cookies.size() > MaxCookiesPerHost) {
        QHash<QString, int> counts;
        // A cookie without a domain belongs to the host that set it.
        for (const QNetworkCookie &cookie : justSet)
            counts.insert(cookie.domain().isEmpty() ? url.host().toLower() : hostKey(cookie), 0);
        for (const QNetworkCookie &cookie : cookies) {
            const QString domain = cookie.domain();
            const QStringView host = hostOf(domain);
            for (auto it = counts.begin(); it != counts.end(); ++it) {
                if (host.compare(it.key(), Qt::CaseInsensitive) == 0)
                    over = over || ++it.value() > MaxCookiesPerHost;
            }
        }
    }
    if (over)
        setAllCookies(newestWithinLimits(cookies));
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
    const QString path = cookieFilePath();
    if (!QFile::exists(path))
        return;
    QFile file;
    // A FIFO, a device or a folder in its place holds no cookies, and must not stop
    // the start waiting for data that never comes.
    if (!platform::openRegularFileForReading(file, path)) {
        qDebug() << "Cookie file is not a readable regular file" << path;
        return;
    }
    // Logins must not stay readable by others because an older client wrote them so.
    platform::tightenFileIfPresent(path);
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
    const QList<QNetworkCookie> cookies =
        newestWithinLimits(parseNewestRecords(readCookieRecords(in, count)));
    if (!cookies.isEmpty())
        setAllCookies(cookies);
}

bool TCookieJar::save()
{
    m_saveTimer.stop();
    const QString path = cookieFilePath();
    // A save replaces what a link points to; that must be a cookie file, never a
    // device or anything else that happens to be linked there.
    const QFileInfo existing(path);
    if (existing.isSymLink() && existing.exists() && !existing.isFile()) {
        qDebug() << "Can't write cookie file" << path << "(linked to something other than a file)";
        return false;
    }
    const QList<QNetworkCookie> cookies = persistentCookies();
    QByteArray content;
    QDataStream out(&content, QIODevice::WriteOnly);
    out << cookieFileMagic << cookieFileVersion;
    out.setVersion(QDataStream::Qt_4_5);
    out << quint32(cookies.size());
    const QString separator = QLatin1String(cookieSeparator);
    for (const QNetworkCookie &cookie : cookies)
        out << separator << cookie.toRawForm(QNetworkCookie::Full);
    // The file replaces the old one only when it is complete, so a failed write (a full
    // disk) never leaves a damaged or empty cookie file; it is the user's alone (0600)
    // from the moment it exists.
    QString error;
    if (!platform::replaceFilePrivately(path, content, &error)) {
        qDebug() << "Can't write cookie file" << path << error;
        return false;
    }
    return true;
}

void TCookieJar::flush()
{
    if (isSavePending())
        save();
}
