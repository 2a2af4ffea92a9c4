#include "PluginQObject.h"

#include "BrowserFuncs.h"
#include "InstanceObject.h"
#include "PluginPlayer.h"
#include "PluginTrace.h"
#include "QtTserver.h"
#include "QtTserverRequest.h"
#include "ReplyValues.h"

#include <QTimer>

#include <cmath>
#include <cstring>

namespace {

const char pluginVersion[] = "1.0.0";

// Error numbers reported to the page.
enum PlayerError {
    joinTransportFailed = 1401,
    joinNotAuthorized = 1402,
    refreshNotAuthorized = 1406,
    thirdRefreshFailed = 1408,
    badStreamUrl = 1409
};

// Refresh intervals below this would flood the server; a reply may not ask for them.
constexpr int minimumRefreshInterval = 100;

QString stringArgument(const NPVariant &value)
{
    switch (value.type) {
    case NPVariantType_String:
        return QString::fromUtf8(value.value.stringValue.UTF8Characters,
                                 int(value.value.stringValue.UTF8Length));
    case NPVariantType_Int32:
        return QString::number(value.value.intValue);
    case NPVariantType_Double:
        return QString::number(value.value.doubleValue, 'g', 6);
    default:
        return QString();
    }
}

// A double truncated toward zero; out of range and NaN give the integer-indefinite value, as
// the processor's truncating conversion does.
int32_t truncatedToInt32(double value)
{
    if (!(value > -2147483649.0 && value < 2147483648.0))
        return INT32_MIN;
    return int32_t(value);
}

bool volumeArgument(const NPVariant &value, int *volume)
{
    switch (value.type) {
    case NPVariantType_Int32:
        *volume = value.value.intValue;
        return true;
    case NPVariantType_Double:
        *volume = truncatedToInt32(value.value.doubleValue);
        return true;
    case NPVariantType_String: {
        bool ok = false;
        const int parsed = stringArgument(value).toInt(&ok, 10);
        if (ok)
            *volume = parsed;
        return ok;
    }
    default:
        return false;
    }
}

int refreshIntervalFrom(const QJsonValue &value)
{
    const quint32 interval = ReplyValues::toUint32(value.toDouble());
    return int(qBound<quint32>(minimumRefreshInterval, interval, quint32(INT32_MAX)));
}

} // namespace

PluginQObject::PluginQObject(InstanceObject *instance)
    : m_instance(instance), m_refreshTimer(new QTimer(this))
{
    connect(m_refreshTimer, &QTimer::timeout, this, &PluginQObject::refreshTimerFired);
}

PluginQObject::~PluginQObject()
{
    m_cname.reset();
    m_tserver.reset();
    delete m_refreshTimer;
}

void PluginQObject::setTserver(QtTserver *tserver)
{
    m_tserver.reset(tserver);
    connect(tserver, &QtTserver::requestResponseRecieved, this,
            &PluginQObject::requestResponseRecieved);
}

void PluginQObject::setCallbackName(const QString &name)
{
    m_callbackName = name;
}

bool PluginQObject::writeVersionString(NPVariant *result)
{
    auto *text = static_cast<NPUTF8 *>(browser::memAlloc(sizeof pluginVersion));
    if (!text)
        return false;
    std::memcpy(text, pluginVersion, sizeof pluginVersion);
    result->type = NPVariantType_String;
    result->value.stringValue.UTF8Characters = text;
    result->value.stringValue.UTF8Length = uint32_t(std::strlen(pluginVersion));
    return true;
}

