#include "QtTserverRequest.h"

#include "PluginTrace.h"
#include "QtTserver.h"

#include <QDebug>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace {

constexpr int defaultTimeoutMs = 30000;

// Errors that come with an HTTP status (404, 500, ...) are answers: the status is not looked
// at, the body decides. Everything else means no answer arrived.
bool isTransportFailure(QNetworkReply::NetworkError error)
{
    if (error == QNetworkReply::NoError)
        return false;
    const bool contentError =
        error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError;
    const bool serverError =
        error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError;
    return !contentError && !serverError;
}

} // namespace

QtTserverRequest::QtTserverRequest(const QString &name, const QString &url, QtTserver *server)
    : m_timeout(new QTimer(this)), m_url(url), m_name(name), m_server(server)
{
    m_timeout->setSingleShot(true);
    connect(m_timeout, &QTimer::timeout, this, &QtTserverRequest::timedOut);
}

QtTserverRequest::~QtTserverRequest()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

int QtTserverRequest::timeoutMs()
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue("TELORA_TSERVER_TIMEOUT_MS", &ok);
    return ok && value > 0 ? value : defaultTimeoutMs;
}

void QtTserverRequest::send()
{
    // The URL keeps the bytes it was built from; only what cannot stand in a request line
    // (spaces, bytes above 127) is percent-encoded. No port means 80.
    const QUrl url = QUrl::fromEncoded(m_url.toLatin1(), QUrl::TolerantMode);
    m_http = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    m_reply = m_http->get(request);
    connect(m_reply, &QNetworkReply::finished, this, &QtTserverRequest::replyFinished);
    m_timeout->start(timeoutMs());
}

void QtTserverRequest::timedOut()
{
    pluginTrace("request timed out: %s", m_url.toLatin1().constData());
    if (m_reply)
        m_reply->abort();
}

void QtTserverRequest::replyFinished()
{
    m_timeout->stop();
    const bool error = isTransportFailure(m_reply->error());
    pluginTrace("didFinishLoading response: %i, %s", 1, error ? "ERROR" : "SUCCESS");
    done(error);
}

void QtTserverRequest::done(bool error)
{
    const QByteArray body = error ? QByteArray() : m_reply->readAll();
    m_reply->deleteLater();
    m_reply = nullptr;
    deleteLater();
    // Nobody reads the reply to a quit; it only has to go out.
    if (m_name == QLatin1String("quit"))
        return;

    pluginTrace("done %s", error ? "ERROR" : "SUCCESS");
    m_success = !error;
    parseReply(body);
    if (m_server)
        m_server->handleResponse(*this);
}

void QtTserverRequest::parseReply(const QByteArray &body)
{
    // The reply is data, never code: a body that is not a JSON object reads as an empty one.
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    m_parsed = true;
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        pluginTrace("parsing failed");
        m_json = QJsonObject();
        return;
    }
    m_json = document.object();
}

QJsonValue QtTserverRequest::replyProperty(const QString &member) const
{
    if (!m_parsed) {
        qDebug() << "json is not valid";
        return QJsonValue(QJsonValue::Undefined);
    }
    return m_json.value(member);
}

bool QtTserverRequest::isAuthorized() const
{
    const QJsonValue authorized = replyProperty(QStringLiteral("authorized"));
    if (authorized.isBool())
        return authorized.toBool();
    if (authorized.isString()) {
        const QString text = authorized.toString().toLower();
        return text == QLatin1String("yes") || text == QLatin1String("true");
    }
    return false;
}
