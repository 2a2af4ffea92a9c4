// What the media controls make of the traffic between pages and plug-in instances: instances
// that are not started (their methods answer with an error), driven by the signals the plug-in
// host emits for them.
#include "MprisPlayer.h"
#include "PlaybackTracker.h"
#include "PluginActivity.h"
#include "PluginInstance.h"
#include "TestIsolation.h"

#include <QSignalSpy>

#include <limits>
#include <map>
#include <memory>

namespace {

// Attribute names and values are paired by index. The tracker picks the new instance up as it is
// constructed, and drops it when the unique_ptr is reset.
std::unique_ptr<PluginInstance> embed(const QStringList &names, const QStringList &values)
{
    // The element's page or frames stay empty: the instance is never started.
    return std::unique_ptr<PluginInstance>(new PluginInstance(
        nullptr, QStringLiteral("application/x-telora-player"), names, values, {}, {}));
}

void callback(PluginInstance *instance, const QString &script)
{
    // Stands in for the host reporting that an instance ran script in its page, in the form
    // "<callback object>.<callback>();".
    emit PluginActivity::instance()->scriptEvaluated(instance, script);
}

void called(PluginInstance *instance, const char *method,
            const QVariantList &arguments = QVariantList())
{
    // Stands in for the page calling one of the instance's methods with these arguments.
    emit PluginActivity::instance()->methodInvoked(instance, method, arguments);
}

} // namespace

// The tests never hand instances to the tracker: each test builds its tracker first, and the
// tracker learns of instances and their traffic through the PluginActivity singleton's signals.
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
    void onlyPlayingMovesTheControls_data();
    void onlyPlayingMovesTheControls();
    void volumeIsWhatThePlayerPlays_data();
    void volumeIsWhatThePlayerPlays();
    void volumeFromTheControlsIsHeldToWhatPlays_data();
    void volumeFromTheControlsIsHeldToWhatPlays();
    void aZapShowsPlayingThroughout();
    void aStopForGoodShowsAfterTheHold_data();
    void aStopForGoodShowsAfterTheHold();
    void stopFromTheControlsShowsAtOnce();
    void stopFromTheControlsEndsTheHold();
    void noChannelKeysWithoutThePage();
};

void TestPlaybackTracker::followsPlayPauseZapAndStop()
{
    PlaybackTracker tracker;
    tracker.setStopHold(0); // a stop shows at once here; the hold is tested below
    QSignalSpy presence(&tracker, &PlaybackTracker::presenceChanged);
    QSignalSpy status(&tracker, &PlaybackTracker::statusChanged);
    QSignalSpy channel(&tracker, &PlaybackTracker::channelChanged);
    using Status = PlaybackTracker::Status;

    // The first instance becomes current at once: its channel comes from cname, it is Stopped, and
    // its volume is 100.
    auto player = embed({"cname", "callbackname"}, {"demo1", "events"});
    QCOMPARE(presence.size(), 1);
    QVERIFY(tracker.hasInstance());
    QCOMPARE(tracker.channel(), QStringLiteral("demo1"));
    QCOMPARE(tracker.status(), Status::Stopped);
    QCOMPARE(tracker.volume(), 100);

    callback(player.get(), "events.didStartBuffering();");
    // Buffering alone announces no status change.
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
    // This trace yields two status changes: didStopVideo gives Stopped (hold 0), the hidePlayer
    // that follows changes nothing, and didStartVideo gives Playing.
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

    // Destroying the instance announces absence and leaves Stopped.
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
    // The callback object is the callbackname attribute, or "telora" without one. Both the object
    // name and the callback name must match exactly: "cbx" is not "cb", and didStartVideoSoon is
    // not didStartVideo.
    QTest::newRow("named") << QStringList{"callbackname"} << QStringList{"my.events"}
                           << "my.events.didStartVideo();" << true;
    // Attribute names count as the plug-in reads them: case-sensitively.
    QTest::newRow("attribute name in capitals names nothing")
        << QStringList{"CALLBACKNAME"} << QStringList{"cb"} << "cb.didStartVideo();" << false;
    // The capitalised attribute is ignored, so the default object name still applies.
    QTest::newRow("attribute name in capitals leaves the default name")
        << QStringList{"CALLBACKNAME"} << QStringList{"cb"} << "telora.didStartVideo();" << true;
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
    // A fresh tracker gets one callback, so it is Playing only if that callback counted.
    QCOMPARE(tracker.status() == PlaybackTracker::Status::Playing, playing);
}

