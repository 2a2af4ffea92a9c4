// Telora as a user installs it: `cmake --install` into a prefix of its own, and the Debian
// package installed with dpkg into a throwaway root. Each installed program plays a live channel
// (its picture on the screen, its tone in the WAV sink) while the source and build trees are
// hidden from it, and loads its plug-in and player library from where it was installed.
#include "ClientProcess.h"
#include "DemoServer.h"
#include "TestIsolation.h"
#include "TvChannel.h"
#include "TvPage.h"
#include "TvScreen.h"
#include "WavTone.h"

#include <QDirIterator>
#include <QImage>
#include <QJsonObject>
#include <QSettings>
#include <QXmlStreamReader>

#include <unistd.h>

namespace {

// Base name that the menu entry, the metainfo file and every icon file are built from; the entry's
// Icon key must equal it.
const QString desktopId = QStringLiteral("example.telora.Telora");
// Relative to the prefix, with TELORA_MULTIARCH coming from the build. The plug-in and player
// library live here, off the loader's default paths, so the program reaches them only through its
// run path ($ORIGIN/../ plus this folder, checked in runPathsStayWithinTheInstall).
const QString privateDir = QStringLiteral("lib/" TELORA_MULTIARCH "/telora");
// Passed to TvScreen::areaOf in verifyPlaysFrom; the picture counts as shown only once areaOf
// finds an area of the channel's colour with this minimum.
constexpr int pictureMinimum = 4000;
// Relative to the channel's tone: for a 1000 Hz tone anything from 970 to 1030 Hz passes.
constexpr double toneTolerance = 0.03;
// Each size has its own hicolor NxN folder, which must hold a PNG of exactly that size.
const int iconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
// The four ELF files that programsAreHardened inspects; runPathsStayWithinTheInstall keys its own
// map by the same four paths.
const QString installedPrograms[] = {"bin/Telora", "bin/flashhelper",
                                     privateDir + "/npteloraplugin.so",
                                     privateDir + "/libplayer.so"};

// exitCode stays -1 unless the tool ran and exited normally within the timeout, so a tool that is
// missing, hangs or crashes fails every comparison with 0.
struct Output
{
    int exitCode = -1;
    QString text; // standard output and error together
};

// Runs a tool synchronously and waits up to 120000 ms. The default environment is the test's own;
// answersVersionWithoutDisplay passes one without DISPLAY.
Output runTool(const QString &program, const QStringList &arguments,
               const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    // Merged so that messages from either channel end up in the QVERIFY2 messages, and so that
    // desktopEntryAndMetadataAreValid's empty-text check also sees warnings written to standard
    // error.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    Output output;
    if (process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit)
        output.exitCode = process.exitCode();
    // Read after the wait, so after a timeout this is only what arrived by then; for a program
    // that never started it is empty.
    output.text = QString::fromLocal8Bit(process.readAll());
    return output;
}

// The files a running process has mapped, by the path this process sees them at.
QStringList mappedFiles(qint64 pid)
{
    // Each line of the kernel's maps file is one mapping, with the file's path as its last column.
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    // If the process is gone, the list is empty, and every contains() check in verifyPlaysFrom
    // fails.
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    QStringList files;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        // Anonymous mappings and pseudo entries such as [heap] have no slash, so indexOf gives -1
        // and they are skipped. From "7f00-7f10 r-xp 00000000 08:01 42  /usr/lib/x.so" the path
        // "/usr/lib/x.so" is taken.
        const int slash = line.indexOf('/');
        // A library is mapped in several segments, so its path would repeat; only the first
        // occurrence is kept, in the order of the file.
        if (slash > 0 && !files.contains(QString::fromLocal8Bit(line.mid(slash))))
            files.append(QString::fromLocal8Bit(line.mid(slash)));
    }
    return files;
}

QString sourceTree()
{
    // TELORA_SOURCE_DIR in the environment overrides the default compiled into the test.
    return qEnvironmentVariable("TELORA_SOURCE_DIR", QStringLiteral(TELORA_SOURCE_DIR_DEFAULT));
}

QString buildTree()
{
    // Both the tree that initTestCase installs from and the folder that holds package/.
    return QStringLiteral(TELORA_BUILD_TREE);
}

// What scripts/package built: package/telora_<version>_<architecture>.deb.
QString debianPackage()
{
    const QDir folder(buildTree() + QStringLiteral("/package"));
    const QStringList packages = folder.entryList({QStringLiteral("telora_*.deb")}, QDir::Files);
    // Exactly one match is required. None, or several left behind from earlier builds, give an
    // empty string, which each package test rejects.
    return packages.size() == 1 ? folder.filePath(packages.first()) : QString();
}

} // namespace

