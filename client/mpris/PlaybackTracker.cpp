/*
 * Follows every plug-in instance that PluginActivity reports and derives one current player from
 * them, with its status, channel, volume and fullscreen state. Script callbacks and method calls
 * on an instance update its Tracked entry. The controls act on the current entry by invoking
 * plug-in methods or page functions. Each change is bracketed by snapshot() and
 * announceChangesSince(), which emits only the signals whose value differs. A stop the controls
 * did not ask for can be held, so that a stop followed by a new start does not show as Stopped in
 * between.
 */
#include "PlaybackTracker.h"

#include "BrowserFunctions.h"
#include "EmbedAttributes.h"
#include "PluginActivity.h"
#include "PluginInstance.h"
#include "ScriptArgument.h"
#include "ScriptInterface.h"

#include <QPointer>
#include <QTimer>
#include <QWebFrame>

#include <algorithm>

namespace {

// The embed attributes as the plug-in reads them, from the bytes the host passes it.
EmbedAttributes attributesOf(const PluginInstance *instance)
{
    QList<QByteArray> names;
    QList<QByteArray> values;
    for (const QString &name : instance->argumentNames())
        names.append(name.toUtf8());
    for (const QString &value : instance->argumentValues())
        values.append(value.toUtf8());
    return EmbedAttributes::read(names, values);
}

// The callback a page script calls: "name.didStartVideo();" gives "didStartVideo".
QString callbackOf(const QString &script, const QString &callbackName)
{
    const QString prefix = callbackName + QLatin1Char('.');
    // A script that does not begin with the callback name and a dot, or has no parenthesis, gives
    // an empty string, which matches no callback.
    if (!script.startsWith(prefix))
        return QString();
    const int open = script.indexOf(QLatin1Char('('), prefix.size());
    return open < 0 ? QString() : script.mid(prefix.size(), open - prefix.size());
}

// A channel name as the plug-in takes it from setCname's argument, which the host passed it
// as this variant.
QString channelArgument(const QVariant &argument)
{
    NPVariant passed = ScriptInterface::toNPVariant(argument);
    const QString channel = ScriptArgument::text(passed);
    // The text is taken before releasing what toNPVariant put into `passed`.
    BrowserFunctions::releaseVariantValue(&passed);
    return channel;
}

} // namespace

PlaybackTracker::PlaybackTracker(QObject *parent) : QObject(parent)
{
    PluginActivity *activity = PluginActivity::instance();
    connect(activity, &PluginActivity::instanceCreated, this, &PlaybackTracker::instanceCreated);
    connect(activity, &PluginActivity::instanceEnding, this, &PlaybackTracker::instanceEnding);
    connect(activity, &PluginActivity::scriptEvaluated, this, &PlaybackTracker::scriptEvaluated);
    connect(activity, &PluginActivity::methodInvoked, this, &PlaybackTracker::methodInvoked);
}

PlaybackTracker::Status PlaybackTracker::status() const
{
    return current() ? shownStatus(*current()) : Status::Stopped;
}

PlaybackTracker::Status PlaybackTracker::shownStatus(const Tracked &tracked)
{
    // During a held stop the status from before the stop is shown, not the real one.
    return tracked.held ? tracked.heldStatus : tracked.status;
}

QString PlaybackTracker::channel() const
{
    return current() ? current()->channel : QString();
}

int PlaybackTracker::volume() const
{
    // With no instance the volume is 100, which the MPRIS player shows as 1.0.
    return current() ? current()->volume : 100;
}

int PlaybackTracker::playedVolume(double pluginVolume)
{
    constexpr double loudest = 200;
    // Compared as doubles: a number beyond int's range must not wrap on the way. NaN plays
    // as nothing, as the plug-in's conversion makes it the lowest integer.
    if (!(pluginVolume > 0))
        return 0;
    if (pluginVolume >= loudest)
        return int(loudest);
    return int(pluginVolume);
}

void PlaybackTracker::play()
{
    const Tracked *tracked = current();
    if (!tracked || shownStatus(*tracked) == Status::Playing)
        return;
    // The QPointer notices if the instance is destroyed while starting, and showPlayer is then
    // skipped.
    QPointer<PluginInstance> instance(tracked->instance);
    // A stopped stream must be asked for again before it can be shown.
    if (tracked->status == Status::Stopped)
        instance->invokeMethod("start", {});
    if (instance)
        instance->invokeMethod("showPlayer", {});
}

void PlaybackTracker::pause()
{
    // Only a playing player is paused; from Paused or Stopped this does nothing.
    if (status() == Status::Playing)
        invoke("hidePlayer");
}

void PlaybackTracker::playPause()
{
    if (status() == Status::Playing)
        pause();
    else
        play();
}

// Stopped from the controls: for good, shown at once.
void PlaybackTracker::stop()
{
    const Tracked *tracked = current();
    if (!tracked)
        return;
    QPointer<PluginInstance> instance(tracked->instance);
    instance->invokeMethod("stop", {});
    // The mark makes the didStopVideo that follows show at once instead of being held.
    if (instance)
        m_stoppedByControls = instance;
}

