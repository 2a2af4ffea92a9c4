// The plug-in as a browser sees it: exported entry points, instances and their validity, the
// scriptable object's class, reference counting and the volume method's argument conversion.

#include "FakeBrowser.h"
#include "PlayerDoubleControl.h"
#include "PluginTestMain.h"

#include <QWidget>
#include <QtTest>

#include <cstddef>
#include <limits>

// Makes NPVariant known to Qt's meta-type system, so it can travel in a QVariant.
Q_DECLARE_METATYPE(NPVariant)

class NpapiEntryTest : public QObject
{
    Q_OBJECT

private:
    // The fake browser is one shared instance for every test. Its records are cleared before each
    // test function runs.
    FakeBrowser &browser = FakeBrowser::instance();

    // Finds each live widget whose class inherits QtMovieView. Tests compare this count before and
    // after a call to see which views the plug-in created or removed.
    QList<QWidget *> movieViews() const
    {
        QList<QWidget *> views;
        for (QWidget *widget : QApplication::allWidgets()) {
            if (widget->inherits("QtMovieView"))
                views.append(widget);
        }
        return views;
    }

private slots:
    // Runs before each test function and each data row. Scripts and other records from one case
    // therefore never reach the next.
    void init() { browser.resetRecords(); }

    void exportedEntryPoints()
    {
        NPPluginFuncs funcs;
        std::memset(&funcs, 0, sizeof funcs);
        void *const untouched = reinterpret_cast<void *>(0x5a5a);
        funcs.javaClass = untouched;
        QCOMPARE(browser.getEntryPoints(&funcs), NPError(NPERR_NO_ERROR));
        // The table covers newp to setvalue: 14 LP64 members after the two 16-bit fields.
        QCOMPARE(int(funcs.size), int(offsetof(NPPluginFuncs, setvalue) + sizeof(void *)));
        // Two 16-bit fields padded to 8 bytes, plus 14 eight-byte pointers, give 8 + 112 = 120.
        QCOMPARE(int(funcs.size), 120);
        QCOMPARE(int(funcs.version), 22);
        QVERIFY(funcs.newp && funcs.destroy && funcs.setwindow && funcs.newstream &&
                funcs.destroystream && funcs.asfile && funcs.writeready && funcs.write &&
                funcs.print && funcs.event && funcs.urlnotify && funcs.getvalue && funcs.setvalue);
        QCOMPARE(funcs.javaClass, untouched);
        // gotfocus lies past the reported size, so it stays as zeroed.
        QVERIFY(!funcs.gotfocus);

        // The description has the form type, extension list, name, separated by colons; the
        // extension list here is empty.
        QCOMPARE(QByteArray(browser.mimeDescription()),
                 QByteArray("application/x-telora-player::Telora Player"));
        QCOMPARE(browser.getEntryPoints(nullptr), NPError(NPERR_INVALID_FUNCTABLE_ERROR));
        QCOMPARE(browser.initialize(nullptr, nullptr), NPError(NPERR_INVALID_FUNCTABLE_ERROR));
        // Shutdown is called once between the two registration forms, and the second form must
        // still succeed after it.
        QCOMPARE(browser.shutdown(), NPError(NPERR_NO_ERROR));

        // The Unix form: both tables in one call.
        NPPluginFuncs second;
        std::memset(&second, 0, sizeof second);
        QCOMPARE(browser.initialize(&browser.browserFuncs, &second), NPError(NPERR_NO_ERROR));
        QVERIFY(second.newp == funcs.newp);
        QVERIFY(second.getvalue == funcs.getvalue);
    }

    // Full-page mode is refused with a generic error. The refusal comes before any scriptable
    // object, private data or page script is created.
    void onlyEmbedModeCreatesAnInstance()
    {
        const size_t objectsBefore = browser.liveObjects.size();
        TestInstance full({{"cname", "1"}}, NP_FULL);
        QCOMPARE(full.newResult(), NPError(NPERR_GENERIC_ERROR));
        QVERIFY(!full.npp()->pdata);
        QCOMPARE(browser.liveObjects.size(), objectsBefore);
        QVERIFY(browser.scripts.isEmpty());

        // A null instance handle is reported as an invalid instance, not a generic error.
        char mime[] = "application/x-telora-player";
        QCOMPARE(browser.pluginFuncs.newp(mime, nullptr, NP_EMBED, 0, nullptr, nullptr, nullptr),
                 NPError(NPERR_INVALID_INSTANCE_ERROR));
    }

