#include "QtTserverRequest.h"

#include "JsonPrefix.h"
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
constexpr qint64 readBufferBytes = 16 * 1024;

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

QtTserverRequest::QtTserverRequest(const QString &name,
                                   std::shared_ptr<QNetworkAccessManager> network,
                                   QtTserver *server)
    : m_network(std::move(network)), m_timeout(new QTimer(this)), m_name(name), m_server(server)
{
    m_timeout->setSingleShot(true);
    connect(m_timeout, &QTimer::timeout, this, &QtTserverRequest::timedOut);
}

QtTserverRequest::~QtTserverRequest()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

int QtTserverRequest::timeoutMs()
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue("TELORA_TSERVER_TIMEOUT_MS", &ok);
    return ok && value > 0 ? value : defaultTimeoutMs;
}

void QtTserverRequest::send(const QByteArray &url)
{
    // Only what cannot stand in a request line (spaces, a few other ASCII characters) is
    // percent-encoded here; no port means 80.
    m_url = url;
    QNetworkRequest request(QUrl::fromEncoded(m_url, QUrl::TolerantMode));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    m_reply = m_network->get(request);
    // The network layer pauses at this much unread data instead of racing ahead of readBody.
    m_reply->setReadBufferSize(readBufferBytes);
    connect(m_reply, &QNetworkReply::metaDataChanged, this,
            &QtTserverRequest::checkAnnouncedLength);
    connect(m_reply, &QNetworkReply::readyRead, this, &QtTserverRequest::readBody);
    connect(m_reply, &QNetworkReply::finished, this, &QtTserverRequest::replyFinished);
    m_timeout->start(timeoutMs());
}

void QtTserverRequest::failUnsent()
{
    QTimer::singleShot(0, this, [this] { done(true); });
}

void QtTserverRequest::timedOut()
{
    pluginTrace("request timed out: %s", m_url.constData());
    if (m_reply)
        m_reply->abort();
}

void QtTserverRequest::checkAnnouncedLength()
{
    bool known = false;
    const qint64 announced =
        m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    if (known && announced > maxBodyBytes)
        refuseLargeBody();
}

void QtTserverRequest::readBody()
{
    // Never more than one byte past the bound: the rest stays unread.
    m_body += m_reply->read(maxBodyBytes + 1 - m_body.size());
    if (m_body.size() > maxBodyBytes)
        refuseLargeBody();
}

void QtTserverRequest::refuseLargeBody()
{
    if (m_tooLarge)
        return;
    m_tooLarge = true;
    pluginTrace("reply longer than %lld bytes: %s", maxBodyBytes, m_url.constData());
    // Aborting finishes the reply at once, through replyFinished.
    m_reply->abort();
}

void QtTserverRequest::replyFinished()
{
    m_timeout->stop();
    bool error = m_tooLarge || isTransportFailure(m_reply->error());
    if (!error) {
        readBody();
        if (!m_reply) // the last part passed the bound and aborted the reply
            return;
        error = m_tooLarge;
    }
    if (!error && bodyCutShort()) {
        pluginTrace("reply cut short: %s", m_url.constData());
        error = true;
    }
    pluginTrace("didFinishLoading response: %i, %s", 1, error ? "ERROR" : "SUCCESS");
    done(error);
}

// The network layer can report a reply cut by a connection reset as complete: when the body
// was framed by the connection's end, or when it sent the request again after part of the
// first reply had come. Such a body is shorter than announced, or stops inside its JSON text.
bool QtTserverRequest::bodyCutShort() const
{
    bool known = false;
    const qint64 announced =
        m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    if (known && m_body.size() < announced)
        return true;
    return JsonPrefix::endsInsideValue(m_body);
}

void QtTserverRequest::done(bool error)
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->deleteLater();
        m_reply = nullptr;
    }
    deleteLater();
    // Nobody reads the reply to a quit; it only has to go out.
    if (m_name == QLatin1String("quit"))
        return;

    pluginTrace("done %s", error ? "ERROR" : "SUCCESS");
    m_success = !error;
    if (error)
        m_body.clear();
    if (!parseReply())
        pluginTrace("parsing failed");
    m_body.clear();
    if (m_server)
        m_server->handleResponse(*this);
}

bool QtTserverRequest::parseReply()
{
    // The reply is data, never code: a body that is not a JSON object reads as an empty one.
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(m_body, &parseError);
    m_parsed = true;
    m_json = document.isObject() ? document.object() : QJsonObject();
    return parseError.error == QJsonParseError::NoError && document.isObject();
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
