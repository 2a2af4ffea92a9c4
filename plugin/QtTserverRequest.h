#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;
class QtTserver;

// One request to the stream-session server: a GET, its reply read as a JSON object, handed to
// the server object that made it (while that still exists), then deleted.
class QtTserverRequest : public QObject
{
    Q_OBJECT

public:
    // Session replies are a few hundred bytes; a longer body fails the request, and its
    // transfer ends as soon as it passes this size.
    static constexpr qint64 maxBodyBytes = 64 * 1024;

    QtTserverRequest(const QString &name, std::shared_ptr<QNetworkAccessManager> network,
                     QtTserver *server);
    ~QtTserverRequest() override;

    // Sends the GET for `url` (encoded, as it goes into the request line).
    void send(const QByteArray &url);
    // Fails as a request that got no answer, on the next turn of the event loop, without
    // sending anything.
    void failUnsent();

    QString name() const { return m_name; }
    QString url() const { return QString::fromLatin1(m_url); }
    // The transport outcome: false when no whole HTTP reply came (refused, closed, cut short,
    // too large, timed out, not sent).
    bool success() const { return m_success; }
    // A member of the reply; undefined when missing or when the body was not a JSON object.
    QJsonValue replyProperty(const QString &member) const;
    // "authorized" is true, or a string that reads "yes" or "true" in any case.
    bool isAuthorized() const;

    // Milliseconds a request may stay unanswered: TELORA_TSERVER_TIMEOUT_MS, else 30 s.
    static int timeoutMs();

private slots:
    void checkAnnouncedLength();
    void readBody();
    void replyFinished();
    void timedOut();

private:
    void refuseLargeBody();
    bool bodyCutShort() const;
    void done(bool error);
    bool parseReply();

    std::shared_ptr<QNetworkAccessManager> m_network;
    QPointer<QNetworkReply> m_reply;
    QTimer *m_timeout;
    QByteArray m_url;
    QString m_name;
    QPointer<QtTserver> m_server;
    QByteArray m_body;
    QJsonObject m_json;
    bool m_tooLarge = false;
    bool m_parsed = false;
    bool m_success = false;
};