    void newInstanceCallsThePageOnceAndBalancesReferences()
    {
        // The allocation count taken here must return to the same value after the instance is
        // gone. Every block the plug-in takes from the browser must be freed by then.
        const int allocationsBefore = browser.outstandingAllocations;
        {
            TestInstance instance({{"callbackname", "page.player"}});
            QCOMPARE(instance.newResult(), NPError(NPERR_NO_ERROR));
            // The callback name from the embed parameters prefixes the script. The script runs
            // through the event loop, which is why QTRY_COMPARE waits for it.
            QTRY_COMPARE(browser.scripts,
                         QStringList{"page.player.didInitPlugin('Telora Multicast Plugin');"});
            // The window object is released after each evaluation.
            QCOMPARE(browser.windowObject.referenceCount, 1u);
            QCOMPARE(instance.destroy(), NPError(NPERR_NO_ERROR));
        }
        QCOMPARE(browser.outstandingAllocations, allocationsBefore);
        QVERIFY(browser.liveObjects.empty());
    }

    void failedObjectCreationFailsCleanly()
    {
        // When object creation fails, the new call reports out of memory, sets no private data and
        // runs no script. A later destroy on that handle is then refused as an invalid instance.
        browser.failCreateObject = true;
        TestInstance instance({{"cname", "1"}});
        QCOMPARE(instance.newResult(), NPError(NPERR_OUT_OF_MEMORY_ERROR));
        QVERIFY(!instance.npp()->pdata);
        QVERIFY(browser.scripts.isEmpty());
        QCOMPARE(browser.pluginFuncs.destroy(instance.npp(), nullptr),
                 NPError(NPERR_INVALID_INSTANCE_ERROR));
    }

    void missingWindowObjectSkipsCallbacks()
    {
        browser.noWindowObject = true;
        TestInstance instance({});
        QCOMPARE(instance.newResult(), NPError(NPERR_NO_ERROR));
        // Pumping events lets a queued callback run. The empty script list then shows the callback
        // was skipped, not just still pending.
        QCoreApplication::processEvents(); // the didInitPlugin callback is due
        QVERIFY(browser.scripts.isEmpty());
        // Methods still succeed without a window object; only the page callbacks are dropped.
        QVERIFY(instance.invoke("stop"));
        browser.noWindowObject = false;
        // A failed evaluation must still release the window object. Its count stays at the single
        // reference the browser holds.
        browser.failEvaluate = true;
        QVERIFY(instance.invoke("getVolume"));
        QCOMPARE(browser.windowObject.referenceCount, 1u);
    }

    void entryPointsRefuseInvalidInstances_data()
    {
        // Kind 0 is a null handle, 1 a handle with no private data, and 2 the handle of an
        // instance already destroyed.
        QTest::addColumn<int>("kind");
        QTest::newRow("null handle") << 0;
        QTest::newRow("no private data") << 1;
        QTest::newRow("destroyed") << 2;
    }

    void entryPointsRefuseInvalidInstances()
    {
        QFETCH(int, kind);
        NPP_t empty = {};
        TestInstance destroyed({});
        QCOMPARE(destroyed.destroy(), NPError(NPERR_NO_ERROR));
        NPP npp = kind == 0 ? nullptr : kind == 1 ? &empty : destroyed.npp();

        const NPPluginFuncs &f = browser.pluginFuncs;
        const NPError invalid = NPERR_INVALID_INSTANCE_ERROR;
        NPWindow window = {};
        window.type = NPWindowTypeWindow;
        NPObject *object = nullptr;
        // Each entry point returns the invalid-instance code, converted to its own return type:
        // int32_t for writeready and write, int16_t for event.
        QCOMPARE(f.destroy(npp, nullptr), invalid);
        QCOMPARE(f.setwindow(npp, &window), invalid);
        QCOMPARE(f.newstream(npp, nullptr, nullptr, 0, nullptr), invalid);
        QCOMPARE(f.destroystream(npp, nullptr, NPRES_DONE), invalid);
        QCOMPARE(f.writeready(npp, nullptr), int32_t(invalid));
        QCOMPARE(f.write(npp, nullptr, 0, 0, nullptr), int32_t(invalid));
        QCOMPARE(f.event(npp, nullptr), int16_t(invalid));
        // A refused getvalue must leave the out-parameter untouched as null.
        QCOMPARE(f.getvalue(npp, NPPVpluginScriptableNPObject, &object), invalid);
        QCOMPARE(f.setvalue(npp, NPNVWindowNPObject, nullptr), invalid);
        QVERIFY(!object);
        // These three entry points return nothing. They are only called with the invalid handle
        // and must return.
        f.asfile(npp, nullptr, "file");
        f.print(npp, nullptr);
        f.urlnotify(npp, "http://x/", NPRES_DONE, nullptr);
    }