void PlaybackTracker::setVolume(int volume)
{
    // The percent goes to the plug-in as a double; the shown volume changes only when readVolume
    // reads it back.
    if (current())
        invoke("setVolume", {double(volume)});
}

bool PlaybackTracker::canGoNext() const
{
    return pageDefines(QStringLiteral("nextChannel"));
}

bool PlaybackTracker::canGoPrevious() const
{
    return pageDefines(QStringLiteral("previousChannel"));
}

void PlaybackTracker::next()
{
    callPage(QStringLiteral("nextChannel"));
}

void PlaybackTracker::previous()
{
    callPage(QStringLiteral("previousChannel"));
}

// Asked of the frame that holds the instance, each time: a page may define the functions late.
bool PlaybackTracker::pageDefines(const QString &function) const
{
    const Tracked *tracked = current();
    QWebFrame *frame = tracked ? tracked->instance->frame() : nullptr;
    if (!frame)
        return false;
    // The test yields a boolean, so a missing playercontroller or a member that is not a function
    // gives false instead of a script error.
    const QString test = QStringLiteral("(function () { var c = window.playercontroller;"
                                        " return !!c && typeof c.%1 === 'function'; })()")
                             .arg(function);
    return frame->evaluateJavaScript(test).toBool();
}

void PlaybackTracker::callPage(const QString &function)
{
    if (!pageDefines(function))
        return;
    // pageDefines found a frame, so current() is non-null here.
    if (QWebFrame *frame = current()->instance->frame())
        frame->evaluateJavaScript(QStringLiteral("window.playercontroller.%1();").arg(function));
}

void PlaybackTracker::instanceCreated(PluginInstance *instance)
{
    const Snapshot before = snapshot();
    Tracked tracked;
    tracked.instance = instance;
    const EmbedAttributes attributes = attributesOf(instance);
    // The plug-in writes the name into its scripts byte for byte; the host reads them as UTF-8.
    tracked.callbackName =
        QString::fromUtf8(attributes.callbackName.value_or(EmbedAttributes::defaultCallbackName));
    // An instance that is given its channel in the page starts it at once.
    tracked.requestedChannel = QString::fromUtf8(attributes.channel().value_or(QByteArray()));
    tracked.channel = tracked.requestedChannel;
    // New entries go last, so in current()'s ranking they lose ties to earlier ones.
    m_tracked.append(tracked);
    announceChangesSince(before);
}

void PlaybackTracker::instanceEnding(PluginInstance *instance)
{
    const Snapshot before = snapshot();
    // Every entry of the instance is removed; when it was the last, the comparison emits
    // presenceChanged(false).
    m_tracked.erase(std::remove_if(m_tracked.begin(), m_tracked.end(),
                                   [instance](const Tracked &t) { return t.instance == instance; }),
                    m_tracked.end());
    announceChangesSince(before);
}

void PlaybackTracker::scriptEvaluated(PluginInstance *instance, const QString &script)
{
    Tracked *tracked = find(instance);
    if (!tracked)
        return;
    const QString callback = callbackOf(script, tracked->callbackName);
    const Snapshot before = snapshot();
    if (callback == QLatin1String("didStartVideo")) {
        tracked->status = Status::Playing;
        // m_starts only grows, so the latest started instance has the highest startedAt and ranks
        // first among active ones.
        tracked->startedAt = ++m_starts;
        tracked->held = false;
        tracked->streamAsked = false;
        // A start uses up the controls' stop mark for this instance.
        if (m_stoppedByControls == instance)
            m_stoppedByControls = nullptr;
    } else if (callback == QLatin1String("didStopVideo")) {
        const Status shown = shownStatus(*tracked);
        tracked->status = Status::Stopped;
        // The stop is held only when something other than Stopped was shown and the controls did
        // not ask for it. For example, a page stop of a playing player keeps showing Playing for
        // now.
        if (shown != Status::Stopped && m_stoppedByControls != instance)
            holdStop(tracked, shown);
        // The mark is cleared on every stop, so it covers only one didStopVideo.
        m_stoppedByControls = nullptr;
    } else if (callback == QLatin1String("didPlayerError")) {
        tracked->streamAsked = false;
    } else if (callback == QLatin1String("didEnterFullscreen")) {
        tracked->fullscreen = true;
    } else if (callback == QLatin1String("didExitFullscreen")) {
        tracked->fullscreen = false;
    }
    announceChangesSince(before);
}

void PlaybackTracker::holdStop(Tracked *tracked, Status shown)
{
    // A hold length of zero or less disables holding, and the stop shows at once.
    if (m_stopHoldMs <= 0)
        return;
    tracked->held = true;
    tracked->heldStatus = shown;
    // Each hold gets a new id, so a timer left over from an earlier hold finds a different id and
    // does nothing.
    tracked->holdId = ++m_holds;
    tracked->heldFor.start();
    PluginInstance *instance = tracked->instance;
    const quint64 holdId = tracked->holdId;
    QTimer::singleShot(m_stopHoldMs, this, [this, instance, holdId] { endHold(instance, holdId); });
}

