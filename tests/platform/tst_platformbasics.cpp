/*
 * Checks small platform helpers: appending to PATH, the local app data folder, the screen work
 * area, and a registry kept as folders and files under a hive root. A key is a folder named by the
 * key path with backslashes turned into slashes, and each value is a file holding a four-byte
 * little-endian type word and then the data. The registry checks cover bytes on disk, replacement
 * and deletion, a write refused by a zero file size limit that must keep the old value, and names
 * reaching outside the key.
 */
#include "AppDataFolder.h"
#include "FileSizeLimit.h"
#include "SearchPath.h"
#include "TestIsolation.h"
#include "UserRegistry.h"
#include "WorkArea.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

using platform::RegistryKey;

class TestPlatformBasics : public QObject
{
    Q_OBJECT

private slots:
    // Runs after each test function and each data row, undoing what the appendToSearchPath rows
    // did to PATH.
    void cleanup() { qputenv("PATH", m_savedPath); }

    void appendToSearchPath_data();
    void appendToSearchPath();
    void localAppDataFolderIsTheDataHome();
    void registryKeysAreFoldersUnderTheHive();
    void registryValueKeepsTypeAndBytes();
    void registryValueSurvivesAFailedWrite();
    void registryRefusesNamesOutsideTheKey_data();
    void registryRefusesNamesOutsideTheKey();
    void workAreaIsTheScreensAvailableGeometry();

private:
    // Taken when the test object is built, before any slot runs.
    const QByteArray m_savedPath = qgetenv("PATH");
};

void TestPlatformBasics::appendToSearchPath_data()
{
    QTest::addColumn<bool>("isSet");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");

    // An existing value gets a colon and the folder appended as it is, space included.
    QTest::newRow("appended last")
        << true << QByteArray("/usr/bin:/bin") << QByteArray("/usr/bin:/bin:/opt/telora bin");
    QTest::newRow("unset") << false << QByteArray() << QByteArray("/opt/telora bin");
    // An empty entry would put the current directory on the search path.
    QTest::newRow("empty") << true << QByteArray("") << QByteArray("/opt/telora bin");
}

void TestPlatformBasics::appendToSearchPath()
{
    QFETCH(bool, isSet);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);

    if (isSet)
        qputenv("PATH", before);
    else
        qunsetenv("PATH");
    platform::appendToSearchPath("/opt/telora bin");
    QVERIFY(qEnvironmentVariableIsSet("PATH"));
    QCOMPARE(qgetenv("PATH"), after);
}