    void liveInstanceEntryPoints()
    {
        TestInstance instance({});
        const NPPluginFuncs &f = browser.pluginFuncs;
        uint16_t type = 0;
        // A stream is accepted, but writeready and write report -1, so no data is taken from it.
        // Event is likewise answered with -1.
        QCOMPARE(f.newstream(instance.npp(), nullptr, nullptr, 0, &type), NPError(0));
        QCOMPARE(f.writeready(instance.npp(), nullptr), -1);
        QCOMPARE(f.write(instance.npp(), nullptr, 0, 4, const_cast<char *>("data")), -1);
        QCOMPARE(f.destroystream(instance.npp(), nullptr, NPRES_DONE), NPError(0));
        QCOMPARE(f.event(instance.npp(), nullptr), int16_t(-1));
        QCOMPARE(f.setvalue(instance.npp(), NPNVWindowNPObject, nullptr), NPError(0));
        void *value = nullptr;
        // The plug-in name is not answered through getvalue and yields a generic error.
        QCOMPARE(f.getvalue(instance.npp(), NPPVpluginNameString, &value),
                 NPError(NPERR_GENERIC_ERROR));
    }

    // Each request for the scriptable object hands out the same object with one more reference.
    // The plug-in keeps one reference of its own.
    void scriptableObjectIsRetainedPerRequest()
    {
        TestInstance instance({});
        NPObject *first = instance.scriptable();
        const uint32_t afterFirst = first->referenceCount;
        NPObject *second = instance.scriptable();
        QCOMPARE(second, first);
        QCOMPARE(second->referenceCount, afterFirst + 1);
        QCOMPARE(afterFirst, 2u); // the plug-in's own and the first request's

        // Destroying the instance drops the plug-in's reference only; the page's references
        // keep the record, which no longer acts.
        QCOMPARE(instance.destroy(), NPError(NPERR_NO_ERROR));
        QCOMPARE(first->referenceCount, 2u);
        QVERIFY(browser.liveObjects.count(first));
        NPVariant result;
        // After destroy, the remaining record refuses calls: invoking stop returns false.
        QVERIFY(!first->_class->invoke(first, browser.identifier("stop"), nullptr, 0, &result));
        browser.browserFuncs.releaseobject(first);
        browser.browserFuncs.releaseobject(second);
        // Releasing both page references frees the object, which then leaves the browser's live
        // set.
        QVERIFY(!browser.liveObjects.count(first));
    }

    void scriptableClass()
    {
        TestInstance instance({});
        NPObject *object = instance.scriptable();
        NPClass *c = object->_class;
        QCOMPARE(c->structVersion, 3u);
        // Only the struct version 3 class is offered. Removing properties, enumeration and
        // construction are left null, so the page cannot use them.
        QVERIFY(!c->removeProperty && !c->enumerate && !c->construct);
        for (const char *name :
             {"getPluginVersion", "setCname", "setVolume", "getVolume", "showPlayer", "hidePlayer",
              "start", "stop", "enterFullscreen", "exitFullscreen", "hideControls"})
            QVERIFY2(c->hasMethod(object, browser.identifier(name)), name);
        QVERIFY(!c->hasMethod(object, browser.identifier("version")));
        // Method names match case-sensitively, so "Stop" is not found.
        QVERIFY(!c->hasMethod(object, browser.identifier("Stop")));
        // "version" is a property, not a method, and the method name is not a property.
        QVERIFY(c->hasProperty(object, browser.identifier("version")));
        QVERIFY(!c->hasProperty(object, browser.identifier("getPluginVersion")));

        for (const char *source : {"property", "method"}) {
            NPVariant version;
            version.type = NPVariantType_Void;
            const bool read = QByteArray(source) == "property"
                                  ? c->getProperty(object, browser.identifier("version"), &version)
                                  : c->invoke(object, browser.identifier("getPluginVersion"),
                                              nullptr, 0, &version);
            QVERIFY(read);
            QCOMPARE(int(version.type), int(NPVariantType_String));
            QCOMPARE(version.value.stringValue.UTF8Length, 5u);
            QCOMPARE(QByteArray(version.value.stringValue.UTF8Characters), QByteArray("1.0.0"));
            // The test frees the returned string with the browser's release call, which keeps the
            // allocation count balanced.
            browser.browserFuncs.releasevariantvalue(&version);
        }
        NPVariant value = intVariant(2);
        // The version property is read-only, so setting it fails.
        QVERIFY(!c->setProperty(object, browser.identifier("version"), &value));
        NPVariant result;
        QVERIFY(!c->getProperty(object, browser.identifier("other"), &result));
        QVERIFY(!c->invokeDefault(object, nullptr, 0, &result));
        QVERIFY(!c->invoke(object, browser.identifier("play"), nullptr, 0, &result));
        for (const char *name : {"showPlayer", "hidePlayer", "start", "stop", "enterFullscreen",
                                 "exitFullscreen", "hideControls", "setCname"}) {
            // The result is preset to an int so the check shows that each method writes a void
            // result itself.
            result = intVariant(7);
            QVERIFY2(c->invoke(object, browser.identifier(name), nullptr, 0, &result), name);
            QCOMPARE(int(result.type), int(NPVariantType_Void));
        }
        browser.browserFuncs.releaseobject(object);
    }