// The instance is only compared, never used: it may be gone by now.
void PlaybackTracker::endHold(PluginInstance *instance, quint64 holdId)
{
    Tracked *tracked = find(instance);
    if (!tracked || !tracked->held || tracked->holdId != holdId)
        return;
    const qint64 zapLeft = zapHoldMs - tracked->heldFor.elapsed();
    // While a new stream has been asked for, the hold is stretched in steps of at most
    // m_stopHoldMs until zapHoldMs has passed since it began.
    if (tracked->streamAsked && zapLeft > 0) {
        QTimer::singleShot(int(qMin<qint64>(zapLeft, m_stopHoldMs)), this,
                           [this, instance, holdId] { endHold(instance, holdId); });
        return;
    }
    const Snapshot before = snapshot();
    // The real status shown now is Stopped, since a new start would already have cleared held.
    tracked->held = false;
    announceChangesSince(before);
}

void PlaybackTracker::methodInvoked(PluginInstance *instance, const QByteArray &name,
                                    const QVariantList &arguments)
{
    Tracked *tracked = find(instance);
    if (!tracked)
        return;
    const Snapshot before = snapshot();
    if (name == "setCname") {
        // setCname only records the name; the shown channel changes when start is called.
        if (!arguments.isEmpty())
            tracked->requestedChannel = channelArgument(arguments.first());
    } else if (name == "start") {
        tracked->channel = tracked->requestedChannel;
        // streamAsked tells endHold that a new stream is coming, so a held stop is stretched.
        tracked->streamAsked = true;
    } else if (name == "stop") {
        // Stopped on purpose while a stop is held: for good.
        tracked->streamAsked = false;
        tracked->held = false;
    } else if (name == "hidePlayer" && tracked->status == Status::Playing) {
        // The player stops; the stream and its session stay open.
        tracked->status = Status::Paused;
    } else if (name == "showPlayer" && tracked->status == Status::Paused) {
        tracked->status = Status::Playing;
    } else if (name == "setVolume") {
        // Asked once the page's call has returned all the way, not from inside it.
        QPointer<PluginInstance> guarded(instance);
        QTimer::singleShot(0, this, [this, guarded] {
            if (guarded)
                readVolume(guarded);
        });
    }
    announceChangesSince(before);
}

void PlaybackTracker::readVolume(PluginInstance *instance)
{
    Tracked *tracked = find(instance);
    if (!tracked)
        return;
    bool ok = false;
    const QVariant volume = instance->invokeMethod("getVolume", {}, &ok);
    // A failed call or a result that is not a double leaves the volume as it was.
    if (!ok || volume.userType() != QMetaType::Double)
        return;
    const Snapshot before = snapshot();
    tracked->volume = playedVolume(volume.toDouble());
    announceChangesSince(before);
}

PlaybackTracker::Tracked *PlaybackTracker::find(PluginInstance *instance)
{
    for (Tracked &tracked : m_tracked) {
        if (tracked.instance == instance)
            return &tracked;
    }
    return nullptr;
}

const PlaybackTracker::Tracked *PlaybackTracker::current() const
{
    if (m_tracked.isEmpty())
        return nullptr;
    // Ranked by: playing or paused, then the latest start, then the earliest embedding.
    auto outranks = [](const Tracked &a, const Tracked &b) {
        const bool aActive = shownStatus(a) != Status::Stopped;
        const bool bActive = shownStatus(b) != Status::Stopped;
        if (aActive != bActive)
            return aActive;
        // Ties do not outrank, so among equals the earliest embedded entry stays best.
        return a.startedAt > b.startedAt;
    };
    const Tracked *best = &m_tracked.first();
    for (const Tracked &tracked : m_tracked) {
        if (outranks(tracked, *best))
            best = &tracked;
    }
    return best;
}

bool PlaybackTracker::isFullscreen() const
{
    const Tracked *tracked = current();
    return tracked && tracked->fullscreen;
}

void PlaybackTracker::setFullscreen(bool on)
{
    // Fullscreen itself changes only when the plug-in reports didEnterFullscreen or
    // didExitFullscreen.
    invoke(on ? "enterFullscreen" : "exitFullscreen");
}

void PlaybackTracker::invoke(const char *method, const QVariantList &arguments)
{
    if (const Tracked *tracked = current())
        tracked->instance->invokeMethod(method, arguments);
}

PlaybackTracker::Snapshot PlaybackTracker::snapshot() const
{
    // Holds exactly the values the MPRIS properties show, so any change to them is seen.
    return {hasInstance(), status(), channel(), volume(), isFullscreen()};
}

void PlaybackTracker::announceChangesSince(const Snapshot &before)
{
    const Snapshot now = snapshot();
    // Signals go out once the whole change is done, in this order, each only if its value differs.
    if (now.present != before.present)
        emit presenceChanged(now.present);
    if (now.status != before.status)
        emit statusChanged();
    if (now.channel != before.channel)
        emit channelChanged();
    if (now.volume != before.volume)
        emit volumeChanged();
    if (now.fullscreen != before.fullscreen)
        emit fullscreenChanged();
}