void TestPlatformBasics::localAppDataFolderIsTheDataHome()
{
    const QString folder = platform::localAppDataFolder();
    QVERIFY(!folder.isEmpty());
    QCOMPARE(folder, QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    QVERIFY(QDir::isAbsolutePath(folder));
}

void TestPlatformBasics::registryKeysAreFoldersUnderTheHive()
{
    // open never creates: the key is missing until create makes its folder, and open then finds
    // the same path.
    QVERIFY(!RegistryKey::open(QStringLiteral("Software\\Nobody Inc.")).isValid());

    const RegistryKey created = RegistryKey::create(QStringLiteral("Software\\Nobody Inc."));
    QVERIFY(created.isValid());
    QCOMPARE(created.path(), RegistryKey::hiveRoot() + QStringLiteral("/Software/Nobody Inc."));
    QVERIFY(QFileInfo(created.path()).isDir());

    const RegistryKey opened = RegistryKey::open(QStringLiteral("Software\\Nobody Inc."));
    QVERIFY(opened.isValid());
    QCOMPARE(opened.path(), created.path());
}

void TestPlatformBasics::registryValueKeepsTypeAndBytes()
{
    RegistryKey key = RegistryKey::create(QStringLiteral("Software\\Values"));
    QVERIFY(key.isValid());
    // Zero and 0xff bytes check that the data is stored verbatim, not as text.
    const QByteArray bytes("\x00\x01\xff\x00", 4);
    QVERIFY(key.setValue(QStringLiteral("blob"), RegistryKey::Binary, bytes));

    QFile file(key.path() + QStringLiteral("/blob"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Binary is stored as the type word 03 00 00 00 followed by the data unchanged.
    QCOMPARE(file.readAll(), QByteArray("\x03\x00\x00\x00", 4) + bytes);

    quint32 type = 0;
    QByteArray data;
    QVERIFY(key.queryValue(QStringLiteral("blob"), &type, &data));
    QCOMPARE(type, quint32(RegistryKey::Binary));
    QCOMPARE(data, bytes);

    // Replacing leaves no temporary files beside the value.
    QVERIFY(key.setValue(QStringLiteral("blob"), RegistryKey::String, QByteArray("x\0", 2)));
    QCOMPARE(QDir(key.path()).entryList(QDir::Files), QStringList{QStringLiteral("blob")});
    QVERIFY(key.queryValue(QStringLiteral("blob"), &type, &data));
    QCOMPARE(type, quint32(RegistryKey::String));
    QCOMPARE(data, QByteArray("x\0", 2));

    // The first delete reports success and a second finds nothing and reports false; the key's
    // folder outlives its last value.
    QVERIFY(key.deleteValue(QStringLiteral("blob")));
    QVERIFY(!key.deleteValue(QStringLiteral("blob")));
    QVERIFY(!key.queryValue(QStringLiteral("blob"), &type, &data));
    QVERIFY(QFileInfo(key.path()).isDir());
}

void TestPlatformBasics::registryValueSurvivesAFailedWrite()
{
    RegistryKey key = RegistryKey::create(QStringLiteral("Software\\Full"));
    QVERIFY(key.isValid());
    const QByteArray before("a\0b\0\0\0", 6);
    QVERIFY(key.setValue(QStringLiteral("val1"), RegistryKey::String, before));

    bool written = true;
    {
        // The limit holds only inside this block: `full` lifts it when destroyed, so the reads and
        // listing below run without it.
        FileSizeLimit full(0);
        written =
            key.setValue(QStringLiteral("val1"), RegistryKey::String, QByteArray("zz\0\0", 4));
    }
    QVERIFY(!written);
    quint32 type = 0;
    QByteArray data;
    QVERIFY(key.queryValue(QStringLiteral("val1"), &type, &data));
    QCOMPARE(type, quint32(RegistryKey::String));
    QCOMPARE(data, before);
    // Hidden files are listed too, so a dot-named leftover from the failed write would show.
    QCOMPARE(QDir(key.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("val1")});
}

void TestPlatformBasics::registryRefusesNamesOutsideTheKey_data()
{
    QTest::addColumn<QString>("subKey");
    QTest::addColumn<QString>("valueName");

    // Each row fills one column: a non-empty subKey tests key names, and otherwise valueName is
    // tried as a value name. Dot-dot parts, slashes, an empty part between doubled backslashes and
    // an empty value name must all be refused.
    QTest::newRow("parent in key") << QStringLiteral("Software\\..\\..\\Escape") << QString();
    QTest::newRow("slash in key") << QStringLiteral("Software/../Escape") << QString();
    QTest::newRow("empty key part") << QStringLiteral("Software\\\\Escape") << QString();
    QTest::newRow("parent value") << QString() << QStringLiteral("..");
    QTest::newRow("slash in value") << QString() << QStringLiteral("../../escape");
    QTest::newRow("empty value") << QString() << QString();
}

void TestPlatformBasics::registryRefusesNamesOutsideTheKey()
{
    QFETCH(QString, subKey);
    QFETCH(QString, valueName);

    RegistryKey key = RegistryKey::create(QStringLiteral("Software\\Safe"));
    QVERIFY(key.isValid());
    // The parent of the hive root: comparing its listing before and after shows nothing was
    // created beside the hive either.
    const QString registryFolder = RegistryKey::hiveRoot() + QStringLiteral("/..");
    const QStringList before = QDir(registryFolder).entryList();
    if (!subKey.isEmpty()) {
        QVERIFY(!RegistryKey::create(subKey).isValid());
        QVERIFY(!RegistryKey::open(subKey).isValid());
    } else {
        QVERIFY(!key.setValue(valueName, RegistryKey::String, QByteArray("a\0\0\0", 4)));
        quint32 type = 0;
        QByteArray data;
        QVERIFY(!key.queryValue(valueName, &type, &data));
        QVERIFY(!key.deleteValue(valueName));
        // Nothing refused may leave a file in the key's folder.
        QVERIFY(QDir(key.path()).entryList(QDir::Files).isEmpty());
    }
    QCOMPARE(QDir(registryFolder).entryList(), before);
}

void TestPlatformBasics::workAreaIsTheScreensAvailableGeometry()
{
    // With no widget, the primary screen's available geometry is used.
    QCOMPARE(platform::workArea(nullptr), QGuiApplication::primaryScreen()->availableGeometry());

    QWidget window;
    window.resize(200, 100);
    // A child widget, owned and deleted by window, so the screen must come from its top-level
    // window.
    QWidget *child = new QWidget(&window);
    // Not yet shown: the screen at the window's centre.
    QCOMPARE(platform::workArea(child), QGuiApplication::primaryScreen()->availableGeometry());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Once exposed, the screen comes from the window's native handle.
    QCOMPARE(platform::workArea(child), window.windowHandle()->screen()->availableGeometry());
    QVERIFY(platform::workArea(child).isValid());
}

TELORA_TEST_MAIN(TestPlatformBasics)
#include "tst_platformbasics.moc"
