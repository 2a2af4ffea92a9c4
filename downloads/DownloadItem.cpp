#include "DownloadItem.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

namespace {

// A dangling link counts as taken too: opening it would create its target elsewhere.
bool nameIsTaken(const QString &path)
{
    return QFile::exists(path) || QFileInfo(path).isSymLink();
}

} // namespace

DownloadItem::DownloadItem(QNetworkReply *reply) : QObject(nullptr), m_reply(reply)
{
    m_reply->setParent(this);
    const QString directory = downloadDirectory();
    m_file.setFileName(uniqueFileName(directory, m_reply->url()));
#ifdef TELORA_DOWNLOADS_TO_TEMP
    qDebug() << "Downloading: " << m_file.fileName();
#endif
    // NewOnly: never write through a file or link that appeared after the name was chosen.
    if (directory.isEmpty() || !m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        qDebug() << "Can't open file" << m_file.fileName();
        return;
    }
    m_fileOpen = true;
    connectReply();
    // The engine may hand over a reply that has already buffered data or even
    // finished; pick that up once the owner has had a chance to connect.
    QTimer::singleShot(0, this, &DownloadItem::catchUpWithReply);
}

DownloadItem::~DownloadItem() = default;

QString DownloadItem::fileName() const
{
    return m_file.fileName();
}

void DownloadItem::abort()
{
    m_reply->abort();
}

QString DownloadItem::downloadDirectory()
{
#ifdef TELORA_DOWNLOADS_TO_TEMP
    const auto location = QStandardPaths::TempLocation;
#else
    const auto location = QStandardPaths::DesktopLocation;
#endif
    // Empty when the folder cannot be used (the temporary folder reads empty when
    // TMPDIR names nothing); the name must then not fall back to the root folder.
    const QString directory = QStandardPaths::writableLocation(location);
    // Unlike on the desktops this program was first written for, the folder need not exist.
    if (directory.isEmpty() || !QDir().mkpath(directory))
        return QString();
    return directory + QDir::separator();
}

QString DownloadItem::uniqueFileName(const QString &directory, const QUrl &url)
{
    const QFileInfo pathInfo(url.path());
    QString base = pathInfo.completeBaseName();
    const QString suffix = pathInfo.suffix();
    if (base.isEmpty()) {
        base = QStringLiteral("unnamed_download");
        qDebug() << "DownloadManager:: downloading unknown file:" << url;
    }
    QString candidate = directory + base + QLatin1Char('.') + suffix;
    for (int n = 1; nameIsTaken(candidate); ++n)
        candidate =
            directory + base + QLatin1Char('-') + QString::number(n) + QLatin1Char('.') + suffix;
    return candidate;
}

void DownloadItem::connectReply()
{
    connect(m_reply, &QNetworkReply::readyRead, this, &DownloadItem::downloadReadyRead);
    connect(m_reply, &QNetworkReply::errorOccurred, this, &DownloadItem::error);
    connect(m_reply, &QNetworkReply::downloadProgress, this,
            qOverload<qint64, qint64>(&DownloadItem::downloadProgress));
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &DownloadItem::metaDataChanged);
    connect(m_reply, &QNetworkReply::finished, this, &DownloadItem::finished);
}

void DownloadItem::catchUpWithReply()
{
    if (m_finished)
        return;
    if (!m_reply->isFinished()) {
        downloadReadyRead();
        return;
    }
    if (m_reply->error() != QNetworkReply::NoError)
        error(m_reply->error());
    finished();
}

bool DownloadItem::writeAvailableData()
{
    if (!m_file.isOpen() || m_reply->bytesAvailable() <= 0)
        return true;
    const qint64 written = m_file.write(m_reply->readAll());
    if (written == -1)
        return false;
    m_bytesWritten += written;
    return true;
}

void DownloadItem::downloadReadyRead()
{
    if (writeAvailableData())
        return;
    m_reply->abort();
    emit downloadFail(*this);
}

void DownloadItem::error(QNetworkReply::NetworkError)
{
    qDebug() << "DownloadItem::error" << m_reply->errorString() << m_reply->url();
    emit downloadFail(*this);
}

void DownloadItem::downloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    emit downloadProgress(*this, bytesReceived, bytesTotal);
}

void DownloadItem::metaDataChanged() {}

void DownloadItem::finished()
{
    if (m_finished)
        return;
    m_finished = true;
    // Whatever arrived after the last ready-read still belongs in the file.
    if (!writeAvailableData()) {
        emit downloadFail(*this);
    } else if (endedShort()) {
        qDebug() << "DownloadItem::error"
                 << "connection closed before the whole body arrived" << m_reply->url();
        emit downloadFail(*this);
    }
    m_file.flush();
    m_file.close();
    emit downloadComplete(*this);
}

// A server that closes the connection early can leave a reply that ends without an
// error; a body shorter than the announced length is a failed download all the same.
bool DownloadItem::endedShort() const
{
    if (m_reply->error() != QNetworkReply::NoError)
        return false;
    const QVariant announced = m_reply->header(QNetworkRequest::ContentLengthHeader);
    const QByteArray encoding = m_reply->rawHeader("Content-Encoding");
    // A compressed body is announced in its compressed size.
    if (!announced.isValid() || !(encoding.isEmpty() || encoding == "identity"))
        return false;
    return m_bytesWritten < announced.toLongLong();
}
