#include "AppDataFolder.h"
#include "TCookieJar.h"
#include "TestIsolation.h"

#include <QNetworkCookie>
#include <QtEndian>

#include <unistd.h>

namespace {

const QUrl serviceUrl(QStringLiteral("http://www.telora.test/wdp"));
const QByteArray magicAndVersion("\x00\x54\x77\x00\x00\x00\x00\x01", 8);
const QByteArray farFuture("expires=Fri, 01-Jan-2100 00:00:00 GMT; domain=.telora.test; path=/");

// A jar whose whole content the tests can set and inspect.
class TestJar : public TCookieJar
{
public:
    using QNetworkCookieJar::allCookies;
    using QNetworkCookieJar::setAllCookies;
};

QString cookieFilePath()
{
    return platform::clientDataDirectory().filePath(QStringLiteral("telora.cookies"));
}

QByteArray readCookieFile()
{
    QFile file(cookieFilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeCookieFile(const QByteArray &contents)
{
    QFile file(cookieFilePath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(contents), qint64(contents.size()));
}

QByteArray bigEndian32(quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    return QByteArray(bytes, 4);
}

QByteArray header(quint32 count, quint32 magic = 0x00547700, quint32 version = 1)
{
    return bigEndian32(magic) + bigEndian32(version) + bigEndian32(count);
}

QByteArray utf16BigEndian(const QString &text)
{
    QByteArray bytes;
    for (QChar c : text)
        bytes += char(c.unicode() >> 8), bytes += char(c.unicode() & 0xff);
    return bytes;
}

QByteArray record(const QByteArray &rawCookie,
                  const QString &separator = QStringLiteral("---COOKIE---"))
{
    const QByteArray separatorBytes = utf16BigEndian(separator);
    return bigEndian32(quint32(separatorBytes.size())) + separatorBytes +
           bigEndian32(quint32(rawCookie.size())) + rawCookie;
}

QByteArray persistentRaw(const char *nameValue)
{
    return QByteArray(nameValue) + "; " + farFuture;
}

QNetworkCookie makeCookie(const QByteArray &name, const QByteArray &value, qint64 lifeSeconds)
{
    QNetworkCookie cookie(name, value);
    cookie.setDomain(QStringLiteral(".telora.test"));
    cookie.setPath(QStringLiteral("/"));
    if (lifeSeconds != 0)
        cookie.setExpirationDate(QDateTime::currentDateTimeUtc().addSecs(lifeSeconds));
    return cookie;
}

QStringList cookieNames(const QList<QNetworkCookie> &cookies)
{
    QStringList names;
    for (const QNetworkCookie &cookie : cookies)
        names << QString::fromLatin1(cookie.name());
    return names;
}

QList<QByteArray> rawForms(const QList<QNetworkCookie> &cookies)
{
    QList<QByteArray> forms;
    for (const QNetworkCookie &cookie : cookies)
        forms << cookie.toRawForm(QNetworkCookie::Full);
    return forms;
}

// Collects debug lines, so that a test sees exactly which ones were written.
QStringList debugLines;
QtMessageHandler previousHandler = nullptr;

void collectDebugLines(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtDebugMsg)
        debugLines << text;
    else
        previousHandler(type, context, text);
}

} // namespace

class TestCookieJar : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { previousHandler = qInstallMessageHandler(collectDebugLines); }
    void cleanupTestCase() { qInstallMessageHandler(previousHandler); }
    void init()
    {
        QFile::remove(cookieFilePath());
        debugLines.clear();
    }

    void headerOnlyFiles_data();
    void headerOnlyFiles();
    void onePersistentCookieLayout();
    void roundTripKeepsPersistentCookies();
    void expiredCookiesAreDroppedAtNextSave();
    void recordsMayHoldSeveralCookiesAndAnySeparator();
    void damagedFiles_data();
    void damagedFiles();
    void saveReplacesTheFileWhole();
};

void TestCookieJar::headerOnlyFiles_data()
{
    QTest::addColumn<QList<QNetworkCookie>>("cookies");
    QTest::newRow("empty jar") << QList<QNetworkCookie>();
    QTest::newRow("session cookies only")
        << QList<QNetworkCookie>{makeCookie("a", "1", 0), makeCookie("b", "2", 0)};
}