// initTestCase installs once into m_scratch/prefix, and every file test reads that prefix. The
// play tests get their server, channel and client from newClient, and cleanup deletes them after
// every test function, including the ones that skip.
class TestInstall : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void installsEveryFile_data();
    void installsEveryFile();
    void iconsAreRenderedAtTheirSizes();
    void desktopEntryAndMetadataAreValid();
    void metadataNamesThisRelease();
    void programsAreHardened();
    void runPathsStayWithinTheInstall();
    void answersVersionWithoutDisplay();
    void installedProgramPlays();
    void packageHoldsTheInstallBelowUsr();
    void packageShowsNoHardeningTags();
    void packagePlaysInAThrowawayRoot();

private:
    // Plays a channel in the installed program that `client` starts; `root` is the folder the
    // program's files are seen at from here, `programRoot` its own view of it.
    void verifyPlaysFrom(ClientProcess &client, const QString &root, const QString &programRoot);
    ClientProcess *newClient(const QStringList &wrapper, const QString &program);
    // Build tree first, then source tree: handed to the wrapper script in this order and checked
    // against the mapped files.
    QStringList hiddenTrees() const { return {buildTree(), sourceTree()}; }
    // The WAV sink the client plays into; cleanup removes it so a later play test cannot measure
    // an earlier tone.
    QString wavPath() const { return m_scratch.filePath(QStringLiteral("audio.wav")); }

    // With autoRemove, its contents go with the test object: the prefix, the client profile, the
    // WAV file, the throwaway root and the dpkg log.
    QTemporaryDir m_scratch{QDir::tempPath() + QStringLiteral("/telora-install-XXXXXX")};
    QString m_prefix;
    // These three are owned here, set only by newClient and deleted by cleanup; they stay null in
    // tests that skip.
    DemoServer *m_server = nullptr;
    ClientProcess *m_client = nullptr;
    TvChannel *m_channel = nullptr;
};

void TestInstall::initTestCase()
{
    // A failure in initTestCase ends the whole run, because every test needs the prefix.
    QVERIFY(m_scratch.isValid());
    m_prefix = m_scratch.filePath(QStringLiteral("prefix"));
    const Output install =
        runTool(QStringLiteral("cmake"), {"--install", buildTree(), "--prefix", m_prefix});
    QVERIFY2(install.exitCode == 0, qPrintable(install.text));
}

void TestInstall::cleanup()
{
    // The client is deleted first, while the server and channel it was started against still
    // exist.
    delete m_client;
    m_client = nullptr;
    delete m_channel;
    m_channel = nullptr;
    delete m_server;
    m_server = nullptr;
    QFile::remove(wavPath());
}

void TestInstall::installsEveryFile_data()
{
    // Each row is a path relative to the prefix and whether the file must be executable; the
    // shared libraries are expected without that permission.
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("executable");
    QTest::newRow("program") << "bin/Telora" << true;
    QTest::newRow("helper") << "bin/flashhelper" << true;
    QTest::newRow("plug-in") << privateDir + "/npteloraplugin.so" << false;
    QTest::newRow("player library") << privateDir + "/libplayer.so" << false;
    QTest::newRow("menu entry") << "share/applications/" + desktopId + ".desktop" << false;
    QTest::newRow("metainfo") << "share/metainfo/" + desktopId + ".metainfo.xml" << false;
    QTest::newRow("scalable icon")
        << "share/icons/hicolor/scalable/apps/" + desktopId + ".svg" << false;
    QTest::newRow("manual page") << "share/man/man1/Telora.1.gz" << false;
    QTest::newRow("helper's manual page") << "share/man/man1/flashhelper.1.gz" << false;
    QTest::newRow("copyright") << "share/doc/telora/copyright" << false;
    QTest::newRow("changelog") << "share/doc/telora/changelog.gz" << false;
}

void TestInstall::installsEveryFile()
{
    QFETCH(QString, path);
    QFETCH(bool, executable);
    const QFileInfo file(m_prefix + QLatin1Char('/') + path);
    // The message names the full path that was missing.
    QVERIFY2(file.isFile(), qPrintable(file.filePath()));
    QCOMPARE(file.isExecutable(), executable);
}

