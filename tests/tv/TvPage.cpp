/*
 * Drives the player pages through test routes of m_server. It scripts the session server's next
 * join answer, redirects the start page, queues scripts for the remote page, and reads back the
 * player page's reported events and the session requests that were made. Each action is one
 * request, and success is judged by the exact body text of the reply. scriptJoin and
 * openFromStartPage affect a later request or load, so they must be called before it.
 */
#include "TvPage.h"

bool TvPage::scriptJoin(const QString &sessionId, const QString &streamUrl) const
{
    // This is the answer the session server gives to the next join, with a refresh interval of
    // 60000. It is sent compact and percent-encoded so that the quotes, braces and the URL's ':'
    // and '/' survive inside the query.
    const QJsonObject reply{{"authorized", "YES"},
                            {"channel_session_id", sessionId},
                            {"stream_url", streamUrl},
                            {"refresh_interval", 60000}};
    const QByteArray body = QUrl::toPercentEncoding(
        QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact)));
    return m_server.get(QStringLiteral("/__tserver?route=join&body=") + body) == "ok\n";
}

void TvPage::openFromStartPage(const QString &channel) const
{
    m_server.onNextLoad(
        QStringLiteral("/wdp"),
        QStringLiteral("location.href = '/player?remote=1&cname=%1';").arg(channel));
}

bool TvPage::remote(const QString &script) const
{
    return m_server.get(QStringLiteral("/__hook?page=/player/remote&js=") +
                        QUrl::toPercentEncoding(script)) == "queued\n";
}

int TvPage::events(const QString &name) const
{
    return m_server.eventNames(QStringLiteral("/player")).count(name);
}

// Each later matching event overwrites an earlier one, so the last event wins. The result is empty
// when no event matched or the match had no string result.
QString TvPage::lastResult(const QString &name) const
{
    QString result;
    for (const QJsonValue &value : m_server.events()) {
        const QJsonObject event = value.toObject();
        if (event.value(QStringLiteral("page")).toString() == QLatin1String("/player") &&
            event.value(QStringLiteral("name")).toString() == name)
            result = event.value(QStringLiteral("detail"))
                         .toObject()
                         .value(QStringLiteral("result"))
                         .toString();
    }
    return result;
}

QStringList TvPage::sessionLines(const QString &route) const
{
    QStringList lines;
    const QJsonArray requests =
        QJsonDocument::fromJson(m_server.get(QStringLiteral("/__tserver/requests"))).array();
    for (const QJsonValue &request : requests) {
        const QString line = request.toObject().value(QStringLiteral("line")).toString();
        // section(' ', 1, 1) takes the request target from a line such as "GET /join?x=1
        // HTTP/1.1". Requiring the route to be followed by '?' keeps route "join" from also
        // matching "/joined?...".
        if (line.section(QLatin1Char(' '), 1, 1)
                .startsWith(QLatin1Char('/') + route + QLatin1Char('?')))
            lines.append(line);
    }
    return lines;
}