void TestPlaybackTracker::channelNamesAsThePluginTakesThem_data()
{
    QTest::addColumn<QVariantList>("arguments");
    QTest::addColumn<QString>("channel");
    // As the rows show, 42.0 gives "42", 1000000.0 gives "1e+06", null and booleans give an empty
    // name, and no argument keeps "first".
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
    // setCname alone does not change the channel; start applies it.
    called(player.get(), "start");
    QCOMPARE(tracker.channel(), channel);
}

void TestPlaybackTracker::theInstanceThatStartedVideoLastIsCurrent()
{
    PlaybackTracker tracker;
    auto first = embed({"cname", "callbackname"}, {"one", "a"});
    auto second = embed({"cname", "callbackname"}, {"two", "b"});
    // Before any video: the one embedded first.
    QCOMPARE(tracker.channel(), QStringLiteral("one"));
    // Both instances exist, but only "one" has started video.
    callback(first.get(), "a.didStartVideo();");
    QCOMPARE(tracker.channel(), QStringLiteral("one"));
    QCOMPARE(tracker.status(), PlaybackTracker::Status::Playing);
    // The other one stopping changes nothing of what the controls show.
    callback(second.get(), "b.didStopVideo();");
    QCOMPARE(tracker.status(), PlaybackTracker::Status::Playing);
    // With "one" gone, "two" becomes current; it never played, so it shows Stopped.
    first.reset();
    QCOMPARE(tracker.channel(), QStringLiteral("two"));
    QCOMPARE(tracker.status(), PlaybackTracker::Status::Stopped);
    QVERIFY(tracker.hasInstance());
}

using Status = PlaybackTracker::Status;
// Lets Status serve as a QTest column type and be read with QFETCH.
Q_DECLARE_METATYPE(Status)