void TestInstall::iconsAreRenderedAtTheirSizes()
{
    for (const int size : iconSizes) {
        // For size 48 this is <prefix>/share/icons/hicolor/48x48/apps/<desktopId>.png, which must
        // load as a 48×48 image.
        const QString path = QStringLiteral("%1/share/icons/hicolor/%2x%2/apps/%3.png")
                                 .arg(m_prefix)
                                 .arg(size)
                                 .arg(desktopId);
        const QImage icon(path);
        QVERIFY2(!icon.isNull(), qPrintable(path));
        QCOMPARE(icon.size(), QSize(size, size));
        // The logo, not an empty picture: its centre is opaque, its corner transparent.
        QCOMPARE(qAlpha(icon.pixel(size / 2, size / 2)), 255);
        QCOMPARE(qAlpha(icon.pixel(0, 0)), 0);
    }
}

void TestInstall::desktopEntryAndMetadataAreValid()
{
    const QString entry = m_prefix + "/share/applications/" + desktopId + ".desktop";
    const Output desktop = runTool(QStringLiteral("desktop-file-validate"), {entry});
    // desktop-file-validate must exit with 0 and also print nothing, so warnings alone fail this
    // test.
    QVERIFY2(desktop.exitCode == 0 && desktop.text.isEmpty(), qPrintable(desktop.text));
    // The entry, its icon and the metadata together, as software centres read them.
    const Output tree =
        runTool(QStringLiteral("appstreamcli"), {"validate-tree", "--no-net", m_prefix});
    QVERIFY2(tree.exitCode == 0, qPrintable(tree.text));
    const Output metainfo = runTool(
        QStringLiteral("appstreamcli"),
        {"validate", "--no-net", m_prefix + "/share/metainfo/" + desktopId + ".metainfo.xml"});
    QVERIFY2(metainfo.exitCode == 0, qPrintable(metainfo.text));

    // IniFormat reads the .desktop file's [Desktop Entry] section as a group of keys.
    QSettings settings(entry, QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("Desktop Entry"));
    // The window the program opens belongs to this entry.
    QCOMPARE(settings.value(QStringLiteral("StartupWMClass")).toString(), QStringLiteral("Telora"));
    QCOMPARE(settings.value(QStringLiteral("Icon")).toString(), desktopId);
    // A bare program name: the entry relies on PATH, not on a path fixed to one prefix.
    QCOMPARE(settings.value(QStringLiteral("Exec")).toString(), QStringLiteral("Telora"));
}

void TestInstall::metadataNamesThisRelease()
{
    QFile file(m_prefix + "/share/metainfo/" + desktopId + ".metainfo.xml");
    QVERIFY(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    QStringList versions;
    QStringList dates;
    // Collects the version and date of each <release> element in document order; a missing
    // attribute gives an empty string.
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement &&
            xml.name() == QLatin1String("release")) {
            versions.append(xml.attributes().value(QLatin1String("version")).toString());
            dates.append(xml.attributes().value(QLatin1String("date")).toString());
        }
    }
    // A parse error ends the loop early, so the lists are only trusted after this check.
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    // The newest release comes first: this one.
    QVERIFY(!versions.isEmpty());
    QCOMPARE(versions.first(), QStringLiteral("4.0.5"));
    // The date must parse as an ISO 8601 date; an empty date fails, with the text shown.
    QVERIFY2(QDate::fromString(dates.first(), Qt::ISODate).isValid(), qPrintable(dates.first()));
}

// Built as Debian builds its packages: read-only relocations, all bound at load time, and stack
// protection. Fortified calls are lintian's to judge (below): a call proven safe when it is
// compiled needs no checked variant.
void TestInstall::programsAreHardened()
{
    for (const QString &program : installedPrograms) {
        const QString path = m_prefix + QLatin1Char('/') + program;
        // Both the BIND_NOW flag and FLAGS_1 NOW are required, e.g. a line " 0x...1e (FLAGS)
        // BIND_NOW" matches the first pattern.
        const Output dynamic = runTool(QStringLiteral("readelf"), {"--dynamic", "--wide", path});
        QCOMPARE(dynamic.exitCode, 0);
        QVERIFY2(QRegularExpression(QStringLiteral("\\(FLAGS\\)\\s.*\\bBIND_NOW\\b"))
                     .match(dynamic.text)
                     .hasMatch(),
                 qPrintable(program));
        QVERIFY2(QRegularExpression(QStringLiteral("\\(FLAGS_1\\)\\s.*\\bNOW\\b"))
                     .match(dynamic.text)
                     .hasMatch(),
                 qPrintable(program));
        const Output segments = runTool(QStringLiteral("readelf"), {"--segments", "--wide", path});
        // A GNU_RELRO program header shows read-only relocations.
        QVERIFY2(segments.text.contains(QLatin1String("GNU_RELRO")), qPrintable(program));
        const Output symbols = runTool(QStringLiteral("readelf"), {"--dyn-syms", "--wide", path});
        // A dynamic reference to __stack_chk_fail shows that stack-protector checks were compiled
        // in.
        QVERIFY2(symbols.text.contains(QLatin1String("__stack_chk_fail")), qPrintable(program));
    }
}

