// What the main window takes from the settings and the environment when it starts.
#include "MainWindow.h"
#include "TEnvironment.h"
#include "TSettings.h"
#include "TWebView.h"
#include "TestIsolation.h"
#include "WindowStacking.h"

#include <QAction>

namespace {

// The store as another program (or an older client) leaves it, beside TSettings.
QSettings rawSettings()
{
    // Each call opens the store afresh; tests write raw values here before the client's classes
    // read them, and read raw values back after those classes wrote.
    return QSettings(QStringLiteral("Telora"), QStringLiteral("TeloraWDP"));
}

} // namespace

class TestMainWindowState : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void serviceHost_data();
    void serviceHost();
    void savedGeometry_data();
    void savedGeometry();
    void storedAlwaysOnTopIsAppliedAtStart();
    void placementByTheWindowManagerKeepsEdgeBindings();
    void developerExtrasDecideTheContextMenu_data();
    void developerExtrasDecideTheContextMenu();
    void autosavedGeometry();
    void autosaveNamesNeverOverwriteTheClientsOwnKeys_data();
    void autosaveNamesNeverOverwriteTheClientsOwnKeys();

private:
    void useEnvironment(const char *watchServer);
};

void TestMainWindowState::init()
{
    // Runs before every test and row, so no stored value from an earlier one reaches the next.
    rawSettings().clear();
    useEnvironment("127.0.0.1:9"); // nothing listens: pages fail fast and quietly
}

void TestMainWindowState::useEnvironment(const char *watchServer)
{
    // A null pointer unsets the variable; a non-null empty string sets it to empty, which is a
    // different case for serviceHost.
    if (watchServer)
        qputenv("WATCH_SERVER", watchServer);
    else
        qunsetenv("WATCH_SERVER");
    // The environment is loaded again after each change, so the values read afterwards come from
    // the variable just set or unset.
    TEnvironment::instance()->load();
}

// The order checked is environment, then setting, then the built-in host; an empty environment
// counts as absent, while an empty stored setting is kept as an empty host.
void TestMainWindowState::serviceHost_data()
{
    QTest::addColumn<QByteArray>("environment"); // null: unset
    QTest::addColumn<QVariant>("setting");       // invalid: absent
    QTest::addColumn<QString>("expected");

    QTest::newRow("environment wins over the setting")
        << QByteArray("env.test:81") << QVariant(QStringLiteral("set.test")) << "env.test:81";
    QTest::newRow("empty environment falls back to the setting")
        << QByteArray("") << QVariant(QStringLiteral("set.test")) << "set.test";
    QTest::newRow("stored empty setting is an empty host")
        << QByteArray() << QVariant(QStringLiteral("")) << "";
    QTest::newRow("built-in host") << QByteArray() << QVariant() << "watch.telora.example";
}

void TestMainWindowState::serviceHost()
{
    QFETCH(QByteArray, environment);
    QFETCH(QVariant, setting);
    QFETCH(QString, expected);

    // A null QByteArray turns into a null pointer and unsets the variable; QByteArray("") is not
    // null and sets it to an empty value.
    useEnvironment(environment.isNull() ? nullptr : environment.constData());
    if (setting.isValid())
        rawSettings().setValue(QStringLiteral("WATCH_SERVER"), setting);
    QCOMPARE(MainWindow::serviceHost(), expected);
}

void TestMainWindowState::savedGeometry_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QSize>("expected");

    // Never shown; only its saved geometry is used, and the "truncated" row keeps its first 10
    // bytes, a valid start cut short.
    QWidget reference;
    reference.resize(720, 530);
    // Every row expects the default 640x480: none of these stored values may be taken for a
    // geometry.
    QTest::newRow("none") << QVariant() << QSize(640, 480);
    QTest::newRow("corrupt") << QVariant(QByteArray("\x01\xd9\xd0\xcbnot a geometry"))
                             << QSize(640, 480);
    QTest::newRow("wrong type") << QVariant(42) << QSize(640, 480);
    QTest::newRow("truncated") << QVariant(reference.saveGeometry().left(10)) << QSize(640, 480);
}

void TestMainWindowState::savedGeometry()
{
    QFETCH(QVariant, stored);
    QFETCH(QSize, expected);
    if (stored.isValid())
        rawSettings().setValue(QStringLiteral("main-geometry"), stored);

    MainWindow window;
    QCOMPARE(window.size(), expected);
}

void TestMainWindowState::storedAlwaysOnTopIsAppliedAtStart()
{
    TSettings::instance()->setAlwaysOnTop(true);
    MainWindow window;
    // The stored value checks the menu action while the window is being built, before it is shown.
    QVERIFY(window.findChild<QAction *>(QStringLiteral("actionAlways_On_Top"))->isChecked());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // QTRY, because the window manager applies the stay-on-top state some time after the window
    // appears.
    QTRY_VERIFY(platform::staysOnTop(&window));

    // Unchecking the action must write false to the settings and lift the state, both without a
    // restart.
    window.findChild<QAction *>(QStringLiteral("actionAlways_On_Top"))->setChecked(false);
    QVERIFY(!TSettings::instance()->alwaysOnTop());
    QTRY_VERIFY(!platform::staysOnTop(&window));
}