// Each step is "<what> <instance>", the instance named after its channel and callback object:
// "embed" adds it, "start" and "stop" are its didStartVideo and didStopVideo callbacks,
// "hide" and "show" the page's hidePlayer and showPlayer, "end" removes it. What the controls
// show after the last step, and whether that step announced any change.
void TestPlaybackTracker::onlyPlayingMovesTheControls_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("channel");
    QTest::addColumn<Status>("status");
    QTest::addColumn<bool>("announced");

    // "prize" never starts, so embedding it neither takes the controls nor announces anything.
    QTest::newRow("an instance that never plays changes nothing")
        << QStringList{"embed one", "start one", "embed prize"} << "one" << Status::Playing
        << false;
    QTest::newRow("nor does its stop")
        << QStringList{"embed one", "start one", "embed prize", "stop prize"} << "one"
        << Status::Playing << false;
    QTest::newRow("nor does it while the current one is paused")
        << QStringList{"embed one", "start one", "hide one", "embed prize"} << "one"
        << Status::Paused << false;
    QTest::newRow("nor before any video")
        << QStringList{"embed one", "embed prize"} << "one" << Status::Stopped << false;
    QTest::newRow("nor after the video stopped")
        << QStringList{"embed one", "start one", "stop one", "embed prize"} << "one"
        << Status::Stopped << false;
    QTest::newRow("the one that started last takes over")
        << QStringList{"embed one", "embed two", "start one", "start two"} << "two"
        << Status::Playing << true;
    QTest::newRow("and keeps the controls while paused")
        << QStringList{"embed one", "embed two", "start one", "start two", "hide two"} << "two"
        << Status::Paused << true;
    QTest::newRow("until it stops: then one that still plays has them")
        << QStringList{"embed one", "embed two", "start one", "start two", "stop two"} << "one"
        << Status::Playing << true;
    QTest::newRow("or one that is paused")
        << QStringList{"embed one", "embed two", "start one", "hide one", "start two", "stop two"}
        << "one" << Status::Paused << true;
    // All three start in order and three stops; of the two still playing, "two" started last.
    QTest::newRow("the latest start among those still playing")
        << QStringList{"embed one", "embed two",   "embed three", "start one",
                       "start two", "start three", "stop three"}
        << "two" << Status::Playing << true;
    QTest::newRow("when none plays, the stopped one stays for Play")
        << QStringList{"embed one", "embed two", "start two", "stop two"} << "two"
        << Status::Stopped << true;
    QTest::newRow("the one that played before, started again")
        << QStringList{"embed one", "embed two", "start one", "start two", "stop one", "start one"}
        << "one" << Status::Playing << true;
    QTest::newRow("the current one removed: one that still plays")
        << QStringList{"embed one", "embed two", "start one", "start two", "end two"} << "one"
        << Status::Playing << true;
    // With "one" removed and nothing playing, the remaining "prize" becomes current.
    QTest::newRow("the current one removed while nothing plays: the first embedded")
        << QStringList{"embed one", "embed prize", "start one", "end one"} << "prize"
        << Status::Stopped << true;
    QTest::newRow("another one removed changes nothing")
        << QStringList{"embed one", "embed prize", "start one", "end prize"} << "one"
        << Status::Playing << false;
}

void TestPlaybackTracker::onlyPlayingMovesTheControls()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, channel);
    QFETCH(Status, status);
    QFETCH(bool, announced);
    PlaybackTracker tracker;
    // A hold of 0 makes each stop show at once.
    tracker.setStopHold(0);
    QSignalSpy statusChanges(&tracker, &PlaybackTracker::statusChanged);
    QSignalSpy channelChanges(&tracker, &PlaybackTracker::channelChanged);
    std::map<QString, std::unique_ptr<PluginInstance>> instances;
    for (const QString &step : steps) {
        // Cleared before every step, so announced refers to the last step alone.
        statusChanges.clear();
        channelChanges.clear();
        const QString what = step.section(QLatin1Char(' '), 0, 0);
        const QString name = step.section(QLatin1Char(' '), 1, 1);
        // operator[] inserts an empty entry for an unknown name; for "embed" the pointer is not
        // used.
        PluginInstance *instance = instances[name].get();
        if (what == QLatin1String("embed"))
            instances[name] = embed({"cname", "callbackname"}, {name, name});
        else if (what == QLatin1String("start"))
            callback(instance, name + ".didStartVideo();");
        else if (what == QLatin1String("stop"))
            callback(instance, name + ".didStopVideo();");
        else if (what == QLatin1String("hide"))
            called(instance, "hidePlayer");
        else if (what == QLatin1String("show"))
            called(instance, "showPlayer");
        else if (what == QLatin1String("end"))
            instances.erase(name);
        else
            QFAIL(qPrintable(step));
    }
    // What is shown is what Play, Pause and Stop steer: the same current instance.
    QCOMPARE(tracker.channel(), channel);
    QCOMPARE(tracker.status(), status);
    QCOMPARE(!statusChanges.isEmpty() || !channelChanges.isEmpty(), announced);
}

