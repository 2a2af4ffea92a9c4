#pragma once

#include <QObject>
#include <QString>

class QtTserverRequest;

// The client of the stream-session server for one instance: keeps the session identifiers and
// sends the join, start, refresh and quit requests, each as a request object of its own.
class QtTserver : public QObject
{
    Q_OBJECT

public:
    // `host` is a host name, optionally followed by ":port".
    QtTserver(const QString &host, const QString &ticketId, const QString &uuid);

    void join(const QString &channel);
    void start();
    void refresh();
    void quit();

    // Called by a finished request (not for "quit"): records the session id of a join reply,
    // then announces the reply.
    void handleResponse(const QtTserverRequest &request);

    QString channelSessionId() const { return m_channelSessionId; }

signals:
    void requestResponseRecieved(const QtTserverRequest &request);

private:
    void sendSessionRequest(const QString &name);
    void send(const QString &name, const QString &url);

    QString m_host;
    QString m_uuid;
    QString m_channel;
    QString m_ticketId;
    QString m_channelSessionId;
};
