// What the media controls make of the traffic between pages and plug-in instances: instances
// that are not started (their methods answer with an error), driven by the signals the plug-in
// host emits for them.
#include "PlaybackTracker.h"
#include "PluginActivity.h"
#include "PluginInstance.h"
#include "TestIsolation.h"

#include <QSignalSpy>

#include <memory>

namespace {

std::unique_ptr<PluginInstance> embed(const QStringList &names, const QStringList &values)
{
    return std::make_unique<PluginInstance>(nullptr, QStringLiteral("application/x-telora-player"),
                                            names, values, nullptr);
}

void callback(PluginInstance *instance, const QString &script)
{
    emit PluginActivity::instance()->scriptEvaluated(instance, script);
}

void called(PluginInstance *instance, const char *method,
            const QVariantList &arguments = QVariantList())
{
    emit PluginActivity::instance()->methodInvoked(instance, method, arguments);
}

} // namespace

class TestPlaybackTracker : public QObject
{
    Q_OBJECT

private slots:
    void followsPlayPauseZapAndStop();
    void callbacksCountOnlyUnderTheInstancesCallbackName_data();
    void callbacksCountOnlyUnderTheInstancesCallbackName();
    void channelNamesAsThePluginTakesThem_data();
    void channelNamesAsThePluginTakesThem();
    void theInstanceThatStartedVideoLastIsCurrent();
};

void TestPlaybackTracker::followsPlayPauseZapAndStop()
{
    PlaybackTracker tracker;
    QSignalSpy presence(&tracker, &PlaybackTracker::presenceChanged);
    QSignalSpy status(&tracker, &PlaybackTracker::statusChanged);
    QSignalSpy channel(&tracker, &PlaybackTracker::channelChanged);
    using Status = PlaybackTracker::Status;

    auto player = embed({"cname", "callbackname"}, {"demo1", "events"});
    QCOMPARE(presence.size(), 1);
    QVERIFY(tracker.hasInstance());
    QCOMPARE(tracker.channel(), QStringLiteral("demo1"));
    QCOMPARE(tracker.status(), Status::Stopped);
    QCOMPARE(tracker.volume(), 100);

    callback(player.get(), "events.didStartBuffering();");
    QCOMPARE(status.size(), 0);
    callback(player.get(), "events.didStartVideo();");
    QCOMPARE(tracker.status(), Status::Playing);
    // Hidden while playing: paused; shown again: playing. Hiding a stopped player changes nothing.
    called(player.get(), "hidePlayer");
    QCOMPARE(tracker.status(), Status::Paused);
    called(player.get(), "showPlayer");
    QCOMPARE(tracker.status(), Status::Playing);

    // A zap: the channel changes when it is started, not when it is named.
    status.clear();
    channel.clear();
    callback(player.get(), "events.didStopVideo();");
    called(player.get(), "setCname", {QStringLiteral("demo2")});
    QCOMPARE(tracker.channel(), QStringLiteral("demo1"));
    called(player.get(), "start");
    QCOMPARE(tracker.channel(), QStringLiteral("demo2"));
    QCOMPARE(channel.size(), 1);
    called(player.get(), "hidePlayer");
    QCOMPARE(tracker.status(), Status::Stopped);
    callback(player.get(), "events.didStartVideo();");
    QCOMPARE(status.size(), 2);

    player.reset();
    QCOMPARE(presence.size(), 2);
    QCOMPARE(presence.last().first().toBool(), false);
    QCOMPARE(tracker.status(), Status::Stopped);
}

void TestPlaybackTracker::callbacksCountOnlyUnderTheInstancesCallbackName_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("playing");
    QTest::newRow("named") << QStringList{"callbackname"} << QStringList{"my.events"}
                           << "my.events.didStartVideo();" << true;
    QTest::newRow("attribute name in capitals")
        << QStringList{"CALLBACKNAME"} << QStringList{"cb"} << "cb.didStartVideo();" << true;
    QTest::newRow("default name") << QStringList() << QStringList() << "telora.didStartVideo();"
                                  << true;
    QTest::newRow("another object")
        << QStringList{"callbackname"} << QStringList{"cb"} << "telora.didStartVideo();" << false;
    QTest::newRow("a name that only begins alike")
        << QStringList{"callbackname"} << QStringList{"cb"} << "cbx.didStartVideo();" << false;
    QTest::newRow("another callback")
        << QStringList() << QStringList() << "telora.didStartVideoSoon();" << false;
}

void TestPlaybackTracker::callbacksCountOnlyUnderTheInstancesCallbackName()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, values);
    QFETCH(QString, script);
    QFETCH(bool, playing);
    PlaybackTracker tracker;
    auto player = embed(names, values);
    callback(player.get(), script);
    QCOMPARE(tracker.status() == PlaybackTracker::Status::Playing, playing);
}

void TestPlaybackTracker::channelNamesAsThePluginTakesThem_data()
{
    QTest::addColumn<QVariantList>("arguments");
    QTest::addColumn<QString>("channel");
    QTest::newRow("string") << QVariantList{QStringLiteral("Kanal 1 ü")} << "Kanal 1 ü";
    QTest::newRow("whole number") << QVariantList{42.0} << "42";
    QTest::newRow("fraction") << QVariantList{2.5} << "2.5";
    QTest::newRow("large number") << QVariantList{1000000.0} << "1e+06";
    QTest::newRow("null") << QVariantList{QVariant()} << "";
    QTest::newRow("boolean") << QVariantList{true} << "";
    QTest::newRow("no argument keeps the name") << QVariantList() << "first";
}

void TestPlaybackTracker::channelNamesAsThePluginTakesThem()
{
    QFETCH(QVariantList, arguments);
    QFETCH(QString, channel);
    PlaybackTracker tracker;
    auto player = embed({"cname"}, {"first"});
    called(player.get(), "setCname", arguments);
    called(player.get(), "start");
    QCOMPARE(tracker.channel(), channel);
}

void TestPlaybackTracker::theInstanceThatStartedVideoLastIsCurrent()
{
    PlaybackTracker tracker;
    auto first = embed({"cname", "callbackname"}, {"one", "a"});
    auto second = embed({"cname", "callbackname"}, {"two", "b"});
    // Before any video: the one embedded last.
    QCOMPARE(tracker.channel(), QStringLiteral("two"));
    callback(first.get(), "a.didStartVideo();");
    QCOMPARE(tracker.channel(), QStringLiteral("one"));
    QCOMPARE(tracker.status(), PlaybackTracker::Status::Playing);
    // The other one stopping changes nothing of what the controls show.
    callback(second.get(), "b.didStopVideo();");
    QCOMPARE(tracker.status(), PlaybackTracker::Status::Playing);
    first.reset();
    QCOMPARE(tracker.channel(), QStringLiteral("two"));
    QCOMPARE(tracker.status(), PlaybackTracker::Status::Stopped);
    QVERIFY(tracker.hasInstance());
}

TELORA_TEST_MAIN(TestPlaybackTracker)
#include "tst_playbacktracker.moc"
