#pragma once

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
    QtTserverRequest(const QString &name, const QString &url, QtTserver *server);
    ~QtTserverRequest() override;

    void send();

    QString name() const { return m_name; }
    QString url() const { return m_url; }
    // The transport outcome: false when no HTTP reply came (refused, closed, timed out).
    bool success() const { return m_success; }
    // A member of the reply; undefined when missing or when the body was not a JSON object.
    QJsonValue replyProperty(const QString &member) const;
    // "authorized" is true, or a string that reads "yes" or "true" in any case.
    bool isAuthorized() const;

    // Milliseconds a request may stay unanswered: TELORA_TSERVER_TIMEOUT_MS, else 30 s.
    static int timeoutMs();

private slots:
    void replyFinished();
    void timedOut();

private:
    void done(bool error);
    void parseReply(const QByteArray &body);

    std::unique_ptr<QNetworkAccessManager> m_http;
    QNetworkReply *m_reply = nullptr;
    QTimer *m_timeout;
    QString m_url;
    QString m_name;
    QPointer<QtTserver> m_server;
    QJsonObject m_json;
    bool m_parsed = false;
    bool m_success = false;
};
