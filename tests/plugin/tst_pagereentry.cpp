// Pages call back into the plug-in from inside its callbacks: every callback crossed with
// stop, hidePlayer, a zap (setCname then start) and the end of the instance. Each call must take
// effect as if the page had made it from a timer a moment later, and nothing of the plug-in may
// be used once the page has ended it (the sanitizer build runs this suite under
// AddressSanitizer).

#include "DemoServer.h"
#include "FakeBrowser.h"
#include "PlayerDoubleControl.h"
#include "PluginSuite.h"
#include "PluginTestMain.h"
#include "SessionServerControl.h"

#include <QWidget>
#include <QtTest>

#include <memory>

namespace {

enum class Action { Stop, Hide, Zap, Destroy };

int count(const QStringList &list, const QString &item)
{
    return int(list.count(item));
}

} // namespace

Q_DECLARE_METATYPE(Action)

class PageReentryTest : public QObject
{
    Q_OBJECT

private:
    FakeBrowser &browser = FakeBrowser::instance();
    DemoServer server;
    SessionServerControl session{server};
    QWidget page;

    QWidget *visibleMovieView() const
    {
        for (QWidget *widget : QApplication::allWidgets()) {
            if (widget->inherits("QtMovieView") && widget->isVisible())
                return widget;
        }
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(server.isRunning());
        QVERIFY(PluginSuite::showBrowserWindow(page, QSize(400, 300)));
    }

    void init() { PluginSuite::startCase(session); }
    // The quits of the case's instance, sent as it went, arrive before the next case.
    void cleanup() { session.settle(); }

    void callIntoThePluginFromACallback_data()
    {
        QTest::addColumn<QString>("callback");
        QTest::addColumn<Action>("action");
        const char *callbacks[] = {"didInitPlugin",      "didStartBuffering", "didBuffer",
                                   "didFinishBuffering", "didStartVideo",     "didSetVideoSize",
                                   "didStopVideo",       "didPlayerError",    "didDoubleClick"};
        const std::pair<const char *, Action> actions[] = {{"stop", Action::Stop},
                                                           {"hidePlayer", Action::Hide},
                                                           {"setCname+start", Action::Zap},
                                                           {"destroy", Action::Destroy}};
        for (const char *callback : callbacks) {
            for (const auto &action : actions)
                QTest::addRow("%s: %s", callback, action.first) << callback << action.second;
        }
    }

    void callIntoThePluginFromACallback()
    {
        QFETCH(QString, callback);
        QFETCH(Action, action);
        const int allocationsBefore = browser.outstandingAllocations;
        if (callback == "didPlayerError")
            qputenv("PLAYERDOUBLE_FAIL_OPEN", "1");
        if (callback.contains("Buffer"))
            qputenv("PLAYERDOUBLE_BUFFERING", "1:37.8,0");

        std::unique_ptr<TestInstance> instance;
        bool acted = false;
        bool wasOpen = false;
        int scriptsAtAction = -1;
        int callsAtAction = -1;
        browser.onEvaluate = [&](const QString &script) {
            if (acted || !script.startsWith("telora." + callback + "("))
                return;
            acted = true;
            const QStringList calls = PlayerDoubleControl::calls();
            // A stream is open from its callbacks' registration (a failed open has none).
            wasOpen = count(calls, "playerClose") < count(calls, "playerSetCallbacks");
            scriptsAtAction = browser.scripts.size();
            callsAtAction = calls.size();
            switch (action) {
            case Action::Stop:
                QVERIFY(instance->invoke("stop"));
                break;
            case Action::Hide:
                QVERIFY(instance->invoke("hidePlayer"));
                break;
            case Action::Zap: {
                const QByteArray channel = "ch2";
                QVERIFY(instance->invoke("setCname", {stringVariant(channel)}));
                QVERIFY(instance->invoke("start"));
                break;
            }
            case Action::Destroy:
                QCOMPARE(instance->destroy(), NPError(NPERR_NO_ERROR));
                break;
            }
        };

        instance = std::make_unique<TestInstance>(QVector<TestInstance::Attribute>{
            {"tserverhostandport", server.hostAndPort().toLatin1()},
            {"tid", "demo-ticket"},
            {"uuid", "u1"},
            {"cname", "ch1"}});
        QCOMPARE(instance->newResult(), NPError(NPERR_NO_ERROR));
        QCOMPARE(instance->setWindow(&page, 320, 240), NPError(NPERR_NO_ERROR));
        if (callback != "didInitPlugin") {
            // didInitPlugin comes first; an instance ended by it is not used again.
            QTRY_COMPARE(count(browser.scripts, "telora.didInitPlugin('Telora Multicast Plugin');"),
                         1);
            // A failed open may come in the same turn and end the instance first.
            if (!acted)
                QVERIFY(instance->invoke("showPlayer"));
        }
        if (callback == "didStopVideo") {
            QTRY_COMPARE(count(browser.scripts, "telora.didStartVideo();"), 1);
            QVERIFY(instance->invoke("stop"));
        }
        if (callback == "didDoubleClick") {
            QTRY_VERIFY(visibleMovieView());
            QTest::mouseDClick(visibleMovieView(), Qt::LeftButton, {}, QPoint(50, 50));
        }
        QTRY_VERIFY_WITH_TIMEOUT(acted, 10000);
        // Whatever was under way when the page called goes on for a while.
        QTest::qWait(300);

        const QStringList callsAfter = PlayerDoubleControl::calls().mid(callsAtAction);
        const QStringList scriptsAfter = browser.scripts.mid(scriptsAtAction);
        switch (action) {
        case Action::Stop:
            if (wasOpen) {
                QVERIFY2(callsAfter.contains("playerClose"), qPrintable(callsAfter.join(' ')));
                QTRY_VERIFY(
                    browser.scripts.mid(scriptsAtAction).contains("telora.didStopVideo();"));
                QTRY_COMPARE(session.requestLines("quit").size(), 1);
            }
            break;
        case Action::Hide:
            // Stopped, and not started again behind the page's back.
            if (wasOpen)
                QVERIFY2(callsAfter.lastIndexOf("playerStop") >
                             callsAfter.lastIndexOf("playerStart"),
                         qPrintable(callsAfter.join(' ')));
            break;
        case Action::Zap:
            QTRY_VERIFY(!session.requestLines("join").filter("channel=ch2").isEmpty());
            break;
        case Action::Destroy:
            // Nothing more reaches the page, and the player is closed.
            QCOMPARE(scriptsAfter, QStringList());
            if (wasOpen)
                QCOMPARE(callsAfter.filter("playerClose").size(), 1);
            // The session is quit once: by the page's own stop before didStopVideo, else as
            // the instance goes (or, when its join was under way, once the join is answered).
            QTRY_COMPARE(session.requestLines("quit").size(), 1);
            break;
        }

        browser.onEvaluate = nullptr;
        instance.reset();
        QTRY_VERIFY(browser.liveObjects.empty());
        QCOMPARE(browser.outstandingAllocations, allocationsBefore);
    }

