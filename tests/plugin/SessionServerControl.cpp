/*
 * Drives the session server's test hooks through the DemoServer. script and reset post URL-encoded
 * forms to /__tserver. The readers fetch the server's JSON request log or its session counts and
 * pick fields out of each entry. Every reader fetches the whole log again, so each result reflects
 * the moment of its call. Unparsable JSON gives an empty array or object, and so empty lists and
 * zero counts. The private requests(route) selects one route's entries by their request line.
 * settle polls both the counts and the log until the server has gone quiet.
 */
#include "SessionServerControl.h"

#include "DemoServer.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

void SessionServerControl::script(const QString &route, const Reply &reply) const
{
    // status, delay_ms and times are always sent; the other fields are added only when set, so the
    // server keeps its own default for each field left out.
    QByteArray form = "route=" + QUrl::toPercentEncoding(route);
    form += "&status=" + QByteArray::number(reply.status);
    form += "&delay_ms=" + QByteArray::number(reply.delayMs);
    form += "&times=" + QByteArray::number(reply.times);
    if (reply.close)
        form += "&close=1";
    if (reply.truncate)
        form += "&truncate=1";
    if (!reply.framing.isEmpty())
        form += "&framing=" + reply.framing;
    if (reply.pad > 0)
        form += "&pad=" + QByteArray::number(reply.pad);
    if (reply.trickleMs > 0)
        form += "&trickle_ms=" + QByteArray::number(reply.trickleMs);
    if (reply.cutByReset)
        form += "&cut_by_reset=1";
    if (reply.endless)
        form += "&endless=1";
    if (!reply.encoding.isEmpty())
        form += "&encoding=" + QUrl::toPercentEncoding(QString::fromLatin1(reply.encoding));
    if (reply.headBytes > 0)
        form += "&head_bytes=" + QByteArray::number(reply.headBytes);
    if (reply.endlessHeader)
        form += "&endless_header=1";
    if (!reply.location.isEmpty())
        form += "&location=" + QUrl::toPercentEncoding(QString::fromUtf8(reply.location));
    // Bodies that are no UTF-8 text go as their bytes in hex.
    const QString text = QString::fromUtf8(reply.body);
    // Decoding and re-encoding must give the same bytes for the body to go as text: the byte 0xff
    // decodes to U+FFFD, which re-encodes to three bytes, so it goes as body_hex=ff. A null body
    // sends neither field and leaves the server's default reply, while an empty non-null body goes
    // as an empty body.
    if (!reply.body.isNull() && text.toUtf8() == reply.body)
        form += "&body=" + QUrl::toPercentEncoding(text);
    else if (!reply.body.isNull())
        form += "&body_hex=" + reply.body.toHex();
    const QByteArray answer = post(QStringLiteral("/__tserver"), form);
    // Any answer but "ok\n" only logs a warning; the case goes on with the server unscripted.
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
    // The answer is not checked, unlike in script.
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
    for (const QJsonObject &request : requests(route))
        lines.append(request.value(QStringLiteral("line")).toString());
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

QStringList SessionServerControl::acceptEncodings() const
{
    QStringList encodings;
    const QJsonArray requests =
        QJsonDocument::fromJson(m_server.get(QStringLiteral("/__tserver/requests"))).array();
    for (const QJsonValue &request : requests) {
        const QJsonValue encoding = request.toObject().value(QStringLiteral("accept_encoding"));
        // A missing or non-string header gives a null string, so entries stay aligned with
        // requestLines.
        encodings.append(encoding.isString() ? encoding.toString() : QString());
    }
    return encodings;
}

SessionServerControl::Sessions SessionServerControl::sessions() const
{
    const QJsonObject counts =
        QJsonDocument::fromJson(m_server.get(QStringLiteral("/__tserver/sessions"))).object();
    // A missing key gives an empty list, and entries that are not strings become empty strings.
    auto texts = [&](const char *key) {
        QStringList list;
        for (const QJsonValue &value : counts.value(QLatin1String(key)).toArray())
            list.append(value.toString());
        return list;
    };
    Sessions sessions;
    sessions.joins = counts.value(QStringLiteral("joins")).toInt();
    sessions.quits = counts.value(QStringLiteral("quits")).toInt();
    sessions.opened = texts("opened");
    sessions.quit = texts("quit");
    sessions.inFlight = counts.value(QStringLiteral("in_flight")).toInt();
    return sessions;
}

void SessionServerControl::settle() const
{
    // Every session opened is quit and the server has been quiet for a fifth of a second, or
    // ten seconds have passed: this only keeps cases apart. A quit follows its join's answer at
    // once, but on a loaded machine that moment can come after a short quiet spell.
    constexpr int quietMs = 200;
    constexpr int mostMs = 10000;
    QElapsedTimer waited;
    waited.start();
    QElapsedTimer quiet;
    quiet.start();
    int seen = -1;
    bool sessionsOpen = true;
    // The loop goes on while the quiet spell is under 200 ms or some session is still open, and it
    // stops at 10 s in any case. For example, a join logged at 60 ms followed by its quit at 90 ms
    // restarts the quiet spell at each of those polls, so the loop ends about 200 ms after the
    // last change.
    while ((quiet.elapsed() < quietMs || sessionsOpen) && waited.elapsed() < mostMs) {
        QTest::qWait(25);
        const Sessions now = sessions();
        const int requests = requestLines().size();
        // Only the number of opened and quit ids is compared, not which ids they are.
        sessionsOpen = now.opened.size() > now.quit.size();
        // seen starts at -1, so the first poll always restarts the quiet timer. After that, a
        // change in the log's size or any answer in flight restarts it.
        if (requests != seen || now.inFlight > 0) {
            seen = requests;
            quiet.restart();
        }
    }
}

QVector<double> SessionServerControl::arrivalTimes(const QString &route) const
{
    QVector<double> times;
    for (const QJsonObject &request : requests(route))
        times.append(request.value(QStringLiteral("t")).toDouble());
    return times;
}

int SessionServerControl::maxInFlight(const QString &route) const
{
    int most = 0;
    // With no requests of the route, the result is 0.
    for (const QJsonObject &request : requests(route))
        most = qMax(most, request.value(QStringLiteral("in_flight")).toInt());
    return most;
}

qint64 SessionServerControl::bytesSent(const QString &route) const
{
    qint64 sent = 0;
    // JSON numbers are doubles, so each count is read as a double and truncated to qint64.
    for (const QJsonObject &request : requests(route))
        sent += qint64(request.value(QStringLiteral("sent")).toDouble());
    return sent;
}

QVector<QJsonObject> SessionServerControl::requests(const QString &route) const
{
    QVector<QJsonObject> found;
    const QJsonArray all =
        QJsonDocument::fromJson(m_server.get(QStringLiteral("/__tserver/requests"))).array();
    for (const QJsonValue &request : all) {
        const QJsonObject object = request.toObject();
        // The prefix requires "/<route>?": for the route "join", the line "GET /join?id=1
        // HTTP/1.1" matches, but "GET /joined?x" and "GET /join HTTP/1.1" do not.
        if (object.value(QStringLiteral("line"))
                .toString()
                .startsWith(QStringLiteral("GET /") + route + QLatin1Char('?')))
            found.append(object);
    }
    return found;
}

QByteArray SessionServerControl::post(const QString &path, const QByteArray &form) const
{
    return m_server.post(path, form);
}
