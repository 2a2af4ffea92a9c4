/*
 * Tests for TCookieJar's cookie file, checking its byte layout, loading, saving, damage handling,
 * size bounds and file permissions. Each test writes or expects a file under the client data
 * directory, and builds its expected bytes with the helpers below: a 12-byte header followed by
 * records, each holding a separator and raw cookie text. Constructing a TestJar loads the file. A
 * save comes from flush(), save() or the jar's destruction, and the test then reads the bytes
 * back. A message handler installed for the whole run collects debug lines. init() deletes the
 * file and clears those lines before every test row, so each row starts with no file.
 */
#include "AppDataFolder.h"
#include "FileMode.h"
#include "FileSizeLimit.h"
#include "TCookieJar.h"
#include "TestIsolation.h"

#include <QNetworkCookie>
#include <QtEndian>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// The host lies under the .telora.test domain that makeCookie and farFuture give their cookies, so
// cookies set for this URL are accepted and returned for it.
const QUrl serviceUrl(QStringLiteral("http://www.telora.test/wdp"));
// The same eight bytes that header() writes first when given its default magic and version.
const QByteArray magicAndVersion("\x00\x54\x77\x00\x00\x00\x00\x01", 8);
// Attribute text that makes a raw cookie persistent, with an expiry far enough ahead that no save
// drops it.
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
    // A missing file and an empty file both read as an empty array, so tests that must tell them
    // apart use QFile::exists.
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

// The header is three big-endian 32-bit words: magic, version and record count, 12 bytes in all.
// The defaults give the valid header, and tests pass other values to build damaged ones.
QByteArray header(quint32 count, quint32 magic = 0x00547700, quint32 version = 1)
{
    return bigEndian32(magic) + bigEndian32(version) + bigEndian32(count);
}

// Each UTF-16 code unit becomes two bytes, high byte first, so "ab" becomes the four bytes
// 0,'a',0,'b'.
QByteArray utf16BigEndian(const QString &text)
{
    QByteArray bytes;
    for (QChar c : text)
        bytes += char(c.unicode() >> 8), bytes += char(c.unicode() & 0xff);
    return bytes;
}

// A record is a 32-bit byte length, the separator in UTF-16 big-endian, a 32-bit byte length and
// the raw cookie text. For example, the default 12-character separator takes 24 bytes, so its
// length word is 0x18 and the cookie length word starts at offset 28 of the record.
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
    // A lifeSeconds of 0 sets no expiry, which leaves a session cookie that the jar keeps in
    // memory but does not save.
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

// Only debug messages are collected; every other type goes on to the handler that was installed
// before, so warnings and failures still reach the test output.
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
    // The handler stays installed for all tests, and cleanupTestCase puts the previous one back.
    void initTestCase() { previousHandler = qInstallMessageHandler(collectDebugLines); }
    void cleanupTestCase() { qInstallMessageHandler(previousHandler); }
    void init()
    {
        // Every row starts without a cookie file, so a file read later was written by that row.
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
    void failedWriteKeepsThePreviousFile();
    void burstOfCookiesIsWrittenOnceSoonAfter();
    void pendingSaveIsWrittenWhenTheJarEnds();
    void storedCookiesAreBounded_data();
    void storedCookiesAreBounded();
    void loadKeepsTheNewestWithinTheBounds();
    void fileThatIsNotRegularHoldsNoCookies_data();
    void fileThatIsNotRegularHoldsNoCookies();
    void fileAndFolderAreTheUsersAlone_data();
    void fileAndFolderAreTheUsersAlone();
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
    // setCookiesFromUrl returns true only when it took at least one cookie, which here means the
    // list was not empty.
    QCOMPARE(jar.setCookiesFromUrl(cookies, serviceUrl), !cookies.isEmpty());
    QCOMPARE(jar.allCookies().size(), cookies.size());
    jar.flush();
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
    jar.flush();

    const QByteArray file = readCookieFile();
    // The expected size is the 12-byte header, the separator length word, 24 separator bytes, the
    // cookie length word and the raw text.
    QCOMPARE(file.size(), 12 + 4 + 24 + 4 + raw.size());
    // The count word is 1, for the one persistent cookie.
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
    // Everything loaded is persistent, since session cookies were never written.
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
    // setAllCookies bypasses the expiry check that setCookiesFromUrl applies, so the already
    // expired cookie really enters the jar.
    jar.setAllCookies(jar.allCookies() << justExpired);
    // persistentCookies leaves out both the 2015 cookie and the one expired a millisecond ago, so
    // only "fresh" remains to be saved.
    QCOMPARE(cookieNames(jar.persistentCookies()), QStringList{QStringLiteral("fresh")});
    jar.save();

    const QByteArray file = readCookieFile();
    QCOMPARE(file, header(1) + record(jar.persistentCookies().first().toRawForm()));
}