void TestCookieJar::headerOnlyFiles()
{
    QFETCH(QList<QNetworkCookie>, cookies);

    TestJar jar;
    QCOMPARE(jar.setCookiesFromUrl(cookies, serviceUrl), !cookies.isEmpty());
    QCOMPARE(jar.allCookies().size(), cookies.size());
    // Saved also when nothing was taken: magic, version 1, count 0.
    QCOMPARE(readCookieFile(), magicAndVersion + QByteArray(4, '\0'));
}

void TestCookieJar::onePersistentCookieLayout()
{
    TestJar jar;
    QVERIFY(jar.setCookiesFromUrl({makeCookie("login", "t0k3n", 3600)}, serviceUrl));
    QCOMPARE(jar.allCookies().size(), 1);
    const QByteArray raw = jar.allCookies().first().toRawForm(QNetworkCookie::Full);
    QVERIFY(raw.startsWith("login=t0k3n; expires="));

    const QByteArray file = readCookieFile();
    QCOMPARE(file.size(), 12 + 4 + 24 + 4 + raw.size());
    QCOMPARE(file.left(12), magicAndVersion + QByteArray("\x00\x00\x00\x01", 4));
    QCOMPARE(file.mid(12, 4), QByteArray("\x00\x00\x00\x18", 4));
    QCOMPARE(file.mid(16, 24), QByteArray("\0-\0-\0-\0C\0O\0O\0K\0I\0E\0-\0-\0-", 24));
    QCOMPARE(file.mid(40, 4), bigEndian32(quint32(raw.size())));
    QCOMPARE(file.mid(44), raw);
}

void TestCookieJar::roundTripKeepsPersistentCookies()
{
    {
        TestJar jar;
        jar.setCookiesFromUrl({makeCookie("login", "t0k3n", 3600), makeCookie("session", "s", 0),
                               makeCookie("lang", "de", 86400 * 365)},
                              serviceUrl);
        QCOMPARE(jar.allCookies().size(), 3);
        QCOMPARE(cookieNames(jar.persistentCookies()),
                 (QStringList{QStringLiteral("login"), QStringLiteral("lang")}));
    }
    const QByteArray saved = readCookieFile();

    TestJar reloaded;
    QCOMPARE(cookieNames(reloaded.allCookies()),
             (QStringList{QStringLiteral("login"), QStringLiteral("lang")}));
    QCOMPARE(rawForms(reloaded.allCookies()), rawForms(reloaded.persistentCookies()));
    QCOMPARE(cookieNames(reloaded.cookiesForUrl(serviceUrl)).size(), 2);
    QVERIFY(debugLines.isEmpty());

    // Saving what was loaded writes the same bytes.
    reloaded.save();
    QCOMPARE(readCookieFile(), saved);
}

void TestCookieJar::expiredCookiesAreDroppedAtNextSave()
{
    // Loading applies no expiry filter; saving does.
    writeCookieFile(header(2) + record("old=1; expires=Thu, 01-Jan-2015 00:00:00 GMT; path=/") +
                    record(persistentRaw("fresh=2")));
    TestJar jar;
    QCOMPARE(cookieNames(jar.allCookies()),
             (QStringList{QStringLiteral("old"), QStringLiteral("fresh")}));

    QNetworkCookie justExpired = makeCookie("gone", "3", 3600);
    justExpired.setExpirationDate(QDateTime::currentDateTimeUtc().addMSecs(-1));
    jar.setAllCookies(jar.allCookies() << justExpired);
    QCOMPARE(cookieNames(jar.persistentCookies()), QStringList{QStringLiteral("fresh")});
    jar.save();

    const QByteArray file = readCookieFile();
    QCOMPARE(file, header(1) + record(jar.persistentCookies().first().toRawForm()));
}

void TestCookieJar::recordsMayHoldSeveralCookiesAndAnySeparator()
{
    writeCookieFile(header(3) + record(persistentRaw("a=1") + '\n' + persistentRaw("b=2")) +
                    record(persistentRaw("c=3"), QStringLiteral("something else")) +
                    record(persistentRaw("d=4"), QString()));
    TestJar jar;
    QCOMPARE(cookieNames(jar.allCookies()),
             (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                          QStringLiteral("d")}));
    QVERIFY(debugLines.isEmpty());
}

