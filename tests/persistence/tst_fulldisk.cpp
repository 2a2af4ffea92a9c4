#include "ClientProcess.h"
#include "DemoServer.h"
#include "TestIsolation.h"

#include <QtEndian>

namespace {

QByteArray bigEndian32(quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    return QByteArray(bytes, 4);
}

// A cookie file as the client writes it, with one persistent cookie.
QByteArray goodCookieFile()
{
    const QByteArray separator("\0-\0-\0-\0C\0O\0O\0K\0I\0E\0-\0-\0-", 24);
    const QByteArray cookie(
        "kept=1; expires=Fri, 01-Jan-2100 00:00:00 GMT; domain=127.0.0.1; path=/");
    return bigEndian32(0x00547700) + bigEndian32(1) + bigEndian32(1) + bigEndian32(24) + separator +
           bigEndian32(quint32(cookie.size())) + cookie;
}

// The last-user value "alice": the type REG_SZ, then UTF-16 with its terminator.
QByteArray goodLastUserValue()
{
    return QByteArray("\x01\0\0\0", 4) + QByteArray("a\0l\0i\0c\0e\0\0\0", 12);
}

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeFile(const QString &path, const QByteArray &contents)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(contents), qint64(contents.size()));
}

} // namespace

// The client's own files on a disk that has no room left: what it cannot write whole it
// must not write at all, so the files of the last good run stay as they were.
class TestFullDisk : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void filesSurviveARunThatCannotWrite_data();
    void filesSurviveARunThatCannotWrite();

private:
    DemoServer m_server;
    QTemporaryDir m_profiles{QDir::tempPath() + QStringLiteral("/fulldisk-XXXXXX")};
};

void TestFullDisk::initTestCase()
{
    QVERIFY(m_server.isRunning());
    QVERIFY(m_profiles.isValid());
    QVERIFY(QFileInfo(ClientProcess::program()).isExecutable());
}

void TestFullDisk::filesSurviveARunThatCannotWrite_data()
{
    QTest::addColumn<bool>("diskFull");
    // With room on the disk the same run does rewrite both files: the writes are real.
    QTest::newRow("room on the disk") << false;
    QTest::newRow("disk full") << true;
}

void TestFullDisk::filesSurviveARunThatCannotWrite()
{
    QFETCH(bool, diskFull);
    const QString profile = m_profiles.filePath(QString::fromLatin1(QTest::currentDataTag()));
    const QString cookieFile = profile + QStringLiteral("/data/Telora/telora.cookies");
    const QString registryKey =
        profile + QStringLiteral("/config/telora-registry/HKEY_CURRENT_USER/Software/Telora Inc.");
    const QString lastUserFile = registryKey + QStringLiteral("/val1");
    writeFile(cookieFile, goodCookieFile());
    writeFile(lastUserFile, goodLastUserValue());

    // The start page records a new last user and goes on to a page that sets cookies.
    m_server.reset();
    const QString script = QStringLiteral("teloraWindow.setPlayerAttribute('lastUser', 'mallory');"
                                          "location.href = '/cookies/set';");
    m_server.get(QStringLiteral("/__hook?page=%2Fwdp&js=") +
                 QString::fromLatin1(QUrl::toPercentEncoding(script)));

    ClientProcess client(profile, m_server.hostAndPort());
    if (diskFull)
        client.setFileSizeLimit(0);
    QVERIFY(client.startClient());
    const QString window = client.waitForWindow(QStringLiteral("Telora Cookies"));
    QVERIFY2(!window.isEmpty(), "the cookie page did not show");
    QTRY_VERIFY_WITH_TIMEOUT(m_server.eventNames(QStringLiteral("/cookies/set")).contains("loaded"),
                             20000);
    QVERIFY(ClientProcess::closeThroughWindowManager(window));
    QVERIFY(client.waitForEnd());

    if (diskFull) {
        QCOMPARE(contentsOf(cookieFile), goodCookieFile());
        QCOMPARE(contentsOf(lastUserFile), goodLastUserValue());
        // Nothing half-written is left beside them either.
        QCOMPARE(QFileInfo(cookieFile)
                     .dir()
                     .entryList({QStringLiteral("telora.cookies*")}, QDir::Files | QDir::Hidden),
                 QStringList{"telora.cookies"});
        QCOMPARE(QDir(registryKey).entryList(QDir::Files | QDir::Hidden), QStringList{"val1"});
    } else {
        // Written before the program ended, though the page set them just before.
        const QByteArray cookies = contentsOf(cookieFile);
        QVERIFY2(cookies.contains("persist=p1") && cookies.contains("kept=1"), cookies.constData());
        QCOMPARE(contentsOf(lastUserFile),
                 QByteArray("\x01\0\0\0", 4) + QByteArray("m\0a\0l\0l\0o\0r\0y\0\0\0", 16));
    }
}

TELORA_TEST_MAIN(TestFullDisk)
#include "tst_fulldisk.moc"