void TestCookieJar::recordsMayHoldSeveralCookiesAndAnySeparator()
{
    // The first record holds two cookies on separate lines, and the other two use a different
    // separator and an empty one. All four load, so the separator's content is not checked.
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
    // Takes the record's first 28 bytes, its separator length word and 24 separator bytes, which
    // leaves a record that stops just before its cookie length word.
    const QByteArray separator = record(QByteArray()).left(28);

    QTest::newRow("bad magic") << header(1, 0x12345678) + first << badMagic << none;
    // The valid magic with its bytes reversed, so the magic is only accepted in big-endian order.
    QTest::newRow("magic of another byte order")
        << header(1, 0x00775400) + first << badMagic << none;
    QTest::newRow("bad version") << header(1, 0x00547700, 2) + first << badVersion << none;
    QTest::newRow("empty file") << QByteArray() << badMagic << none;
    // Six bytes hold the whole magic and half of the version, and that is reported as a bad
    // version. Ten bytes at the next row pass both checks and end inside the count, which is
    // reported by no line.
    QTest::newRow("ends in the version") << header(1).left(6) << badVersion << none;
    QTest::newRow("ends in the count") << header(1).left(10) << none << none;
    QTest::newRow("ends in the second record")
        << header(2) + first + second.left(second.size() - 3) << none << onlyFirst;
    QTest::newRow("ends in a length") << header(2) + first + separator.left(2) << none << onlyFirst;
    // The count is only an upper bound: loading stops at the end of the data and keeps the records
    // it read.
    QTest::newRow("count larger than the records") << header(1000) + first << none << onlyFirst;
    // A count of 0xffffffff with two records still loads exactly those two.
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
    // Each damaged case reports at most the one magic or version line listed, or no line at all.
    QCOMPARE(debugLines, expectedDebugLines);
    QCOMPARE(cookieNames(jar.allCookies()), expectedCookies);
    // Loading leaves the file as it was.
    QCOMPARE(readCookieFile(), contents);

    // The next cookie-setting response replaces the file with a valid one.
    QVERIFY(jar.setCookiesFromUrl({makeCookie("login", "t0k3n", 3600)}, serviceUrl));
    jar.flush();
    const QByteArray rewritten = readCookieFile();
    QCOMPARE(rewritten.left(8), magicAndVersion);
    // Cookies kept from the damaged file are saved along with the new one, so the count is their
    // number plus 1.
    QCOMPARE(rewritten.mid(8, 4), bigEndian32(quint32(expectedCookies.size() + 1)));

    debugLines.clear();
    TestJar reloaded;
    QVERIFY(debugLines.isEmpty());
    // The operator << appends to the fetched list itself, so the expected names are the kept ones
    // followed by "login".
    QCOMPARE(cookieNames(reloaded.allCookies()), expectedCookies << QStringLiteral("login"));
}

void TestCookieJar::saveReplacesTheFileWhole()
{
    TestJar jar;
    jar.setCookiesFromUrl({makeCookie("login", "t0k3n", 3600)}, serviceUrl);
    jar.flush();
    const QByteArray before = readCookieFile();
    // A second name for the old file shows whether it was rewritten in place.
    const QString oldName = platform::clientDataDirectory().filePath(QStringLiteral("old.link"));
    QVERIFY(QFile::remove(oldName) || !QFileInfo::exists(oldName));
    // A hard link to the current file. If the next save rewrote the file in place, the link would
    // show the new bytes as well.
    QCOMPARE(::link(QFile::encodeName(cookieFilePath()).constData(),
                    QFile::encodeName(oldName).constData()),
             0);

    jar.setCookiesFromUrl({makeCookie("login", "n3w", 3600)}, serviceUrl);
    jar.flush();
    QFile old(oldName);
    QVERIFY(old.open(QIODevice::ReadOnly));
    // The link still holds the old bytes, so the save wrote a new file and put it under the cookie
    // file's name.
    QCOMPARE(old.readAll(), before);
    QVERIFY(readCookieFile() != before);
    QCOMPARE(readCookieFile(), header(1) + record(jar.allCookies().first().toRawForm()));
    // No temporary file is left behind.
    QCOMPARE(platform::clientDataDirectory().entryList(QDir::Files | QDir::Hidden),
             (QStringList{QStringLiteral("old.link"), QStringLiteral("telora.cookies")}));
    // init removes only the cookie file, so the link is deleted here to keep it out of later
    // directory listings.
    QVERIFY(QFile::remove(oldName));
}