void TestCookieJar::damagedFiles_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QStringList>("expectedDebugLines");
    QTest::addColumn<QStringList>("expectedCookies");

    const QByteArray first = record(persistentRaw("first=1"));
    const QByteArray second = record(persistentRaw("second=2"));
    const QStringList none;
    const QStringList badMagic{QStringLiteral("Bad cookiejar magic number")};
    const QStringList badVersion{QStringLiteral("Bad cookiejar version")};
    const QStringList onlyFirst{QStringLiteral("first")};
    const QByteArray separator = record(QByteArray()).left(28);

    QTest::newRow("bad magic") << header(1, 0x12345678) + first << badMagic << none;
    QTest::newRow("magic of another byte order")
        << header(1, 0x00775400) + first << badMagic << none;
    QTest::newRow("bad version") << header(1, 0x00547700, 2) + first << badVersion << none;
    QTest::newRow("empty file") << QByteArray() << badMagic << none;
    QTest::newRow("ends in the version") << header(1).left(6) << badVersion << none;
    QTest::newRow("ends in the count") << header(1).left(10) << none << none;
    QTest::newRow("ends in the second record")
        << header(2) + first + second.left(second.size() - 3) << none << onlyFirst;
    QTest::newRow("ends in a length") << header(2) + first + separator.left(2) << none << onlyFirst;
    QTest::newRow("count larger than the records") << header(1000) + first << none << onlyFirst;
    QTest::newRow("largest count")
        << header(0xffffffff) + first + second << none
        << QStringList{QStringLiteral("first"), QStringLiteral("second")};
    QTest::newRow("absurd cookie length")
        << header(2) + first + separator + bigEndian32(0x7ffffff0) + "x" << none << onlyFirst;
    QTest::newRow("absurd separator length")
        << header(2) + first + bigEndian32(0xfffffff0) + "\0x" << none << onlyFirst;
    QTest::newRow("odd separator length")
        << header(2) + first + bigEndian32(5) + "\0a\0b\0" + second << none << onlyFirst;
    QTest::newRow("null cookie text")
        << header(2) + separator + bigEndian32(0xffffffff) + first << none << onlyFirst;
}

void TestCookieJar::damagedFiles()
{
    QFETCH(QByteArray, contents);
    QFETCH(QStringList, expectedDebugLines);
    QFETCH(QStringList, expectedCookies);

    writeCookieFile(contents);
    TestJar jar;
    QCOMPARE(debugLines, expectedDebugLines);
    QCOMPARE(cookieNames(jar.allCookies()), expectedCookies);
    // Loading leaves the file as it was.
    QCOMPARE(readCookieFile(), contents);

    // The next cookie-setting response replaces the file with a valid one.
    QVERIFY(jar.setCookiesFromUrl({makeCookie("login", "t0k3n", 3600)}, serviceUrl));
    const QByteArray rewritten = readCookieFile();
    QCOMPARE(rewritten.left(8), magicAndVersion);
    QCOMPARE(rewritten.mid(8, 4), bigEndian32(quint32(expectedCookies.size() + 1)));

    debugLines.clear();
    TestJar reloaded;
    QVERIFY(debugLines.isEmpty());
    QCOMPARE(cookieNames(reloaded.allCookies()), expectedCookies << QStringLiteral("login"));
}

void TestCookieJar::saveReplacesTheFileWhole()
{
    TestJar jar;
    jar.setCookiesFromUrl({makeCookie("login", "t0k3n", 3600)}, serviceUrl);
    const QByteArray before = readCookieFile();
    // A second name for the old file shows whether it was rewritten in place.
    const QString oldName = platform::clientDataDirectory().filePath(QStringLiteral("old.link"));
    QVERIFY(QFile::remove(oldName) || !QFileInfo::exists(oldName));
    QCOMPARE(::link(QFile::encodeName(cookieFilePath()).constData(),
                    QFile::encodeName(oldName).constData()),
             0);

    jar.setCookiesFromUrl({makeCookie("login", "n3w", 3600)}, serviceUrl);
    QFile old(oldName);
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), before);
    QVERIFY(readCookieFile() != before);
    QCOMPARE(readCookieFile(), header(1) + record(jar.allCookies().first().toRawForm()));
    // No temporary file is left behind.
    QCOMPARE(platform::clientDataDirectory().entryList(QDir::Files | QDir::Hidden),
             (QStringList{QStringLiteral("old.link"), QStringLiteral("telora.cookies")}));
    QVERIFY(QFile::remove(oldName));
}

TELORA_TEST_MAIN(TestCookieJar)
#include "tst_cookiejar.moc"
