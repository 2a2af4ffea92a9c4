#pragma once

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
    };

    // The next `times` requests of `route` get `reply`.
    void script(const QString &route, const Reply &reply) const;
    void scriptJson(const QString &route, const QJsonObject &body, int times = 1) const;
    void reset() const;
    // The request lines received ("GET /join?... HTTP/1.1"), in order.
    QStringList requestLines() const;
    QStringList requestLines(const QString &route) const;
    QStringList hostHeaders() const;
    // Server times (seconds) at which the requests of `route` arrived.
    QVector<double> arrivalTimes(const QString &route) const;

private:
    QByteArray post(const QString &path, const QByteArray &form) const;

    const DemoServer &m_server;
};
