#include "QtTserver.h"

#include "NumberedTemplate.h"
#include "PluginTrace.h"
#include "QtTserverQueue.h"
#include "QtTserverRequest.h"
#include "ReplyValues.h"

#include <algorithm>

namespace {

// A value of the query as it goes into the URL: its UTF-8 bytes, printable ASCII as it is
// (also "&", "=" and "%", which servers and pages may rely on), and only what would end the
// query or cannot stand in a request line as a percent-escape: "#", control characters and
// every byte of non-ASCII text.
QByteArray queryValue(const QString &text)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    QByteArray encoded;
    encoded.reserve(utf8.size());
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7f || byte == '#') {
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 0xf];
        } else {
            encoded += c;
        }
    }
    return encoded;
}

// UTF-8 never takes fewer bytes than UTF-16 code units, so a long text is refused unconverted.
bool fitsInUrl(const QString &text)
{
    return text.size() <= QtTserver::maxValueBytes &&
           text.toUtf8().size() <= QtTserver::maxValueBytes;
}

} // namespace

QtTserver::QtTserver(const QString &host, const QString &ticketId, const QString &uuid)
    : m_host(host), m_uuid(uuid), m_ticketId(ticketId), m_queue(std::make_shared<QtTserverQueue>())
{
}

QtTserver::~QtTserver()
{
    quit();
    m_pendingJoins.erase(std::remove_if(m_pendingJoins.begin(), m_pendingJoins.end(),
                                        [](const PendingJoin &join) { return !join.request; }),
                         m_pendingJoins.end());
    if (m_pendingJoins.isEmpty())
        return;
    // Owns itself: it goes once the last of these joins has answered or timed out.
    auto *heir = new QtTserver(m_host, m_ticketId, m_uuid);
    heir->inherit(std::move(m_pendingJoins), m_queue);
}

void QtTserver::inherit(QVector<PendingJoin> joins, std::shared_ptr<QtTserverQueue> queue)
{
    m_heir = true;
    m_pendingJoins = std::move(joins);
    m_queue = std::move(queue);
    for (const PendingJoin &join : qAsConst(m_pendingJoins))
        join.request->setServer(this);
}

void QtTserver::join(const QString &channel)
{
    quit();
    m_channel = channel;
    QtTserverRequest *request =
        send(QStringLiteral("join"), "http://%1/join?uuid=%2&ticket_id=%3&channel=%4",
             {{"host", m_host}, {"uuid", m_uuid}, {"ticket id", m_ticketId}, {"channel", channel}});
    m_pendingJoins.append({request, channel});
}

void QtTserver::start()
{
    sendSessionRequest(QStringLiteral("start"), m_channel);
}

void QtTserver::refresh()
{
    if (refreshPending()) {
        pluginTrace("refresh skipped: the previous one is still pending");
        return;
    }
    m_pendingRefresh = sendSessionRequest(QStringLiteral("refresh"), m_channel);
}

void QtTserver::quit()
{
    if (!m_sessionOpen)
        return;
    m_sessionOpen = false;
    sendSessionRequest(QStringLiteral("quit"), m_sessionChannel);
}

QtTserverRequest *QtTserver::sendSessionRequest(const QString &name, const QString &channel)
{
    const QByteArray urlTemplate =
        "http://%1/" + name.toLatin1() + "?uuid=%2&ticket_id=%3&channel=%4&channel_session_id=%5";
    return send(name, urlTemplate.constData(),
                {{"host", m_host},
                 {"uuid", m_uuid},
                 {"ticket id", m_ticketId},
                 {"channel", channel},
                 {"channel session id", m_channelSessionId}});
}

QtTserverRequest *QtTserver::send(const QString &name, const char *urlTemplate,
                                  std::initializer_list<Value> values)
{
    // The request lives on its own until it has finished: a quit still goes out while the
    // instance is torn down.
    auto *request = new QtTserverRequest(name, this, m_queue);
    QVector<QByteArray> encoded;
    for (const Value &value : values) {
        if (!fitsInUrl(value.text)) {
            pluginTrace("%s not sent: its %s is longer than %d bytes", qPrintable(name), value.name,
                        maxValueBytes);
            request->failUnsent();
            return request;
        }
        // The server's name and port go in as they are; the URL parser checks them.
        encoded.append(encoded.isEmpty() ? value.text.toUtf8() : queryValue(value.text));
    }
    request->send(NumberedTemplate::fill(urlTemplate, encoded));
    return request;
}

void QtTserver::handleResponse(const QtTserverRequest &request)
{
    if (&request == m_pendingRefresh)
        m_pendingRefresh.clear();
    if (request.name() == QLatin1String("join")) {
        const auto pending =
            std::find_if(m_pendingJoins.begin(), m_pendingJoins.end(),
                         [&](const PendingJoin &join) { return join.request == &request; });
        const QString channel = pending != m_pendingJoins.end() ? pending->channel : m_channel;
        if (pending != m_pendingJoins.end())
            m_pendingJoins.erase(pending);
        // The session this reply replaces or empties ends on the server as well.
        quit();
        const bool opened = request.success() && request.isAuthorized();
        m_channelSessionId =
            opened
                ? ReplyValues::toText(request.replyProperty(QStringLiteral("channel_session_id")))
                : QString();
        m_sessionOpen = opened;
        m_sessionChannel = channel;
    }
    if (!m_heir) {
        emit requestResponseRecieved(request);
        return;
    }
    quit();
    if (m_pendingJoins.isEmpty())
        deleteLater();
}