// The plug-in keeps whole numbers (a page's 1e308 becomes the lowest int32) and its player
// holds them to 0..200 %.
void TestPlaybackTracker::volumeIsWhatThePlayerPlays_data()
{
    QTest::addColumn<double>("pluginVolume");
    QTest::addColumn<int>("played");
    const double infinity = std::numeric_limits<double>::infinity();
    // Played volume is held to 0..200: -2147483648 and -5 give 0, 250 and larger give 200, and NaN
    // gives 0.
    QTest::newRow("a page's 1e308 as the plug-in keeps it") << -2147483648.0 << 0;
    QTest::newRow("-5") << -5.0 << 0;
    QTest::newRow("0") << 0.0 << 0;
    QTest::newRow("100") << 100.0 << 100;
    QTest::newRow("200") << 200.0 << 200;
    QTest::newRow("250") << 250.0 << 200;
    QTest::newRow("the largest int32") << 2147483647.0 << 200;
    QTest::newRow("1e308") << 1e308 << 200;
    QTest::newRow("infinity") << infinity << 200;
    QTest::newRow("-infinity") << -infinity << 0;
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << 0;
}

void TestPlaybackTracker::volumeIsWhatThePlayerPlays()
{
    QFETCH(double, pluginVolume);
    QFETCH(int, played);
    QCOMPARE(PlaybackTracker::playedVolume(pluginVolume), played);
}

// An MPRIS volume (1.0 is 100 %) as the percent the plug-in is given.
void TestPlaybackTracker::volumeFromTheControlsIsHeldToWhatPlays_data()
{
    QTest::addColumn<double>("volume");
    QTest::addColumn<bool>("set");
    QTest::addColumn<int>("percent");
    const double infinity = std::numeric_limits<double>::infinity();
    QTest::newRow("1e308") << 1e308 << true << 200;
    QTest::newRow("-5") << -5.0 << true << 0;
    QTest::newRow("2.5") << 2.5 << true << 200;
    QTest::newRow("0") << 0.0 << true << 0;
    // The percent is volume × 100, held to 0..200: 0.4 gives 40, and 2.5 (250) gives 200.
    QTest::newRow("0.4") << 0.4 << true << 40;
    QTest::newRow("1.0") << 1.0 << true << 100;
    QTest::newRow("2.0") << 2.0 << true << 200;
    QTest::newRow("infinity") << infinity << true << 200;
    QTest::newRow("-infinity") << -infinity << true << 0;
    QTest::newRow("NaN sets nothing") << std::numeric_limits<double>::quiet_NaN() << false << 0;
}

void TestPlaybackTracker::volumeFromTheControlsIsHeldToWhatPlays()
{
    QFETCH(double, volume);
    QFETCH(bool, set);
    QFETCH(int, percent);
    // ok starts opposite to the expected value, so the test fails if percentFor leaves it
    // untouched.
    bool ok = !set;
    const int given = MprisPlayer::percentFor(volume, &ok);
    QCOMPARE(ok, set);
    if (set)
        QCOMPARE(given, percent);
}

namespace {

// The waits below use multiples of this hold, e.g. 6 × 50 = 300 ms.
constexpr int shortHoldMs = 50;

} // namespace

// The page stops the channel and starts the next one; the new video comes later than the hold
// of the stop, and the controls show Playing all along.
void TestPlaybackTracker::aZapShowsPlayingThroughout()
{
    PlaybackTracker tracker;
    tracker.setStopHold(shortHoldMs);
    auto player = embed({"cname", "callbackname"}, {"demo1", "events"});
    callback(player.get(), "events.didStartVideo();");
    QSignalSpy status(&tracker, &PlaybackTracker::statusChanged);
    QSignalSpy channel(&tracker, &PlaybackTracker::channelChanged);

    // The page stops, renames and restarts before didStopVideo arrives. Even 300 ms later, six
    // times the hold, the status must still be Playing, with no status change at all and one
    // channel change at start.
    called(player.get(), "stop");
    called(player.get(), "setCname", {QStringLiteral("demo2")});
    called(player.get(), "start");
    callback(player.get(), "events.didStopVideo();");
    QTest::qWait(6 * shortHoldMs);
    QCOMPARE(tracker.status(), Status::Playing);
    callback(player.get(), "events.didStartVideo();");
    QCOMPARE(tracker.status(), Status::Playing);
    QCOMPARE(status.size(), 0);
    QCOMPARE(channel.size(), 1);
    QCOMPARE(tracker.channel(), QStringLiteral("demo2"));
}

