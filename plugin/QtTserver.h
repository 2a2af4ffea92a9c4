#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>

#include <memory>

class QtTserverQueue;
class QtTserverRequest;

// The client of the stream-session server for one instance: keeps the session identifiers and
// sends the join, start, refresh and quit requests, each as a request object of its own.
//
// Every session a join opens on the server is quit once: when the page stops it, when a later
// join reply replaces or empties it, when a new join begins, and when this object goes with
// its instance. Joins still under way then are handed to an heir that quits whatever session
// they bring and goes once they have all answered.
class QtTserver : public QObject
{
    Q_OBJECT

public:
    // The longest value, in bytes of UTF-8, that goes into a request URL. Longer values fail
    // the request without sending it.
    static constexpr int maxValueBytes = 4096;

    // `host` is a host name, optionally followed by ":port".
    QtTserver(const QString &host, const QString &ticketId, const QString &uuid);
    ~QtTserver() override;

    // Quits the open session first.
    void join(const QString &channel);
    void start();
    // Not sent while the previous refresh is pending: that one's outcome counts instead.
    void refresh();
    // Quits the open session; nothing when none is open.
    void quit();

    // Called by a finished request (not for "quit"): records the session of a join reply,
    // then announces the reply.
    void handleResponse(const QtTserverRequest &request);

    // Whether a join reply opened a session that has not been quit yet.
    bool sessionOpen() const { return m_sessionOpen; }
    // True from sending a refresh until its reply, failure or time-out has been announced.
    bool refreshPending() const { return !m_pendingRefresh.isNull(); }

signals:
    void requestResponseRecieved(const QtTserverRequest &request);

private:
    struct Value
    {
        const char *name;
        const QString &text;
    };
    struct PendingJoin
    {
        QPointer<QtTserverRequest> request;
        QString channel;
    };

    QtTserverRequest *send(const QString &name, const char *urlTemplate,
                           std::initializer_list<Value> values);
    QtTserverRequest *sendSessionRequest(const QString &name, const QString &channel);
    // Takes over the joins under way of an instance that has gone.
    void inherit(QVector<PendingJoin> joins, std::shared_ptr<QtTserverQueue> queue);

    QString m_host;
    QString m_uuid;
    QString m_channel;
    QString m_ticketId;
    QString m_channelSessionId;
    // The channel the open session was joined for (a later join may name another one).
    QString m_sessionChannel;
    bool m_sessionOpen = false;
    // An heir quits every session its joins bring and announces nothing.
    bool m_heir = false;
    QVector<PendingJoin> m_pendingJoins;
    // Shared with the requests and the heir, so that those still waiting get their turn.
    std::shared_ptr<QtTserverQueue> m_queue;
    QPointer<QtTserverRequest> m_pendingRefresh;
};