    // kind picks the argument's variant type. text feeds string arguments and number feeds int and
    // double ones. returns is invoke's expected result, and volume is the level read back
    // afterwards.
    void setVolumeConvertsItsArgument_data()
    {
        QTest::addColumn<QByteArray>("kind");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<double>("number");
        QTest::addColumn<bool>("returns");
        QTest::addColumn<int>("volume");
        QTest::newRow("int") << QByteArray("int") << QByteArray() << 30.0 << true << 30;
        // Doubles are cut toward zero: 55.9 gives 55 and -3.7 gives -3.
        QTest::newRow("double truncated")
            << QByteArray("double") << QByteArray() << 55.9 << true << 55;
        QTest::newRow("negative double toward zero")
            << QByteArray("double") << QByteArray() << -3.7 << true << -3;
        // Huge levels are held to the range, not wrapped to a negative one (which the player
        // would take for silence); NaN changes nothing.
        QTest::newRow("double above the range")
            << QByteArray("double") << QByteArray() << 1e308 << true << int(INT32_MAX);
        QTest::newRow("double below the range")
            << QByteArray("double") << QByteArray() << -1e12 << true << int(INT32_MIN);
        QTest::newRow("infinity") << QByteArray("double") << QByteArray()
                                  << std::numeric_limits<double>::infinity() << true
                                  << int(INT32_MAX);
        QTest::newRow("NaN") << QByteArray("double") << QByteArray()
                             << std::numeric_limits<double>::quiet_NaN() << true << 100;
        // Only a whole-number string converts: "42" gives 42, while "abc" and "12.5" leave the
        // default of 100. Bool and null arguments likewise leave 100 but still return true. Only a
        // missing argument makes invoke return false.
        QTest::newRow("numeric string")
            << QByteArray("string") << QByteArray("42") << 0.0 << true << 42;
        QTest::newRow("string not a number")
            << QByteArray("string") << QByteArray("abc") << 0.0 << true << 100;
        QTest::newRow("string with decimals")
            << QByteArray("string") << QByteArray("12.5") << 0.0 << true << 100;
        QTest::newRow("bool") << QByteArray("bool") << QByteArray() << 1.0 << true << 100;
        QTest::newRow("null") << QByteArray("null") << QByteArray() << 0.0 << true << 100;
        QTest::newRow("no argument") << QByteArray("none") << QByteArray() << 0.0 << false << 100;
    }

    void setVolumeConvertsItsArgument()
    {
        QFETCH(QByteArray, kind);
        QFETCH(QByteArray, text);
        QFETCH(double, number);
        QFETCH(bool, returns);
        QFETCH(int, volume);
        TestInstance instance({});
        // A new instance starts at volume 100, the value every unconverted case keeps.
        QCOMPARE(instance.volume(), 100);
        QVector<NPVariant> args;
        if (kind == "int")
            args.append(intVariant(int32_t(number)));
        else if (kind == "double")
            args.append(doubleVariant(number));
        else if (kind == "string")
            args.append(stringVariant(text));
        else if (kind == "bool")
            args.append(boolVariant(true));
        else if (kind == "null")
            args.append(nullVariant());
        QCOMPARE(instance.invoke("setVolume", args), returns);
        QCOMPARE(instance.volume(), volume);
        // Volume set while no stream is open reaches no library call.
        QVERIFY(!PlayerDoubleControl::calls().join(';').contains("playerAudioVolume"));
    }