bool PluginQObject::invoke(PluginMethod method, const NPVariant *args, uint32_t argCount,
                           NPVariant *result)
{
    auto setVoid = [result] {
        if (result)
            result->type = NPVariantType_Void;
    };
    switch (method) {
    case PluginMethod::GetPluginVersion:
        pluginTrace("GET PLUGIN VERSION");
        return result && writeVersionString(result);
    case PluginMethod::GetVolume:
        pluginTrace("GET VOLUME");
        if (result) {
            result->type = NPVariantType_Int32;
            result->value.intValue = m_instance->player->volume();
        }
        return true;
    case PluginMethod::SetCname:
        pluginTrace("SET CNAME");
        if (argCount >= 1 && args)
            pluginSetCname(stringArgument(args[0]));
        setVoid();
        return true;
    case PluginMethod::SetVolume: {
        pluginTrace("SET VOLUME");
        if (argCount < 1 || !args)
            return false;
        int volume = 0;
        if (volumeArgument(args[0], &volume))
            m_instance->player->setVolume(volume);
        return true;
    }
    case PluginMethod::ShowPlayer:
        pluginTrace("SHOW");
        pluginShow();
        break;
    case PluginMethod::HidePlayer:
        pluginTrace("HIDE");
        pluginHide();
        break;
    case PluginMethod::Start:
        pluginTrace("TODO: START");
        pluginStart();
        break;
    case PluginMethod::Stop:
        pluginTrace("TODO: STOP");
        pluginStop();
        break;
    case PluginMethod::EnterFullscreen:
        pluginTrace("TODO: ENTER FULLSCREEN");
        pluginEnterFullscreen();
        break;
    case PluginMethod::ExitFullscreen:
        pluginTrace("TODO: EXIT_FULLSCREEN");
        pluginExitFullscreen();
        break;
    case PluginMethod::HideControls:
        pluginTrace("TODO: HIDE CONTROLS");
        pluginHideControls();
        break;
    default:
        return false;
    }
    setVoid();
    return true;
}

void PluginQObject::pluginStart()
{
    pluginTrace("pluginStart");
    if (!m_cname || !m_tserver)
        return;
    m_refreshFailures = 0;
    m_tserver->join(*m_cname);
}

void PluginQObject::pluginStop()
{
    pluginTrace("TODO: pluginStop");
    if (m_instance->player->isOpen())
        m_instance->player->close();
}

void PluginQObject::pluginShow()
{
    pluginTrace("pluginShow");
    m_instance->player->show();
}

void PluginQObject::pluginHide()
{
    pluginTrace("pluginHide");
    m_instance->player->hide();
}

void PluginQObject::pluginSetCname(const QString &cname)
{
    pluginTrace("TODO: pluginSetCname");
    m_cname = cname;
}

void PluginQObject::pluginEnterFullscreen()
{
    pluginTrace("TODO: pluginEnterFullscreen");
}

void PluginQObject::pluginExitFullscreen()
{
    pluginTrace("TODO: pluginExitFullscreen");
}

void PluginQObject::pluginHideControls()
{
    pluginTrace("TODO: pluginHideControls");
}

void PluginQObject::restartRefreshTimer()
{
    if (m_refreshTimer->isActive())
        m_refreshTimer->stop();
    m_refreshTimer->start(m_refreshInterval);
}

void PluginQObject::requestResponseRecieved(const QtTserverRequest &request)
{
    if (request.name() == QLatin1String("join"))
        handleJoinReply(request);
    else if (request.name() == QLatin1String("refresh"))
        handleRefreshReply(request);
}

void PluginQObject::handleJoinReply(const QtTserverRequest &request)
{
    pluginTrace("tserver join received");
    if (!request.success()) {
        didPlayerError(joinTransportFailed);
        return;
    }
    if (!request.isAuthorized()) {
        didPlayerError(joinNotAuthorized);
        return;
    }
    const QJsonValue streamUrl = request.replyProperty(QStringLiteral("stream_url"));
    if (!streamUrl.isString())
        didPlayerError(badStreamUrl);
    const QString url = ReplyValues::toText(streamUrl);
    if (!url.startsWith(QLatin1String("udp://@"))) {
        pluginTrace("Stream url must start with 'upd://@'");
        didPlayerError(badStreamUrl);
        return;
    }
    const QJsonValue interval = request.replyProperty(QStringLiteral("refresh_interval"));
    if (interval.isDouble())
        m_refreshInterval = refreshIntervalFrom(interval);
    pluginTrace("Join url: %s", url.toLatin1().constData());
    m_instance->player->open(url);
}

void PluginQObject::handleRefreshReply(const QtTserverRequest &request)
{
    if (!request.success()) {
        if (++m_refreshFailures == 3) {
            didPlayerError(thirdRefreshFailed);
            pluginStop();
        }
        return;
    }
    if (!request.isAuthorized()) {
        didPlayerError(refreshNotAuthorized);
        pluginStop();
        return;
    }
    const QJsonValue interval = request.replyProperty(QStringLiteral("refresh_interval"));
    if (interval.isDouble() && refreshIntervalFrom(interval) != m_refreshInterval) {
        m_refreshInterval = refreshIntervalFrom(interval);
        restartRefreshTimer();
    }
}

void PluginQObject::refreshTimerFired()
{
    if (m_tserver)
        m_tserver->refresh();
}

