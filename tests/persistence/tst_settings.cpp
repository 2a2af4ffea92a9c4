/*
 * Checks the settings singleton and the last-user value it keeps as a file under the registry hive
 * root. Switches are read back through the getters and through a separate QSettings on the same
 * names. The last user is read back through its getter and through the file's bytes: a four-byte
 * little-endian type word, then UTF-16 text and one terminating NUL. Hand-written files show how
 * the reader copes with short, odd-sized and mistyped contents while leaving them untouched.
 */
#include "FileMode.h"
#include "TSettings.h"
#include "TestIsolation.h"
#include "UserRegistry.h"

#include <QSignalSpy>
#include <QtEndian>

#include <sys/stat.h>

using platform::RegistryKey;

namespace {

// Backslash form, as RegistryKey::open takes it; lastUserFolder is the same key as a path under
// the hive root.
const char lastUserKey[] = "Software\\Telora Inc.";

QString lastUserFolder()
{
    return RegistryKey::hiveRoot() + QStringLiteral("/Software/Telora Inc.");
}

QString lastUserFile()
{
    return lastUserFolder() + QStringLiteral("/val1");
}

// size() counts UTF-16 units and utf16() ends with a NUL unit, so (size + 1) * 2 bytes include the
// terminator: "x" gives x, 0, 0, 0.
QByteArray utf16WithTerminator(const QString &text)
{
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), (text.size() + 1) * 2);
}

// Little-endian: a type of 3 becomes 03 00 00 00.
QByteArray typeWord(quint32 type)
{
    char word[4];
    qToLittleEndian(type, word);
    return QByteArray(word, 4);
}

// Puts exact bytes on disk, bypassing RegistryKey, after creating the key's folder.
void writeRawValueFile(const QByteArray &contents)
{
    QVERIFY(QDir().mkpath(lastUserFolder()));
    QFile file(lastUserFile());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(contents), qint64(contents.size()));
}

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void freshProfileHasTheDefaults();
    void alwaysOnTopAnnouncedOnEveryCall();
    void switchesAreStored();
    void lastUserRoundTrip_data();
    void lastUserRoundTrip();
    void emptyNameDeletesValueButKeepsKey();
    void rawValueFiles_data();
    void rawValueFiles();
    void storedFilesAreTheUsersAlone();
};

// Holds only while no earlier slot has changed the settings; a missing value reads as a null
// string, and reading does not create the key.
void TestSettings::freshProfileHasTheDefaults()
{
    TSettings *settings = TSettings::instance();
    QCOMPARE(TSettings::instance(), settings);
    QVERIFY(settings->autoSize());
    QVERIFY(!settings->alwaysOnTop());
    QVERIFY(!settings->bindTop());
    QVERIFY(!settings->bindBottom());
    QVERIFY(!settings->bindLeft());
    QVERIFY(!settings->bindRight());
    QVERIFY(settings->lastUser().isNull());
    QVERIFY(!RegistryKey::open(QLatin1String(lastUserKey)).isValid());
}

// Each call emits settingChanged naming "alwaysOnTop", even when the value is unchanged: two calls
// with true, then one with false, give three signals.
void TestSettings::alwaysOnTopAnnouncedOnEveryCall()
{
    TSettings *settings = TSettings::instance();
    QSignalSpy changes(settings, &TSettings::settingChanged);
    settings->setAlwaysOnTop(true);
    settings->setAlwaysOnTop(true);
    QCOMPARE(changes.count(), 2);
    for (const QList<QVariant> &change : qAsConst(changes))
        QCOMPARE(change.at(0).toString(), QStringLiteral("alwaysOnTop"));
    QVERIFY(settings->alwaysOnTop());
    QCOMPARE(QSettings(QStringLiteral("Telora"), QStringLiteral("TeloraWDP"))
                 .value(QStringLiteral("ALWAYS_ON_TOP"))
                 .toBool(),
             true);

    settings->setAlwaysOnTop(false);
    QCOMPARE(changes.count(), 3);
    QVERIFY(!settings->alwaysOnTop());
}

// Unlike setAlwaysOnTop, these setters emit no signal; sync comes before a second QSettings reads
// the stored keys.
void TestSettings::switchesAreStored()
{
    TSettings *settings = TSettings::instance();
    QSignalSpy changes(settings, &TSettings::settingChanged);
    settings->setAutoSize(false);
    settings->setBindTop(true);
    settings->setBindBottom(true);
    settings->setBindLeft(true);
    settings->setBindRight(true);
    QVERIFY(changes.isEmpty());
    settings->sync();

    // Another settings object on the same store sees the stored keys.
    QSettings store(QStringLiteral("Telora"), QStringLiteral("TeloraWDP"));
    QCOMPARE(store.value(QStringLiteral("AUTO_SIZE")).toBool(), false);
    for (const char *key : {"BIND_TOP", "BIND_BOTTOM", "BIND_LEFT", "BIND_RIGHT"})
        QCOMPARE(store.value(QLatin1String(key)).toBool(), true);
    QVERIFY(!settings->autoSize());
    QVERIFY(settings->bindTop() && settings->bindBottom());
    QVERIFY(settings->bindLeft() && settings->bindRight());
}