    // Pages that hammer the player: 200 starts in a row, then 500 stop/start pairs. Every stream
    // that opened is closed again and heard closed, and the instance ends cleanly.
    void manyCallsInARow()
    {
        const int allocationsBefore = browser.outstandingAllocations;
        auto instance = std::make_unique<TestInstance>(QVector<TestInstance::Attribute>{
            {"tserverhostandport", server.hostAndPort().toLatin1()},
            {"tid", "demo-ticket"},
            {"uuid", "u1"},
            {"cname", "ch1"}});
        QCOMPARE(instance->setWindow(&page, 320, 240), NPError(NPERR_NO_ERROR));
        QVERIFY(instance->invoke("showPlayer"));
        for (int i = 0; i < 200; ++i)
            QVERIFY(instance->invoke("start"));
        QTRY_VERIFY_WITH_TIMEOUT(PlayerDoubleControl::calls().contains("playerSetCallbacks"),
                                 20000);
        for (int i = 0; i < 500; ++i) {
            QVERIFY(instance->invoke("stop"));
            QVERIFY(instance->invoke("start"));
            if (i % 50 == 0)
                QCoreApplication::processEvents();
        }
        // Joins still under way open a stream when they are answered: the page stops each.
        QTRY_COMPARE_WITH_TIMEOUT(session.requestLines("join").size(), 701, 30000);
        const auto allClosed = [&] {
            instance->invoke("stop");
            const QStringList calls = PlayerDoubleControl::calls();
            return calls.count("playerClose") == calls.count("playerSetCallbacks");
        };
        QTRY_VERIFY(allClosed());
        QTest::qWait(300);
        QVERIFY(allClosed());
        QTRY_COMPARE(int(browser.scripts.count("telora.didStopVideo();")),
                     int(PlayerDoubleControl::calls().count("playerClose")));
        instance.reset();
        QTRY_VERIFY(browser.liveObjects.empty());
        QCOMPARE(browser.outstandingAllocations, allocationsBefore);
    }

    // The page drops its last reference to the element's object while the instance still
    // delivers callbacks that end it: the object outlives nothing it points to.
    void scriptableObjectHeldByThePageOutlivesTheInstance()
    {
        auto instance = std::make_unique<TestInstance>(QVector<TestInstance::Attribute>{
            {"tserverhostandport", server.hostAndPort().toLatin1()}, {"cname", "ch1"}});
        NPObject *held = instance->scriptable();
        browser.onEvaluate = [&](const QString &script) {
            if (script.startsWith("telora.didInitPlugin("))
                instance->destroy();
        };
        QTRY_COMPARE(browser.scripts.size(), 1);
        NPVariant result;
        result.type = NPVariantType_Void;
        QVERIFY(!held->_class->invoke(held, browser.identifier("showPlayer"), nullptr, 0, &result));
        QVERIFY(held->_class->getProperty(held, browser.identifier("version"), &result));
        browser.browserFuncs.releasevariantvalue(&result);
        browser.browserFuncs.releaseobject(held);
        QVERIFY(browser.liveObjects.empty());
        QTest::qWait(200);
        QCOMPARE(browser.scripts.size(), 1);
        QVERIFY(session.requestLines("quit").isEmpty());
    }
};

TELORA_PLUGIN_TEST_MAIN(PageReentryTest)
#include "tst_pagereentry.moc"