void PluginQObject::callPage(const QString &scriptTemplate, int first, int second)
{
    // One pass, so that a callback name holding "%2" stays as it is.
    const QString values[] = {m_callbackName, QString::number(first), QString::number(second)};
    QString script;
    for (int i = 0; i < scriptTemplate.size(); ++i) {
        const QChar digit = i + 1 < scriptTemplate.size() ? scriptTemplate.at(i + 1) : QChar();
        if (scriptTemplate.at(i) == QLatin1Char('%') && digit >= QLatin1Char('1') &&
            digit <= QLatin1Char('3')) {
            script += values[digit.unicode() - '1'];
            ++i;
        } else {
            script += scriptTemplate.at(i);
        }
    }
    evaluateScript(script.toLatin1());
}

void PluginQObject::evaluateScript(const QByteArray &script)
{
    const NPP npp = m_instance->instance;
    NPObject *window = nullptr;
    if (browser::getValue(npp, NPNVWindowNPObject, &window) != NPERR_NO_ERROR || !window) {
        pluginTrace("no window object");
        return;
    }
    NPString text;
    text.UTF8Characters = script.constData();
    text.UTF8Length = uint32_t(script.size());
    NPVariant result;
    result.type = NPVariantType_Void;
    const bool evaluated = browser::evaluate(npp, window, &text, &result);
    if (evaluated)
        browser::releaseVariantValue(&result);
    else
        pluginTrace("script call failed");
    browser::releaseObject(window);
}

void PluginQObject::didInitPlugin()
{
    pluginTrace("didInitPlugin");
    callPage(QStringLiteral("%1.didInitPlugin('Telora Multicast Plugin');"));
}

void PluginQObject::didExceedTimeLimit()
{
    pluginTrace("TODO: didExceedTimeLimit");
    callPage(QStringLiteral("%1.didExceedTimeLimit();"));
}

void PluginQObject::didExitFullscreen()
{
    pluginTrace("TODO: didExitFullscreen");
    callPage(QStringLiteral("%1.didExitFullscreen();"));
}

void PluginQObject::didEnterFullscreen()
{
    pluginTrace("TODO: didEnterFullscreen");
    callPage(QStringLiteral("%1.didEnterFullscreen();"));
}

void PluginQObject::didSetVideoSizeWidthHeight(int width, int height)
{
    pluginTrace("TODO: didSetVideoSizeWidth");
    callPage(QStringLiteral("%1.didSetVideoSize(%2,%3);"), width, height);
}

void PluginQObject::didStartBuffering()
{
    pluginTrace("didStartBuffering");
    callPage(QStringLiteral("%1.didStartBuffering();"));
}

void PluginQObject::didBuffer(float percent)
{
    callPage(QStringLiteral("%1.didBuffer(%2);"), truncatedToInt32(double(percent)));
}

void PluginQObject::didFinishBuffering(int count)
{
    pluginTrace("didFinishBuffering");
    callPage(QStringLiteral("%1.didFinishBuffering(%2);"), count);
}

void PluginQObject::didStartVideo()
{
    pluginTrace("didStartVideo");
    callPage(QStringLiteral("%1.didStartVideo();"));
    if (m_tserver)
        m_tserver->start();
    restartRefreshTimer();
}

void PluginQObject::didStopVideo()
{
    pluginTrace("didStopVideo");
    callPage(QStringLiteral("%1.didStopVideo();"));
    m_refreshTimer->stop();
    if (m_tserver)
        m_tserver->quit();
}

void PluginQObject::didPlayerError(int errorNumber)
{
    pluginTrace("didPlayerError");
    callPage(QStringLiteral("%1.didPlayerError(%2);"), errorNumber);
}

void PluginQObject::didDoubleClick()
{
    pluginTrace("didDoubleClick");
    callPage(QStringLiteral("%1.didDoubleClick();"));
}

void PluginQObject::didPauseClick()
{
    pluginTrace("didPauseClick");
    callPage(QStringLiteral("%1.didPauseClick();"));
}

void PluginQObject::didPlayClick()
{
    pluginTrace("didPlayClick");
    callPage(QStringLiteral("%1.didPlayClick();"));
}

void PluginQObject::willEnterFullscreen()
{
    pluginTrace("willEnterFullscreen");
    callPage(QStringLiteral("%1.willEnterFullscreen();"));
}

void PluginQObject::willExitFullscreen()
{
    pluginTrace("willExitFullscreen");
    callPage(QStringLiteral("%1.willExitFullscreen();"));
}