namespace {

// count persistent cookies for host, named prefix0, prefix1, ... in the order they are set.
QList<QNetworkCookie> numberedCookies(const QString &host, const QByteArray &prefix, int count)
{
    QList<QNetworkCookie> cookies;
    for (int i = 0; i < count; ++i) {
        QNetworkCookie cookie(prefix + QByteArray::number(i), "v");
        cookie.setDomain(host);
        cookie.setPath(QStringLiteral("/"));
        // Thirty days ahead makes each cookie persistent, so it counts toward the stored bounds.
        cookie.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(30));
        cookies << cookie;
    }
    return cookies;
}

} // namespace

void TestCookieJar::failedWriteKeepsThePreviousFile()
{
    TestJar jar;
    jar.setCookiesFromUrl({makeCookie("login", "t0k3n", 3600)}, serviceUrl);
    QVERIFY(jar.save());
    const QByteArray before = readCookieFile();

    jar.setCookiesFromUrl({makeCookie("login", "n3w", 3600)}, serviceUrl);
    bool saved = true;
    {
        FileSizeLimit full(0);
        // save() runs inside the block, so full is destroyed before the file is read back and
        // compared.
        saved = jar.save();
    }
    QVERIFY(!saved);
    QCOMPARE(readCookieFile(), before);
    // No partly written or temporary file is left beside the cookie file.
    QCOMPARE(platform::clientDataDirectory().entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("telora.cookies")});
    QCOMPARE(debugLines.size(), 1);
    QVERIFY2(debugLines.first().startsWith(QLatin1String("Can't write cookie file")),
             qPrintable(debugLines.first()));
}

// A page that sets cookies one by one in a loop costs one write, soon after it stops.
void TestCookieJar::burstOfCookiesIsWrittenOnceSoonAfter()
{
    TestJar jar;
    const QList<QNetworkCookie> cookies =
        numberedCookies(QStringLiteral("www.telora.test"), "burst", TCookieJar::MaxCookiesPerHost);
    for (const QNetworkCookie &cookie : cookies)
        QVERIFY(jar.setCookiesFromUrl({cookie}, serviceUrl));
    QVERIFY(jar.isSavePending());
    // Setting cookies does not write at once; the file appears only when the delayed save runs.
    QVERIFY(!QFile::exists(cookieFilePath()));

    // Waits up to three save delays for the one write.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(cookieFilePath()), 3 * TCookieJar::SaveDelayMs);
    QVERIFY(!jar.isSavePending());
    // Offset 8 is the header's count word, which equals the number of cookies set.
    QCOMPARE(readCookieFile().mid(8, 4), bigEndian32(quint32(cookies.size())));
}

void TestCookieJar::pendingSaveIsWrittenWhenTheJarEnds()
{
    {
        TestJar jar;
        jar.setCookiesFromUrl({makeCookie("login", "t0k3n", 3600)}, serviceUrl);
        // The jar is destroyed with a save still pending, and the reload shows that destruction
        // wrote it.
        QVERIFY(jar.isSavePending());
    }
    // Loading the file does not make a save pending, so the flush below writes nothing.
    TestJar reloaded;
    QCOMPARE(cookieNames(reloaded.allCookies()), QStringList{QStringLiteral("login")});
    // Nothing pending, nothing written.
    QFile::remove(cookieFilePath());
    reloaded.flush();
    QVERIFY(!QFile::exists(cookieFilePath()));
}

void TestCookieJar::storedCookiesAreBounded_data()
{
    QTest::addColumn<int>("hosts");
    QTest::addColumn<int>("cookiesPerHost");
    QTest::addColumn<int>("kept");

    const int perHost = TCookieJar::MaxCookiesPerHost;
    QTest::newRow("one host, under its bound") << 1 << perHost << perHost;
    QTest::newRow("one host, over its bound") << 1 << perHost + 25 << perHost;
    // Enough hosts that per-host filling alone passes MaxCookies, so the overall bound cuts in.
    // For example, with a per-host bound of 2, each host keeps 2 cookies, and the overall bound
    // then keeps the last MaxCookies of them.
    QTest::newRow("many hosts, over the whole bound")
        << TCookieJar::MaxCookies / perHost + 10 << perHost << TCookieJar::MaxCookies;
}

