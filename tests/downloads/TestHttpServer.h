#pragma once

#include <QByteArray>
#include <QTcpServer>
#include <QUrl>

class QTcpSocket;

// A small HTTP/1.1 server on 127.0.0.1 for fault injection. The first path element
// picks the behaviour:
//   /error/...   500 with an application/octet-stream body
//   /missing/... 404 with an application/octet-stream body
//   /broken/...  announces a longer body than it sends, then closes
//   /chunked/... a chunked body without length, sent in slow pieces ("?n=" pieces)
//   anything else: 200 application/octet-stream, body from body(path)
class TestHttpServer : public QTcpServer
{
    Q_OBJECT

public:
    explicit TestHttpServer(QObject *parent = nullptr);

    QUrl url(const QString &pathAndQuery) const;
    static QByteArray body(const QString &path);

    static constexpr int BrokenAnnounced = 100000;
    static constexpr int BrokenSent = 1000;
    static constexpr int ChunkSize = 512;

private:
    void serve(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const QUrl &requested);
    void sendChunks(QTcpSocket *socket, int remaining);
};