void TestInstall::runPathsStayWithinTheInstall()
{
    // An empty value means the file must have no RUNPATH or RPATH at all. The match then fails,
    // and captured(1) returns an empty string that equals "". readelf prints $ORIGIN unexpanded,
    // so Telora's entry resolves from <prefix>/bin to <prefix>/<privateDir> wherever the prefix
    // is.
    const QMap<QString, QString> expected{
        {"bin/Telora", "$ORIGIN/../" + privateDir},
        {"bin/flashhelper", ""},
        {privateDir + "/npteloraplugin.so", "$ORIGIN"},
        {privateDir + "/libplayer.so", ""},
    };
    // `.` stops at line ends, so this captures the bracketed text of the first RUNPATH or RPATH
    // line, e.g. "[$ORIGIN]" gives "$ORIGIN".
    const QRegularExpression runPath(QStringLiteral("\\((?:RUNPATH|RPATH)\\).*\\[(.*)\\]"));
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const Output dynamic =
            runTool(QStringLiteral("readelf"), {"-d", m_prefix + QLatin1Char('/') + it.key()});
        QCOMPARE(dynamic.exitCode, 0);
        QCOMPARE(runPath.match(dynamic.text).captured(1), it.value());
    }
}

void TestInstall::answersVersionWithoutDisplay()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    // Without DISPLAY, --version must answer without opening a display.
    const Output version = runTool(m_prefix + "/bin/Telora", {"--version"}, environment);
    QCOMPARE(version.exitCode, 0);
    // The output is compared exactly, trailing newline included, and both channels are merged, so
    // any warning printed alongside fails the test.
    QCOMPARE(version.text, QStringLiteral("Telora 4.0.5\n"));
}

// Returns null before creating anything when not root, so cleanup has nothing to free in a skipped
// test.
ClientProcess *TestInstall::newClient(const QStringList &wrapper, const QString &program)
{
    // Mount namespaces and mounts need root (CI runs as root, as does this machine's user).
    if (geteuid() != 0)
        return nullptr;
    m_server = new DemoServer;
    m_channel = new TvChannel(Qt::red, 660);
    m_client =
        new ClientProcess(m_scratch.filePath(QStringLiteral("profile")), m_server->hostAndPort());
    // Nothing of the build may help: no library path, no plug-in folder of the build.
    m_client->playThroughRealPlayer(wavPath());
    // The resulting command is: unshare --mount --propagation private -- sh <script> <wrapper...>
    // <build tree> <source tree> -- <program>. Private propagation keeps mounts made inside the
    // new mount namespace from reaching the host's.
    m_client->useProgram(QStringLiteral("unshare"),
                         QStringList{"--mount", "--propagation", "private", "--", "sh",
                                     QStringLiteral(TELORA_RUN_INSTALLED)} +
                             wrapper + hiddenTrees() + QStringList{"--", program});
    return m_client;
}