// Only drags rewrite the bindings; where a new window first appears is no drag.
void TestMainWindowState::placementByTheWindowManagerKeepsEdgeBindings()
{
    TSettings::instance()->setBindRight(true);
    TSettings::instance()->setBindBottom(true);
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Gives the window manager time to place and move the window, so that a move counted as a drag
    // would already have cleared the bindings.
    QTest::qWait(300);
    QVERIFY(TSettings::instance()->bindRight());
    QVERIFY(TSettings::instance()->bindBottom());
}

void TestMainWindowState::developerExtrasDecideTheContextMenu_data()
{
    QTest::addColumn<QVariant>("setting");
    QTest::addColumn<int>("policy");
    QTest::newRow("unset") << QVariant() << int(Qt::NoContextMenu);
    QTest::newRow("false") << QVariant(false) << int(Qt::NoContextMenu);
    // Only true gives a context menu; both unset and false give none.
    QTest::newRow("true") << QVariant(true) << int(Qt::DefaultContextMenu);
}

void TestMainWindowState::developerExtrasDecideTheContextMenu()
{
    QFETCH(QVariant, setting);
    QFETCH(int, policy);
    if (setting.isValid())
        rawSettings().setValue(QStringLiteral("WebKitDeveloperExtras"), setting);
    TWebView view;
    QCOMPARE(int(view.contextMenuPolicy()), policy);
}

void TestMainWindowState::autosavedGeometry()
{
    // No stored geometry: setting the name changes nothing; closing stores it.
    auto *first = new TWebView;
    // Deleted on close, so the close below both stores the geometry and frees the view.
    first->setAttribute(Qt::WA_DeleteOnClose);
    first->setGeometry(150, 160, 333, 222);
    first->show();
    QVERIFY(QTest::qWaitForWindowExposed(first));
    // QTRY, because the window manager may settle the size only after the window is exposed.
    QTRY_COMPARE(first->size(), QSize(333, 222));
    first->setAutosaveName(QStringLiteral("guide-window"));
    QCOMPARE(first->size(), QSize(333, 222));
    first->close();
    // The autosave name itself is the key the geometry is stored under.
    QVERIFY(!rawSettings().value(QStringLiteral("guide-window")).toByteArray().isEmpty());

    // The next window given the same name takes that geometry at once.
    TWebView second;
    second.resize(500, 400);
    second.setAutosaveName(QStringLiteral("guide-window"));
    // The geometry is taken when the name is set, before the window is ever shown.
    QCOMPARE(second.size(), QSize(333, 222));

    // A corrupt stored value is ignored.
    rawSettings().setValue(QStringLiteral("broken-window"), QByteArray("garbage"));
    TWebView third;
    third.resize(500, 400);
    third.setAutosaveName(QStringLiteral("broken-window"));
    QCOMPARE(third.size(), QSize(500, 400));
    // Fails on garbage, and the size set before the name was given stays as it was.
    QVERIFY(!third.restoreAutosavedGeometry());

    // A window whose name was never set stores nothing when closed.
    const QStringList keysBefore = rawSettings().allKeys();
    auto *unnamed = new TWebView;
    unnamed->setAttribute(Qt::WA_DeleteOnClose);
    unnamed->show();
    unnamed->close();
    // Compares the whole list of keys, so no stray key is written under any name, empty or not.
    QCOMPARE(rawSettings().allKeys(), keysBefore);
}

void TestMainWindowState::autosaveNamesNeverOverwriteTheClientsOwnKeys_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("stored");
    QTest::newRow("service host") << "WATCH_SERVER" << QVariant(QStringLiteral("127.0.0.1:9"));
    // An invalid value leaves this key absent, so here it must still be absent after the view
    // closes.
    QTest::newRow("main geometry") << "main-geometry" << QVariant();
    QTest::newRow("always on top") << "ALWAYS_ON_TOP" << QVariant(true);
    QTest::newRow("developer extras") << "WebKitDeveloperExtras" << QVariant(false);
    QTest::newRow("edge binding") << "BIND_LEFT" << QVariant(true);
    QTest::newRow("auto size") << "AUTO_SIZE" << QVariant(false);
}

// A page that names its window after a setting of the client must not replace that
// setting with geometry bytes when the window closes.
void TestMainWindowState::autosaveNamesNeverOverwriteTheClientsOwnKeys()
{
    QFETCH(QString, name);
    QFETCH(QVariant, stored);
    if (stored.isValid())
        rawSettings().setValue(name, stored);
    const QVariant before = rawSettings().value(name);

    auto *view = new TWebView;
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->resize(300, 200);
    // The refusal is logged as a debug line starting with "Autosave name refused" and naming the
    // key; it is declared here as expected.
    QTest::ignoreMessage(QtDebugMsg,
                         QRegularExpression(QStringLiteral("^Autosave name refused.*") + name));
    view->setAutosaveName(name);
    // A refused name is not kept, so closing the view has no key to write.
    QVERIFY(view->autosaveName().isEmpty());
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view));
    view->close();
    QCOMPARE(rawSettings().value(name), before);

    // Any other name keeps the stored layout.
    const QString ownName = name.toLower() + QStringLiteral("-window");
    TWebView named;
    named.setAutosaveName(ownName);
    // Writes at once, without closing the window, so the check follows directly.
    named.saveAutosavedGeometry();
    QVERIFY(!rawSettings().value(ownName).toByteArray().isEmpty());
}

TELORA_TEST_MAIN(TestMainWindowState)
#include "tst_mainwindowstate.moc"
