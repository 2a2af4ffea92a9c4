#pragma once

#include "QtTserverReply.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QTcpSocket;
class QTimer;
class QtTserver;
class QtTserverQueue;

// One request to the stream-session server: a GET over a connection of its own, its reply
// read as a JSON object, handed to the server object that made it (while that still exists),
// then deleted. It lives on its own, so that a request still under way when its instance goes
// (a quit above all) is not cut off; the time-out bounds it.
//
// The reply is read here rather than by the toolkit's network access, which inflates
// compressed bodies before anyone can count them and reads header lines without a bound.
class QtTserverRequest : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 maxBodyBytes = QtTserverReply::maxBodyBytes;

    QtTserverRequest(const QString &name, QtTserver *server, std::shared_ptr<QtTserverQueue> queue);
    ~QtTserverRequest() override;

    // Sends the GET for `url` (encoded, as it goes into the request line) once the queue has
    // a connection for it; the time-out runs from now.
    void send(const QByteArray &url);
    // Called by the queue when the request's turn has come.
    void connectToServer();
    // Fails as a request that got no answer, on the next turn of the event loop, without
    // sending anything.
    void failUnsent();
    // The server object that hears the outcome from now on (null: nobody).
    void setServer(QtTserver *server);

    QString name() const { return m_name; }
    // The transport outcome: false when no whole HTTP reply came (refused, closed, cut short,
    // too large, compressed, timed out, not sent).
    bool success() const { return m_success; }
    // A member of the reply; undefined when missing or when the body was not a JSON object.
    QJsonValue replyProperty(const QString &member) const;
    // "authorized" is true, or a string that reads "yes" or "true" in any case.
    bool isAuthorized() const;

    // Milliseconds a request may take from sending to its whole reply:
    // TELORA_TSERVER_TIMEOUT_MS, else 30 s.
    static int timeoutMs();

private slots:
    void writeRequest();
    void readReply();
    void connectionEnded();
    void connectionFailed(QAbstractSocket::SocketError error);
    void timedOut();

private:
    void replyEnded();
    void closeConnection();
    void done(bool error);
    bool parseReply();

    std::shared_ptr<QtTserverQueue> m_queue;
    QTcpSocket *m_http = nullptr;
    QTimer *m_timeout;
    QByteArray m_url;
    QByteArray m_requestHead;
    QString m_hostName;
    quint16 m_port = 0;
    QString m_name;
    QPointer<QtTserver> m_server;
    QtTserverReply m_reply;
    QByteArray m_body;
    QJsonObject m_json;
    bool m_success = false;
};
