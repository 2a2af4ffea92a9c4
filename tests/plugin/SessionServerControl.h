#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>

class DemoServer;

// The test hooks of the demo service's stream-session server.
class SessionServerControl
{
public:
    explicit SessionServerControl(const DemoServer &server) : m_server(server) {}

    struct Reply
    {
        QByteArray body; // null: the server's default reply
        int status = 200;
        int delayMs = 0;
        // Closes without answering; HTTP clients retry such requests a few times.
        bool close = false;
        // Closes in the middle of the reply: a transport failure without retry.
        bool truncate = false;
        int times = 1;
        // Faults of a broken or hostile server. `framing`: "length" (the default), "chunked"
        // or "close" (the body ends with the connection).
        QByteArray framing;
        qint64 pad = 0;          // that many spaces after the body
        int trickleMs = 0;       // the body in parts, with this pause after each
        bool cutByReset = false; // half the body, then a connection reset
        bool endless = false;    // filler after the body until the client goes away
        QByteArray location;     // a Location header
        // A Content-Encoding header; "gzip" also compresses the body with its padding.
        QByteArray encoding;
        qint64 headBytes = 0;       // the head made this long, through its empty line
        bool endlessHeader = false; // a header line that never ends
    };

    // Joins and quits since the last reset.
    struct Sessions
    {
        int joins = 0;
        int quits = 0;
        QStringList opened; // the session ids of default join replies, in order
        QStringList quit;   // the session ids of quit requests, in order
        int inFlight = 0;   // session requests being answered now
    };

    // The next `times` requests of `route` get `reply`.
    void script(const QString &route, const Reply &reply) const;
    void scriptJson(const QString &route, const QJsonObject &body, int times = 1) const;
    void reset() const;
    // The request lines received ("GET /join?... HTTP/1.1"), in order.
    QStringList requestLines() const;
    QStringList requestLines(const QString &route) const;
    QStringList hostHeaders() const;
    // The Accept-Encoding header of each request, in order (null when it had none).
    QStringList acceptEncodings() const;
    Sessions sessions() const;
    // Waits until no session request has come or been answered for a while: requests that a
    // case's instances sent as they went stay out of the next case's log.
    void settle() const;
    // Server times (seconds) at which the requests of `route` arrived.
    QVector<double> arrivalTimes(const QString &route) const;
    // The most requests of `route` the server was answering at one time.
    int maxInFlight(const QString &route) const;
    // Body bytes the server sent in reply to the requests of `route`.
    qint64 bytesSent(const QString &route) const;

private:
    QVector<QJsonObject> requests(const QString &route) const;
    QByteArray post(const QString &path, const QByteArray &form) const;

    const DemoServer &m_server;
};