void TestPlaybackTracker::aStopForGoodShowsAfterTheHold_data()
{
    QTest::addColumn<bool>("pageStops"); // the page's stop, or the plug-in's own (an error)
    QTest::newRow("the page's stop") << true;
    QTest::newRow("the plug-in's stop") << false;
}

void TestPlaybackTracker::aStopForGoodShowsAfterTheHold()
{
    QFETCH(bool, pageStops);
    PlaybackTracker tracker;
    tracker.setStopHold(shortHoldMs);
    auto player = embed({"cname", "callbackname"}, {"demo1", "events"});
    callback(player.get(), "events.didStartVideo();");
    QSignalSpy status(&tracker, &PlaybackTracker::statusChanged);
    // The page's stop comes before the callback, or there is none at all; either way the stop is
    // held first.
    if (pageStops)
        called(player.get(), "stop");
    callback(player.get(), "events.didStopVideo();");
    QCOMPARE(tracker.status(), Status::Playing);
    // After the hold it turns Stopped, with exactly one announced change.
    QTRY_COMPARE(tracker.status(), Status::Stopped);
    QCOMPARE(status.size(), 1);
}

void TestPlaybackTracker::stopFromTheControlsShowsAtOnce()
{
    PlaybackTracker tracker;
    // A 60 s hold cannot expire during the test, so any Stopped seen here comes from a stop that
    // was not held.
    tracker.setStopHold(60000);
    auto player = embed({"cname", "callbackname"}, {"demo1", "events"});
    callback(player.get(), "events.didStartVideo();");
    // After the controls' stop, the next didStopVideo shows at once.
    tracker.stop();
    callback(player.get(), "events.didStopVideo();");
    QCOMPARE(tracker.status(), Status::Stopped);
    // The page's own stop later is held as ever.
    callback(player.get(), "events.didStartVideo();");
    callback(player.get(), "events.didStopVideo();");
    // That applies once only: a later didStopVideo is held again.
    QCOMPARE(tracker.status(), Status::Playing);
}

void TestPlaybackTracker::stopFromTheControlsEndsTheHold()
{
    PlaybackTracker tracker;
    tracker.setStopHold(60000);
    auto player = embed({"cname", "callbackname"}, {"demo1", "events"});
    callback(player.get(), "events.didStartVideo();");
    // The hold is running, so the status still shows Playing.
    callback(player.get(), "events.didStopVideo();");
    QCOMPARE(tracker.status(), Status::Playing);
    // The instance's stop arriving during the hold shows Stopped at once, unlike a stop that comes
    // before didStopVideo.
    called(player.get(), "stop");
    QCOMPARE(tracker.status(), Status::Stopped);
}

// An instance whose page is not there (never started) has no channel up or down, and asking
// for them does nothing.
void TestPlaybackTracker::noChannelKeysWithoutThePage()
{
    PlaybackTracker tracker;
    auto player = embed({"cname", "callbackname"}, {"demo1", "events"});
    callback(player.get(), "events.didStartVideo();");
    // A never-started instance has no channel list, so it offers no next or previous.
    QCOMPARE(tracker.canGoNext(), false);
    QCOMPARE(tracker.canGoPrevious(), false);
    QSignalSpy channel(&tracker, &PlaybackTracker::channelChanged);
    tracker.next();
    tracker.previous();
    // next() and previous() then change nothing and announce nothing.
    QCOMPARE(channel.size(), 0);
    QCOMPARE(tracker.channel(), QStringLiteral("demo1"));
}

TELORA_TEST_MAIN(TestPlaybackTracker)
#include "tst_playbacktracker.moc"
