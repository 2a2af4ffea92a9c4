#include "SessionServerControl.h"

#include "DemoServer.h"

#include <QJsonArray>
#include <QJsonDocument>

void SessionServerControl::script(const QString &route, const Reply &reply) const
{
    QByteArray form = "route=" + QUrl::toPercentEncoding(route);
    form += "&status=" + QByteArray::number(reply.status);
    form += "&delay_ms=" + QByteArray::number(reply.delayMs);
    form += "&times=" + QByteArray::number(reply.times);
    if (reply.close)
        form += "&close=1";
    if (reply.truncate)
        form += "&truncate=1";
    if (!reply.body.isNull())
        form += "&body=" + QUrl::toPercentEncoding(QString::fromUtf8(reply.body));
    const QByteArray answer = post(QStringLiteral("/__tserver"), form);
    if (answer != "ok\n")
        qWarning("scripting the session server failed: %s", answer.constData());
}

void SessionServerControl::scriptJson(const QString &route, const QJsonObject &body,
                                      int times) const
{
    Reply reply;
    reply.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    reply.times = times;
    script(route, reply);
}

void SessionServerControl::reset() const
{
    post(QStringLiteral("/__tserver"), "reset=1");
}

QStringList SessionServerControl::requestLines() const
{
    QStringList lines;
    const QJsonArray requests =
        QJsonDocument::fromJson(m_server.get(QStringLiteral("/__tserver/requests"))).array();
    for (const QJsonValue &request : requests)
        lines.append(request.toObject().value(QStringLiteral("line")).toString());
    return lines;
}

QStringList SessionServerControl::requestLines(const QString &route) const
{
    QStringList lines;
    for (const QString &line : requestLines()) {
        if (line.startsWith(QStringLiteral("GET /") + route + QLatin1Char('?')))
            lines.append(line);
    }
    return lines;
}

QStringList SessionServerControl::hostHeaders() const
{
    QStringList hosts;
    const QJsonArray requests =
        QJsonDocument::fromJson(m_server.get(QStringLiteral("/__tserver/requests"))).array();
    for (const QJsonValue &request : requests)
        hosts.append(request.toObject().value(QStringLiteral("host")).toString());
    return hosts;
}

QVector<double> SessionServerControl::arrivalTimes(const QString &route) const
{
    QVector<double> times;
    const QJsonArray requests =
        QJsonDocument::fromJson(m_server.get(QStringLiteral("/__tserver/requests"))).array();
    for (const QJsonValue &request : requests) {
        const QJsonObject object = request.toObject();
        if (object.value(QStringLiteral("line"))
                .toString()
                .startsWith(QStringLiteral("GET /") + route + QLatin1Char('?')))
            times.append(object.value(QStringLiteral("t")).toDouble());
    }
    return times;
}

QByteArray SessionServerControl::post(const QString &path, const QByteArray &form) const
{
    return m_server.post(path, form);
}
