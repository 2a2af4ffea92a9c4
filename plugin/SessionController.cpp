#include "SessionController.h"

#include "PageCallbacks.h"
#include "PageErrors.h"
#include "PluginPlayer.h"
#include "PluginTrace.h"
#include "QtTserver.h"
#include "QtTserverRequest.h"
#include "ReplyValues.h"

#include <QTimer>

namespace {

// Refresh intervals below this would flood the server; a reply may not ask for them.
constexpr int minimumRefreshInterval = 100;

int refreshIntervalFrom(const QJsonValue &value)
{
    const quint32 interval = ReplyValues::toUint32(value.toDouble());
    return int(qBound<quint32>(minimumRefreshInterval, interval, quint32(INT32_MAX)));
}

} // namespace

SessionController::SessionController(PluginPlayer &player, PageCallbacks &page)
    : m_player(player), m_page(page), m_refreshTimer(new QTimer(this))
{
    connect(m_refreshTimer, &QTimer::timeout, this, &SessionController::refreshTimerFired);
}

SessionController::~SessionController() = default;

void SessionController::setTserver(std::unique_ptr<QtTserver> tserver)
{
    m_tserver = std::move(tserver);
    connect(m_tserver.get(), &QtTserver::requestResponseRecieved, this,
            &SessionController::requestResponseRecieved);
}

void SessionController::setCname(const QString &cname)
{
    m_cname = cname;
}

void SessionController::start()
{
    if (!m_cname || !m_tserver)
        return;
    m_refreshFailures = 0;
    m_tserver->join(*m_cname);
}

void SessionController::stop()
{
    if (m_player.isOpen())
        m_player.close();
}

void SessionController::videoStarted()
{
    if (m_tserver)
        m_tserver->start();
    restartRefreshTimer();
}

void SessionController::videoStopped()
{
    m_refreshTimer->stop();
    if (m_tserver)
        m_tserver->quit();
}

void SessionController::restartRefreshTimer()
{
    m_refreshTimer->stop();
    m_refreshTimer->start(m_refreshInterval);
}

void SessionController::requestResponseRecieved(const QtTserverRequest &request)
{
    if (request.name() == QLatin1String("join"))
        handleJoinReply(request);
    else if (request.name() == QLatin1String("refresh"))
        handleRefreshReply(request);
}

void SessionController::handleJoinReply(const QtTserverRequest &request)
{
    pluginTrace("tserver join received");
    if (!request.success()) {
        m_page.didPlayerError(PageErrors::joinTransportFailed);
        return;
    }
    if (!request.isAuthorized()) {
        m_page.didPlayerError(PageErrors::joinNotAuthorized);
        return;
    }
    const QJsonValue streamUrl = request.replyProperty(QStringLiteral("stream_url"));
    // No return: a value that is no string is reported, then goes on in its text form, as a
    // script would read it. Only an array of one address passes the check below; anything else
    // fails it too, so the page hears badStreamUrl twice.
    if (!streamUrl.isString())
        m_page.didPlayerError(PageErrors::badStreamUrl);
    const QString url = ReplyValues::toText(streamUrl);
    // MPEG-TS to a multicast group, in bare UDP datagrams or in RTP packets.
    if (!url.startsWith(QLatin1String("udp://@")) && !url.startsWith(QLatin1String("rtp://@"))) {
        pluginTrace("Stream url must start with 'upd://@'");
        m_page.didPlayerError(PageErrors::badStreamUrl);
        // Nothing will play in this session.
        m_tserver->quit();
        return;
    }
    const QJsonValue interval = request.replyProperty(QStringLiteral("refresh_interval"));
    if (interval.isDouble())
        m_refreshInterval = refreshIntervalFrom(interval);
    pluginTrace("Join url: %s", url.toUtf8().constData());
    m_player.open(url);
}

void SessionController::handleRefreshReply(const QtTserverRequest &request)
{
    if (!request.success()) {
        if (++m_refreshFailures == 3) {
            m_page.didPlayerError(PageErrors::thirdRefreshFailed);
            stop();
        }
        return;
    }
    if (!request.isAuthorized()) {
        m_page.didPlayerError(PageErrors::refreshNotAuthorized);
        stop();
        return;
    }
    const QJsonValue interval = request.replyProperty(QStringLiteral("refresh_interval"));
    if (interval.isDouble() && refreshIntervalFrom(interval) != m_refreshInterval) {
        m_refreshInterval = refreshIntervalFrom(interval);
        restartRefreshTimer();
    }
}

void SessionController::refreshTimerFired()
{
    if (m_tserver)
        m_tserver->refresh();
}