    void setWindowCreatesTheViewOnceAndResizes()
    {
        TestInstance instance({});
        QWidget page;
        page.resize(900, 600);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        const int viewsBefore = movieViews().size();

        // Only window-type windows are taken; a drawable is refused. A null window is accepted but
        // creates no view.
        QCOMPARE(instance.setWindow(&page, 640, 360, NPWindowTypeDrawable),
                 NPError(NPERR_GENERIC_ERROR));
        QCOMPARE(instance.setWindow(nullptr, 640, 360), NPError(NPERR_NO_ERROR));
        QCOMPARE(movieViews().size(), viewsBefore);

        QCOMPARE(instance.setWindow(&page, 640, 360), NPError(NPERR_NO_ERROR));
        // The second call resizes the existing view instead of creating another. The view and its
        // top-level window both take the latest size.
        QCOMPARE(instance.setWindow(&page, 800, 450), NPError(NPERR_NO_ERROR));
        QCOMPARE(movieViews().size(), viewsBefore + 1);
        QWidget *view = movieViews().last();
        QCOMPARE(view->size(), QSize(800, 450));
        QCOMPARE(view->window()->size(), QSize(800, 450));
        // The view becomes visible through the event loop, so the check waits for it.
        QTRY_VERIFY(view->isVisible());

        QCOMPARE(instance.destroy(), NPError(NPERR_NO_ERROR));
        // Destroying the instance removes the view it created.
        QCOMPARE(movieViews().size(), viewsBefore);
    }

    // Another X client (here xdotool) resizes a window of the plug-in, as a stray configure
    // notification on a busy server did: the plug-in area stays filled, on the server too.
    void viewKeepsThePluginAreaWhenTheServerResizesIt_data()
    {
        // hostWindow chooses whether xdotool resizes the view's own native window or the window
        // that holds it.
        QTest::addColumn<bool>("hostWindow");
        QTest::newRow("the view's window") << false;
        QTest::newRow("the window holding the view") << true;
    }

    void viewKeepsThePluginAreaWhenTheServerResizesIt()
    {
        QFETCH(bool, hostWindow);
        TestInstance instance({});
        QWidget page;
        page.resize(900, 600);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QCOMPARE(instance.setWindow(&page, 640, 360), NPError(NPERR_NO_ERROR));
        QWidget *view = movieViews().last();
        // The view must be exposed, so its native window exists on the server before xdotool is
        // pointed at it.
        QTRY_VERIFY(view->windowHandle() && view->windowHandle()->isExposed());
        QWidget *resized = hostWindow ? view->window() : view;
        // The native window id is passed to xdotool as a decimal string.
        const QString window = QString::number(resized->winId());

        // The test needs xdotool on the path; a nonzero exit code fails it here.
        QCOMPARE(QProcess::execute("xdotool", {"windowsize", window, "100", "30"}), 0);
        // The server size must return to the 640 by 360 plug-in area, not stay at 100 by 30.
        QTRY_COMPARE(serverSizeOf(window), QSize(640, 360));
        QTRY_COMPARE(view->size(), QSize(640, 360));
        QCOMPARE(resized->size(), QSize(640, 360));
        // Still so once every event of the exchange has arrived.
        QTest::qWait(300);
        QCOMPARE(serverSizeOf(window), QSize(640, 360));
        QCOMPARE(view->size(), QSize(640, 360));
        QCOMPARE(instance.destroy(), NPError(NPERR_NO_ERROR));
    }

private:
    // A window's size as the X server has it.
    static QSize serverSizeOf(const QString &window)
    {
        // A timeout after five seconds, or output without a "Geometry: WxH" line, gives an invalid
        // QSize. A QTRY_COMPARE on the result then keeps retrying instead of matching.
        QProcess query;
        query.start("xdotool", {"getwindowgeometry", window});
        if (!query.waitForFinished(5000))
            return QSize();
        const QRegularExpressionMatch size =
            QRegularExpression("Geometry: (\\d+)x(\\d+)").match(query.readAllStandardOutput());
        return size.hasMatch() ? QSize(size.captured(1).toInt(), size.captured(2).toInt())
                               : QSize();
    }
};

TELORA_PLUGIN_TEST_MAIN(NpapiEntryTest)
#include "tst_npapientry.moc"