void TestCookieJar::storedCookiesAreBounded()
{
    QFETCH(int, hosts);
    QFETCH(int, cookiesPerHost);
    QFETCH(int, kept);

    TestJar jar;
    QList<QNetworkCookie> setInOrder;
    for (int h = 0; h < hosts; ++h) {
        // A separate host for each h, so the per-host bound applies to each group on its own.
        const QString host = QStringLiteral("h%1.telora.test").arg(h);
        const QUrl url(QStringLiteral("http://") + host + QStringLiteral("/"));
        const QList<QNetworkCookie> cookies =
            numberedCookies(host, "h" + QByteArray::number(h) + "c", cookiesPerHost);
        for (const QNetworkCookie &cookie : cookies)
            jar.setCookiesFromUrl({cookie}, url);
        setInOrder += cookies;
    }
    // The newest are kept: per host first, then over all.
    QList<QNetworkCookie> expected;
    for (int h = 0; h < hosts; ++h)
        expected += setInOrder.mid(h * cookiesPerHost + cookiesPerHost -
                                       std::min(cookiesPerHost, TCookieJar::MaxCookiesPerHost),
                                   std::min(cookiesPerHost, TCookieJar::MaxCookiesPerHost));
    // Keeps the last kept entries. When kept equals the list's size, as in the single-host rows,
    // the start is 0 and nothing is cut.
    expected = expected.mid(expected.size() - kept);
    QCOMPARE(cookieNames(jar.allCookies()), cookieNames(expected));

    jar.flush();
    TestJar reloaded;
    // The bounded set survives a save and a reload in the same order.
    QCOMPARE(cookieNames(reloaded.allCookies()), cookieNames(expected));
}

// A file written before the jar was bounded loads its newest cookies only.
void TestCookieJar::loadKeepsTheNewestWithinTheBounds()
{
    // Three times the overall bound, each cookie on its own host, so only the overall bound limits
    // what loads, and it keeps the last MaxCookies records in file order.
    const int records = 3 * TCookieJar::MaxCookies;
    QByteArray contents = header(quint32(records));
    QStringList newest;
    for (int i = 0; i < records; ++i) {
        const QByteArray name = "c" + QByteArray::number(i);
        contents += record(name + "=v; expires=Fri, 01-Jan-2100 00:00:00 GMT; domain=.h" +
                           QByteArray::number(i) + ".telora.test; path=/");
        if (i >= records - TCookieJar::MaxCookies)
            newest << QString::fromLatin1(name);
    }
    writeCookieFile(contents);
    TestJar jar;
    QCOMPARE(cookieNames(jar.allCookies()), newest);
}

void TestCookieJar::fileThatIsNotRegularHoldsNoCookies_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("replacedBySave");
    QTest::newRow("FIFO without a writer") << "fifo" << true;
    QTest::newRow("folder") << "folder" << false;
    QTest::newRow("link to a FIFO") << "link to fifo" << false;
    // Never saved through in a test: a save that wrongly followed it would replace the
    // system's device.
    QTest::newRow("link to a device") << "link to device" << false;
}

