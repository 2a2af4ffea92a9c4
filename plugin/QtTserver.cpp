#include "QtTserver.h"

#include "QtTserverRequest.h"
#include "ReplyValues.h"

QtTserver::QtTserver(const QString &host, const QString &ticketId, const QString &uuid)
    : m_host(host), m_uuid(uuid), m_ticketId(ticketId)
{
}

void QtTserver::join(const QString &channel)
{
    m_channel = channel;
    // Values go in as they are, without percent-encoding, in one pass.
    send(QStringLiteral("join"), QStringLiteral("http://%1/join?uuid=%2&ticket_id=%3&channel=%4")
                                     .arg(m_host, m_uuid, m_ticketId, channel));
}

void QtTserver::start()
{
    sendSessionRequest(QStringLiteral("start"));
}

void QtTserver::refresh()
{
    sendSessionRequest(QStringLiteral("refresh"));
}

void QtTserver::quit()
{
    sendSessionRequest(QStringLiteral("quit"));
}

void QtTserver::sendSessionRequest(const QString &name)
{
    send(name, QStringLiteral("http://%1/%2?uuid=%3&ticket_id=%4&channel=%5&channel_session_id=%6")
                   .arg(m_host, name, m_uuid, m_ticketId, m_channel, m_channelSessionId));
}

void QtTserver::send(const QString &name, const QString &url)
{
    // The request lives on its own until it has finished: it neither needs nor keeps this
    // object, so a quit still goes out while the instance is torn down.
    auto *request = new QtTserverRequest(name, url, this);
    request->send();
}

void QtTserver::handleResponse(const QtTserverRequest &request)
{
    if (request.name() == QLatin1String("join")) {
        m_channelSessionId =
            request.success() && request.isAuthorized()
                ? ReplyValues::toText(request.replyProperty(QStringLiteral("channel_session_id")))
                : QString();
    }
    emit requestResponseRecieved(request);
}
