#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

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
        bool close = false;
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

private:
    QByteArray post(const QString &path, const QByteArray &form) const;

    const DemoServer &m_server;
};