void TestCookieJar::fileThatIsNotRegularHoldsNoCookies()
{
    QFETCH(QString, kind);
    QFETCH(bool, replacedBySave);
    const QString fifoElsewhere = platform::clientDataDirectory().filePath(QStringLiteral("fifo"));
    const QByteArray path = QFile::encodeName(cookieFilePath());
    // Removes a FIFO left by an earlier row, since init removes only the cookie file.
    QFile::remove(fifoElsewhere);
    if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(path.constData(), 0600), 0);
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(cookieFilePath()));
    } else if (kind == QLatin1String("link to fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(fifoElsewhere).constData(), 0600), 0);
        QVERIFY(QFile::link(fifoElsewhere, cookieFilePath()));
    } else {
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), cookieFilePath()));
    }

    // Should the jar wait for a writer, one comes after a while and ends the wait.
    std::atomic<bool> loaded{false};
    std::atomic<bool> rescued{false};
    // The FIFO a blocked load would be waiting on. For the folder and device rows this path does
    // not exist, and the watchdog's open simply fails.
    const QByteArray fifo = kind == QLatin1String("fifo") ? path : QFile::encodeName(fifoElsewhere);
    std::thread watchdog([&] {
        // Polls for about five seconds (100 times 50 ms) before deciding that the load is stuck.
        for (int i = 0; i < 100 && !loaded; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (loaded)
            return;
        rescued = true;
        // Opening the FIFO for writing ends a blocked read-side open. O_NONBLOCK keeps this open
        // from waiting itself when no reader is there.
        const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    });
    TestJar jar;
    loaded = true;
    watchdog.join();
    // rescued is set only when the load was still running after the wait, so it must stay false.
    QVERIFY(!rescued);
    QVERIFY(jar.allCookies().isEmpty());
    QCOMPARE(debugLines.size(), 1);
    QVERIFY2(debugLines.first().startsWith(QLatin1String("Cookie file is not a readable")),
             qPrintable(debugLines.first()));
    if (kind == QLatin1String("link to device")) {
        QVERIFY(QFile::remove(cookieFilePath()));
        return;
    }

    // The next save puts a cookie file in place of the FIFO; it writes through no link
    // and into no folder.
    jar.setCookiesFromUrl({makeCookie("login", "t0k3n", 3600)}, serviceUrl);
    QCOMPARE(jar.save(), replacedBySave);
    // Only the plain FIFO is replaced by a regular file. For the link and folder rows, save()
    // returns false and the path keeps its kind.
    QCOMPARE(QFileInfo(cookieFilePath()).isFile(), replacedBySave);
    if (kind == QLatin1String("link to fifo")) {
        QVERIFY(QFileInfo(cookieFilePath()).isSymLink());
        // The link was not followed, so the FIFO behind it did not become a file.
        QCOMPARE(QFileInfo(fifoElsewhere).isFile(), false);
        QVERIFY(QFile::remove(cookieFilePath()));
        QVERIFY(QFile::remove(fifoElsewhere));
    } else if (kind == QLatin1String("folder")) {
        // rmdir only succeeds on an empty folder, which shows the save put nothing inside it.
        QVERIFY(QDir().rmdir(cookieFilePath()));
    }
}

void TestCookieJar::fileAndFolderAreTheUsersAlone_data()
{
    QTest::addColumn<int>("fileBefore"); // 0: no file
    QTest::addColumn<bool>("saved");
    QTest::newRow("new file") << 0 << true;
    QTest::newRow("file open to others, rewritten") << 0644 << true;
    QTest::newRow("file readable by all, rewritten") << 0666 << true;
    // The jar only loads here and does not save, yet the modes below are still expected to be
    // tightened.
    QTest::newRow("file open to others, only read") << 0644 << false;
}

void TestCookieJar::fileAndFolderAreTheUsersAlone()
{
    QFETCH(int, fileBefore);
    QFETCH(bool, saved);
    // Under umask 022, new files would get 0644 and folders 0755, so the 0600 and 0700 checks
    // below show the jar sets the modes itself. The previous umask is restored after the jar is
    // gone.
    const mode_t umaskBefore = ::umask(022);
    const QString file = cookieFilePath();
    const QString folder = QFileInfo(file).absolutePath();
    if (fileBefore != 0) {
        writeCookieFile(header(1) + record(persistentRaw("old=1")));
        QCOMPARE(::chmod(QFile::encodeName(file).constData(), mode_t(fileBefore)), 0);
    }
    // As an older client left it.
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    {
        TestJar jar;
        QCOMPARE(cookieNames(jar.allCookies()),
                 fileBefore != 0 ? QStringList{QStringLiteral("old")} : QStringList());
        if (saved) {
            jar.setCookiesFromUrl({makeCookie("login", "t0k3n", 3600)}, serviceUrl);
            QVERIFY(jar.save());
        }
    }
    ::umask(umaskBefore);
    // The folder is checked in every row, including the one without a save.
    QCOMPARE(fileModeOf(folder), 0700);
    QCOMPARE(fileModeOf(file), 0600);
    if (saved)
        QVERIFY(readCookieFile().contains("login=t0k3n"));
    // Nothing else was left beside it.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("telora.cookies")});
}

TELORA_TEST_MAIN(TestCookieJar)
#include "tst_cookiejar.moc"