void TestSettings::lastUserRoundTrip_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("ascii") << QStringLiteral("viewer@example.com");
    QTest::newRow("one character") << QStringLiteral("x");
    QTest::newRow("non-latin") << QStringLiteral("Jürgen Ωμέγα 日本");
    QTest::newRow("surrogate pair") << QString::fromUtf8("\xF0\x9F\x93\xBA tv");
}

void TestSettings::lastUserRoundTrip()
{
    QFETCH(QString, name);

    TSettings::instance()->setLastUser(name);
    QCOMPARE(TSettings::instance()->lastUser(), name);

    // A REG_SZ value: UTF-16 text and one terminating NUL.
    QFile file(lastUserFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), typeWord(RegistryKey::String) + utf16WithTerminator(name));
}

void TestSettings::emptyNameDeletesValueButKeepsKey()
{
    // Null and empty both mean no name; storing a name first gives each pass a value to delete.
    for (const QString &empty : {QString(), QStringLiteral("")}) {
        TSettings::instance()->setLastUser(QStringLiteral("someone"));
        QVERIFY(QFileInfo::exists(lastUserFile()));
        TSettings::instance()->setLastUser(empty);
        QVERIFY(!QFileInfo::exists(lastUserFile()));
        QVERIFY(QFileInfo(lastUserFolder()).isDir());
        QVERIFY(RegistryKey::open(QLatin1String(lastUserKey)).isValid());
        QVERIFY(TSettings::instance()->lastUser().isNull());
    }
    // Deleting what is not there is harmless.
    TSettings::instance()->setLastUser(QString());
    QVERIFY(TSettings::instance()->lastUser().isNull());
}

// The reader takes the bytes after the type word as whole UTF-16 units and drops the last one as
// the terminator without checking it. So a, NUL, b, NUL gives "a", and the five-byte body holds
// two units and gives "a" too. A body of two bytes or fewer, or a file shorter than the type word,
// reads as null, and the type word itself is not checked.
void TestSettings::rawValueFiles_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("expected");

    const QByteArray sz = typeWord(RegistryKey::String);
    const QString null;
    QTest::newRow("no terminator loses last character")
        << sz + QByteArray("a\0b\0", 4) << QStringLiteral("a");
    QTest::newRow("one character and terminator")
        << sz + QByteArray("x\0\0\0", 4) << QStringLiteral("x");
    QTest::newRow("exactly two bytes") << sz + QByteArray("\0\0", 2) << null;
    QTest::newRow("no bytes") << sz << null;
    QTest::newRow("odd byte count") << sz + QByteArray("a\0b\0\0", 5) << QStringLiteral("a");
    QTest::newRow("type not checked")
        << typeWord(RegistryKey::Binary) + QByteArray("o\0k\0\0\0", 6) << QStringLiteral("ok");
    QTest::newRow("shorter than a type word") << QByteArray("\x01\0\0", 3) << null;
    QTest::newRow("empty file") << QByteArray() << null;
}

void TestSettings::rawValueFiles()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, expected);

    writeRawValueFile(contents);
    const QString lastUser = TSettings::instance()->lastUser();
    // QString equality treats null and empty alike, so nullness is compared first on its own.
    QCOMPARE(lastUser.isNull(), expected.isNull());
    QCOMPARE(lastUser, expected);
    // Reading changes nothing on disk.
    QFile file(lastUserFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), contents);
}

// Written under a usual umask, settings and the last user are readable by the user alone,
// and their folders are the user's to enter.
void TestSettings::storedFilesAreTheUsersAlone()
{
    // Default modes under umask 022 would give 0644 files and 0755 folders, so 0600 and 0700 show
    // the code narrows them itself; the old umask comes back before any check can fail.
    const mode_t umaskBefore = ::umask(022);
    TSettings *settings = TSettings::instance();
    settings->setBindLeft(true);
    settings->sync();
    settings->setLastUser(QStringLiteral("viewer"));
    ::umask(umaskBefore);
    const QString settingsFile = settings->fileName();
    QVERIFY(QFileInfo(settingsFile).size() > 0);
    QCOMPARE(fileModeOf(settingsFile), 0600);
    QCOMPARE(fileModeOf(QFileInfo(settingsFile).absolutePath()), 0700);
    QCOMPARE(fileModeOf(RegistryKey::registryFolder()), 0700);
    QCOMPARE(fileModeOf(lastUserFolder()), 0700);
    QCOMPARE(fileModeOf(lastUserFile()), 0600);
}

TELORA_TEST_MAIN(TestSettings)
#include "tst_settings.moc"
