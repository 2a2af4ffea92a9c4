#include "SingleInstance.h"

#include "AppDataFolder.h"
#include "CommandLine.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>

#include <cstdio>

namespace {

// How long a later start keeps asking: the running program may still be starting (it answers
// once its window is up) or busy loading a page.
constexpr int handOverTimeoutMs = 20000;
constexpr int answerTimeoutMs = 5000;
constexpr int retryDelayMs = 100;
constexpr qint64 longestRequest = 4096;

const QByteArray request = QByteArrayLiteral("raise");
const QByteArray reply = QByteArrayLiteral("raised\n");

QString profileFolder()
{
    const QDir folder = platform::clientDataDirectory();
    const QString canonical = folder.canonicalPath();
    return canonical.isEmpty() ? folder.absolutePath() : canonical;
}

// Reads one line of at most `longestRequest` bytes, without the line end; null on a timeout.
QByteArray readLine(QLocalSocket &socket, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    while (!socket.canReadLine()) {
        if (socket.bytesAvailable() > longestRequest ||
            !socket.waitForReadyRead(qMax(1, timeoutMs - int(waited.elapsed()))))
            return QByteArray();
    }
    return socket.readLine(longestRequest).trimmed();
}

} // namespace

QString SingleInstance::lockPath()
{
    return profileFolder() + QStringLiteral("/instance.lock");
}

// In the user's runtime folder when there is one: a socket path is short, and a profile's
// folder may be longer than a socket path may be.
QString SingleInstance::socketPath()
{
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::tempPath();
    const QByteArray key =
        QCryptographicHash::hash(profileFolder().toUtf8(), QCryptographicHash::Sha256).toHex();
    return folder + QStringLiteral("/telora-") + QString::fromLatin1(key.left(24)) +
           QStringLiteral(".socket");
}

std::optional<int> SingleInstance::handOver(QLockFile &lock, int argc, char **argv,
                                            const QString &service)
{
    QCoreApplication application(argc, argv);
    QByteArray line = request;
    if (!service.isNull())
        line += ' ' + service.toUtf8();
    line += '\n';
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < handOverTimeoutMs) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(answerTimeoutMs)) {
            socket.write(line);
            if (socket.waitForBytesWritten(answerTimeoutMs) &&
                readLine(socket, answerTimeoutMs) + '\n' == reply)
                return 0;
        }
        if (lock.tryLock(0) || lock.error() != QLockFile::LockFailedError)
            return std::nullopt;
        QThread::msleep(retryDelayMs);
    }
    qint64 holder = 0;
    lock.getLockInfo(&holder, nullptr, nullptr);
    fprintf(stderr,
            "Telora: Telora runs on this profile already (process %lld) and does not answer.\n",
            static_cast<long long>(holder));
    return 1;
}

SingleInstance::SingleInstance(QObject *parent) : QObject(parent), m_server(new QLocalServer(this))
{
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString path = socketPath();
    // Only the lock's holder gets here: a socket found now is one that a crash left behind.
    QLocalServer::removeServer(path);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::answer);
    // The application object is never deleted: the socket goes when the event loop ends.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, m_server,
            &QLocalServer::close);
    if (!m_server->listen(path))
        qDebug() << "Can't answer later starts at" << path << m_server->errorString();
}

void SingleInstance::answer()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > longestRequest)
                    socket->abort();
                return;
            }
            const QByteArray line = socket->readLine(longestRequest).trimmed();
            QString service;
            if (line.startsWith(request + ' ')) {
                service = QString::fromUtf8(line.mid(request.size() + 1));
                if (!CommandLine::isServiceAddress(service)) {
                    socket->abort();
                    return;
                }
            } else if (line != request) {
                socket->abort();
                return;
            }
            socket->write(reply);
            socket->disconnectFromServer();
            emit raiseRequested(service);
        });
    }
}
