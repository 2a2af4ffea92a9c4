#include "QtTserverRequest.h"

#include "JsonPrefix.h"
#include "PluginTrace.h"
#include "QtTserver.h"
#include "QtTserverQueue.h"

#include <QJsonDocument>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

namespace {

constexpr int defaultTimeoutMs = 30000;
// The socket pauses at this much unread data instead of racing ahead of readReply.
constexpr qint64 readBufferBytes = 16 * 1024;
constexpr quint16 defaultPort = 80;

// The request target in origin form, as HTTP/1.1 clients send it.
QByteArray requestTarget(QUrl url)
{
    QUrl::FormattingOptions format =
        QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment | QUrl::FullyEncoded;
    if (url.path().isEmpty())
        url.setPath(QStringLiteral("/"));
    else
        format |= QUrl::NormalizePathSegments;
    return url.toEncoded(format);
}

// The Host header: the port only when it is not the default one.
QByteArray hostHeader(const QUrl &url)
{
    QByteArray host = url.host(QUrl::FullyEncoded).toUtf8();
    if (host.contains(':'))
        host = '[' + host + ']';
    const int port = url.port();
    if (port > 0 && port != defaultPort)
        host += ':' + QByteArray::number(port);
    return host;
}

} // namespace

QtTserverRequest::QtTserverRequest(const QString &name, QtTserver *server,
                                   std::shared_ptr<QtTserverQueue> queue)
    : m_queue(std::move(queue)), m_timeout(new QTimer(this)), m_name(name), m_server(server)
{
    m_timeout->setSingleShot(true);
    connect(m_timeout, &QTimer::timeout, this, &QtTserverRequest::timedOut);
}

QtTserverRequest::~QtTserverRequest()
{
    closeConnection();
    m_queue->remove(this);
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
    const QUrl parsed = QUrl::fromEncoded(m_url, QUrl::TolerantMode);
    if (!parsed.isValid() || parsed.scheme() != QLatin1String("http") || parsed.host().isEmpty()) {
        pluginTrace("request not sent, not an http URL: %s", m_url.constData());
        failUnsent();
        return;
    }
    // Compressed replies are refused: their bodies could only be counted after inflating.
    m_requestHead = "GET " + requestTarget(parsed) + " HTTP/1.1\r\nHost: " + hostHeader(parsed) +
                    "\r\nAccept-Encoding: identity\r\nConnection: close\r\n\r\n";
    m_hostName = parsed.host();
    const int port = parsed.port();
    m_port = port > 0 ? quint16(port) : defaultPort;
    m_timeout->start(timeoutMs());
    m_queue->add(this);
}

void QtTserverRequest::connectToServer()
{
    m_http = new QTcpSocket(this);
    // Session requests go straight to the server the page named.
    m_http->setProxy(QNetworkProxy::NoProxy);
    m_http->setReadBufferSize(readBufferBytes);
    connect(m_http, &QTcpSocket::connected, this, &QtTserverRequest::writeRequest);
    connect(m_http, &QTcpSocket::readyRead, this, &QtTserverRequest::readReply);
    connect(m_http, &QTcpSocket::disconnected, this, &QtTserverRequest::connectionEnded);
    connect(m_http, &QTcpSocket::errorOccurred, this, &QtTserverRequest::connectionFailed);
    m_http->connectToHost(m_hostName, m_port);
}

void QtTserverRequest::setServer(QtTserver *server)
{
    m_server = server;
}

void QtTserverRequest::failUnsent()
{
    QTimer::singleShot(0, this, [this] { done(true); });
}

void QtTserverRequest::writeRequest()
{
    m_http->write(m_requestHead);
}

void QtTserverRequest::readReply()
{
    char buffer[readBufferBytes];
    while (m_http && m_http->bytesAvailable() > 0) {
        const qint64 got = m_http->read(buffer, sizeof buffer);
        if (got <= 0)
            break;
        if (m_reply.feed(buffer, got) != QtTserverReply::State::Reading) {
            replyEnded();
            return;
        }
    }
}

void QtTserverRequest::connectionEnded()
{
    if (!m_http)
        return;
    readReply();
    if (!m_http)
        return;
    m_reply.finish();
    replyEnded();
}

void QtTserverRequest::connectionFailed(QAbstractSocket::SocketError error)
{
    if (!m_http)
        return;
    // The server closing (or resetting) the connection ends a reply framed by the
    // connection's end; whether the rest of it was whole the reply itself says.
    if (error == QAbstractSocket::RemoteHostClosedError) {
        connectionEnded();
        return;
    }
    pluginTrace("request failed (%s): %s", qPrintable(m_http->errorString()), m_url.constData());
    closeConnection();
    m_timeout->stop();
    pluginTrace("didFinishLoading response: %i, %s", 1, "ERROR");
    done(true);
}

void QtTserverRequest::timedOut()
{
    pluginTrace("request timed out: %s", m_url.constData());
    closeConnection();
    pluginTrace("didFinishLoading response: %i, %s", 1, "ERROR");
    done(true);
}

void QtTserverRequest::replyEnded()
{
    m_timeout->stop();
    closeConnection();
    bool error = m_reply.state() != QtTserverReply::State::Complete;
    if (m_reply.bodyTooLarge())
        pluginTrace("reply longer than %lld bytes: %s", maxBodyBytes, m_url.constData());
    else if (error)
        pluginTrace("reply failed (%s): %s", m_reply.failure(), m_url.constData());
    m_body = error ? QByteArray() : m_reply.body();
    // A reset can end a body framed by the connection's end early; such a body stops inside
    // its JSON text.
    if (!error && JsonPrefix::endsInsideValue(m_body)) {
        pluginTrace("reply cut short: %s", m_url.constData());
        error = true;
    }
    pluginTrace("didFinishLoading response: %i, %s", 1, error ? "ERROR" : "SUCCESS");
    done(error);
}

void QtTserverRequest::closeConnection()
{
    if (!m_http)
        return;
    m_http->disconnect(this);
    m_http->abort();
    m_http->deleteLater();
    m_http = nullptr;
}

void QtTserverRequest::done(bool error)
{
    m_timeout->stop();
    m_queue->remove(this);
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
    m_json = document.isObject() ? document.object() : QJsonObject();
    return parseError.error == QJsonParseError::NoError && document.isObject();
}

QJsonValue QtTserverRequest::replyProperty(const QString &member) const
{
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
