/*
 * Answers each accepted connection once, choosing the reply from the first element of the request
 * path. The constructor listens on the loopback address with a port the system picks, and url()
 * builds addresses on that port. serve() waits for a whole request line, marks the socket as
 * answered and passes the target to answer(). answer() either writes a complete reply and closes,
 * or starts sendChunks(), which re-arms a 40 ms timer for each piece until the closing zero chunk.
 * Sockets delete themselves once disconnected, so the timers reach them only through a QPointer.
 */
#include "TestHttpServer.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

TestHttpServer::TestHttpServer(QObject *parent) : QTcpServer(parent)
{
    connect(this, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = nextPendingConnection())
            serve(socket);
    });
    // No port is given, so the system chooses a free one; the tests check isListening() before
    // relying on it.
    listen(QHostAddress::LocalHost);
}

QUrl TestHttpServer::url(const QString &pathAndQuery) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(pathAndQuery));
}

QByteArray TestHttpServer::body(const QString &path)
{
    // "/files/setup.exe" gives "contents of /files/setup.exe\n"; the tests recompute this to
    // compare with the saved file.
    return "contents of " + path.toUtf8() + '\n';
}

void TestHttpServer::serve(QTcpSocket *socket)
{
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
        // Only the first request line is read; a line not yet complete waits for the next
        // readyRead.
        if (socket->property("answered").toBool() || !socket->canReadLine())
            return;
        // "GET /chunked/x.bin?n=4 HTTP/1.1" splits into three parts, and the second is the target
        // with its query.
        const QList<QByteArray> requestLine = socket->readLine().split(' ');
        if (requestLine.size() < 2)
            return;
        socket->setProperty("answered", true);
        answer(socket, QUrl(QString::fromLatin1(requestLine.at(1))));
    });
}

void TestHttpServer::answer(QTcpSocket *socket, const QUrl &requested)
{
    const QString path = requested.path();
    // "/chunked/big.bin" gives "chunked"; "/get" gives "get", which falls through to the plain 200
    // reply.
    const QString kind = path.section(QLatin1Char('/'), 1, 1);
    if (kind == QLatin1String("chunked")) {
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                      "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
        // "?n=4" sends four pieces; a missing, zero or negative n sends five.
        const int pieces = QUrlQuery(requested).queryItemValue(QStringLiteral("n")).toInt();
        sendChunks(socket, pieces > 0 ? pieces : 5);
        return;
    }
    QByteArray status = "200 OK";
    QByteArray content = body(path);
    // The length is computed from the normal body first; only the broken case overrides both the
    // length and the content.
    QByteArray length = QByteArray::number(content.size());
    if (kind == QLatin1String("error")) {
        status = "500 Internal Server Error";
    } else if (kind == QLatin1String("missing")) {
        status = "404 Not Found";
    } else if (kind == QLatin1String("broken")) {
        // 1000 bytes are sent against 100000 announced, and the socket then closes, so the client
        // sees a truncated body.
        content = QByteArray(BrokenSent, 'b');
        length = QByteArray::number(BrokenAnnounced);
    }
    socket->write("HTTP/1.1 " + status + "\r\nContent-Type: application/octet-stream\r\n" +
                  "Content-Length: " + length + "\r\nConnection: close\r\n\r\n" + content);
    socket->disconnectFromHost();
}

void TestHttpServer::sendChunks(QTcpSocket *socket, int remaining)
{
    // A zero-length chunk ends the chunked body, after which the connection is closed.
    if (remaining == 0) {
        socket->write("0\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }
    // The size line is hexadecimal: 512 is written as "200".
    socket->write(QByteArray::number(ChunkSize, 16) + "\r\n" + QByteArray(ChunkSize, 'c') + "\r\n");
    // The socket may be deleted through deleteLater after a disconnect before the timer fires; the
    // QPointer turns null in that case.
    QPointer<QTcpSocket> guarded(socket);
    // With n=4, pieces go out at about 0, 40, 80 and 120 ms and the end marker at 160 ms. The
    // chain stops as soon as the client has closed the connection.
    QTimer::singleShot(40, this, [this, guarded, remaining] {
        if (guarded && guarded->state() == QAbstractSocket::ConnectedState)
            sendChunks(guarded, remaining - 1);
    });
}
