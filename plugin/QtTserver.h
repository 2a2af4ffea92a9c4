#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QNetworkAccessManager;
class QtTserverRequest;

// The client of the stream-session server for one instance: keeps the session identifiers and
// sends the join, start, refresh and quit requests, each as a request object of its own, all
// through one network access manager.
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

    void join(const QString &channel);
    void start();
    // Not sent while the previous refresh is pending: that one's outcome counts instead.
    void refresh();
    void quit();

    // Called by a finished request (not for "quit"): records the session id of a join reply,
    // then announces the reply.
    void handleResponse(const QtTserverRequest &request);

    QString channelSessionId() const { return m_channelSessionId; }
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

    QtTserverRequest *send(const QString &name, const char *urlTemplate,
                           std::initializer_list<Value> values);
    QtTserverRequest *sendSessionRequest(const QString &name);

    QString m_host;
    QString m_uuid;
    QString m_channel;
    QString m_ticketId;
    QString m_channelSessionId;
    // Shared with the requests, so that one still in flight (a quit while the instance is torn
    // down) keeps it until it has finished.
    std::shared_ptr<QNetworkAccessManager> m_network;
    QPointer<QtTserverRequest> m_pendingRefresh;
};