void TestInstall::verifyPlaysFrom(ClientProcess &client, const QString &root,
                                  const QString &programRoot)
{
    // Order matters: the channel streams, the page joins it, and the redirect is registered before
    // the client starts, so the client's first load of /wdp already gets it.
    QVERIFY(m_server->isRunning());
    QVERIFY(m_channel->start());
    QVERIFY(TvPage(*m_server).scriptJoin(QStringLiteral("installed"), m_channel->streamUrl()));
    m_server->onNextLoad(QStringLiteral("/wdp"),
                         QStringLiteral("location.href = '/player?cname=demo1';"));
    QVERIFY(client.startClient());
    // Waits up to 60 s; an empty id means no window appeared.
    const QString window = client.waitForWindow(QStringLiteral("Telora"), 60000);
    QVERIFY(!window.isEmpty());

    // Polls screen grabs for up to 30 s.
    QTRY_VERIFY_WITH_TIMEOUT(
        !TvScreen::areaOf(TvScreen::grab(), m_channel->colour(), pictureMinimum).isEmpty(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(qAbs(WavTone::recentFrequency(wavPath()) - m_channel->toneHz()) <=
                                 m_channel->toneHz() * toneTolerance,
                             15000);

    // Read before the window is closed, while the process's maps file still exists.
    const QStringList mapped = mappedFiles(client.processId());
    // For the package this is <rootDir>/root/usr, e.g. <rootDir>/root/usr/bin/Telora. For the
    // prefix install, root is empty and the path is the prefix itself.
    const QString programFiles = root + programRoot;
    QVERIFY2(mapped.contains(programFiles + "/bin/Telora"), qPrintable(mapped.join('\n')));
    QVERIFY(mapped.contains(programFiles + QLatin1Char('/') + privateDir + "/npteloraplugin.so"));
    QVERIFY(mapped.contains(programFiles + QLatin1Char('/') + privateDir + "/libplayer.so"));
    for (const QString &file : mapped) {
        for (const QString &tree : hiddenTrees())
            QVERIFY2(!file.startsWith(root + tree + QLatin1Char('/')), qPrintable(file));
    }

    // Closed as a user would close it; the program must then exit with 0.
    QVERIFY(ClientProcess::closeThroughWindowManager(window));
    QVERIFY(client.waitForEnd());
    QCOMPARE(client.exitCode(), 0);
}

void TestInstall::installedProgramPlays()
{
    // No wrapper arguments: the script gets only the trees to hide and the program.
    ClientProcess *client = newClient({}, m_prefix + "/bin/Telora");
    if (!client)
        QSKIP("hiding the source and build trees needs root");
    verifyPlaysFrom(*client, QString(), m_prefix);
}

void TestInstall::packageHoldsTheInstallBelowUsr()
{
    const QString deb = debianPackage();
    QVERIFY2(!deb.isEmpty(), "scripts/package builds it (the ctest fixture package_deb)");
    const Output contents = runTool(QStringLiteral("dpkg-deb"), {"--contents", deb});
    QCOMPARE(contents.exitCode, 0);
    QStringList packaged;
    for (const QString &line : contents.text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        packaged.append(line.section(QLatin1Char(' '), -1).mid(1)); // "./usr/bin/" -> "/usr/bin/"
    QDirIterator installed(m_prefix, QDir::Files, QDirIterator::Subdirectories);
    while (installed.hasNext()) {
        // <prefix>/bin/Telora becomes "/bin/Telora", which must be listed as "/usr/bin/Telora".
        // Only this direction is checked: the package may hold more.
        const QString path = installed.next().mid(m_prefix.size());
        QVERIFY2(packaged.contains(QStringLiteral("/usr") + path), qPrintable(path));
    }

    const Output depends = runTool(QStringLiteral("dpkg-deb"), {"--field", deb, "Depends"});
    // A substring match inside the Depends field.
    for (const char *package : {"vlc-plugin-base", "libvlc5", "libqt5webkit5", "libasound2"})
        QVERIFY2(depends.text.contains(QLatin1String(package)), qPrintable(depends.text));
    // Public Qt API only: the package installs beside any build of Qt 5.15, not just the one
    // it was built with.
    QVERIFY2(!depends.text.contains(QLatin1String("qtbase-abi")), qPrintable(depends.text));
}

// What lintian finds missing in binaries built without the distribution's hardening flags.
void TestInstall::packageShowsNoHardeningTags()
{
    const QString deb = debianPackage();
    QVERIFY(!deb.isEmpty());
    // Limited to the four hardening tags; --display-info also lets info-level tags through, so the
    // text check below sees them.
    const Output lintian =
        runTool(QStringLiteral("lintian"),
                {"--pedantic", "--display-info", "--tags",
                 "hardening-no-bindnow,hardening-no-fortify-functions,hardening-no-relro,"
                 "hardening-no-pie",
                 deb});
    QVERIFY2(lintian.exitCode == 0, qPrintable(lintian.text));
    QVERIFY2(!lintian.text.contains(QLatin1String("hardening-")), qPrintable(lintian.text));
}

void TestInstall::packagePlaysInAThrowawayRoot()
{
    const QString rootDir = m_scratch.filePath(QStringLiteral("throwaway"));
    const QString log = m_scratch.filePath(QStringLiteral("dpkg.log"));
    const QString deb = debianPackage();
    QVERIFY(!deb.isEmpty());
    ClientProcess *client =
        newClient({"--root", rootDir, deb, log}, QStringLiteral("/usr/bin/Telora"));
    if (!client)
        QSKIP("a throwaway root needs root");
    // From here, the files installed below the throwaway root are seen at <rootDir>/root/usr.
    verifyPlaysFrom(*client, rootDir + QStringLiteral("/root"), QStringLiteral("/usr"));
    QFile status(log + QStringLiteral(".status"));
    QVERIFY(status.open(QIODevice::ReadOnly));
    // The status file next to the log must hold exactly "0" once whitespace is trimmed.
    QCOMPARE(status.readAll().trimmed(), QByteArray("0"));
}

TELORA_TEST_MAIN(TestInstall)
#include "tst_install.moc"
