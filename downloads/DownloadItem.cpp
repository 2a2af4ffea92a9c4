#include "DownloadItem.h"

#include <QDebug>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

namespace {

const char unnamedDownload[] = "unnamed_download";

// A dangling link counts as taken too: opening it would create its target elsewhere.
bool nameIsTaken(const QString &path)
{
    return QFile::exists(path) || QFileInfo(path).isSymLink();
}

// The last element of url's path, decoded, with every character that cannot (NUL) or
// should not (control characters, a backslash) be part of a file name replaced.
QString lastPathElement(const QUrl &url)
{
    QString name = url.path(QUrl::FullyDecoded).section(QLatin1Char('/'), -1);
    for (QChar &c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QLatin1Char('\\'))
            c = QLatin1Char('_');
    }
    return name;
}

// Dots alone ("." or "..") would name the folder itself or its parent.
bool isUsableBaseName(const QString &base)
{
    for (QChar c : base) {
        if (c != QLatin1Char('.') && !c.isSpace())
            return true;
    }
    return false;
}

QString withTrailingSeparator(const QString &directory)
{
    if (directory.isEmpty() || directory.endsWith(QLatin1Char('/')))
        return directory;
    return directory + QLatin1Char('/');
}

} // namespace

DownloadItem::DownloadItem(QNetworkReply *reply, const QString &directory, Options options)
    : QObject(nullptr), m_reply(reply)
{
    m_reply->setParent(this);
    const QUrl requested = m_reply->request().url();
    if (!isNetworkSource(m_reply->url()) ||
        (requested != m_reply->url() && !isNetworkSource(requested)))
        return;
    m_file.setFileName(uniqueFileName(directory, m_reply->url()));
    if (options.testFlag(AnnounceFileName))
        qDebug() << "Downloading: " << m_file.fileName();
    if (!opensFile(directory)) {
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

bool DownloadItem::isNetworkSource(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return true;
    qDebug() << "Refused download that does not come from the network:" << url;
    return false;
}

QString DownloadItem::uniqueFileName(const QString &directory, const QUrl &url)
{
    const QString folder = withTrailingSeparator(directory);
    const QFileInfo nameInfo(lastPathElement(url));
    QString base = nameInfo.completeBaseName();
    const QString suffix = nameInfo.suffix();
    if (!isUsableBaseName(base)) {
        base = QLatin1String(unnamedDownload);
        qDebug() << "DownloadManager:: downloading unknown file:" << url;
    }
    QString candidate = folder + base + QLatin1Char('.') + suffix;
    for (int n = 1; nameIsTaken(candidate); ++n)
        candidate =
            folder + base + QLatin1Char('-') + QString::number(n) + QLatin1Char('.') + suffix;
    return candidate;
}

// An empty directory must not fall back to the current or the root folder.
bool DownloadItem::opensFile(const QString &directory)
{
    // NewOnly: never write through a file or link that appeared after the name was chosen.
    return !directory.isEmpty() && m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
}

void DownloadItem::connectReply()
{
    connect(m_reply, &QNetworkReply::readyRead, this, &DownloadItem::replyReadyRead);
    connect(m_reply, &QNetworkReply::errorOccurred, this, &DownloadItem::replyError);
    connect(m_reply, &QNetworkReply::downloadProgress, this, &DownloadItem::replyProgress);
    connect(m_reply, &QNetworkReply::finished, this, &DownloadItem::replyFinished);
}

void DownloadItem::catchUpWithReply()
{
    if (m_finished)
        return;
    if (!m_reply->isFinished()) {
        replyReadyRead();
        return;
    }
    if (m_reply->error() != QNetworkReply::NoError)
        replyError(m_reply->error());
    finish();
}

bool DownloadItem::writeAvailableData()
{
    if (!m_file.isOpen() || m_reply->bytesAvailable() <= 0)
        return true;
    const QByteArray data = m_reply->readAll();
    const qint64 written = m_file.write(data);
    if (written != data.size())
        return false;
    m_bytesWritten += written;
    return true;
}

void DownloadItem::replyReadyRead()
{
    if (m_finished || !m_errorString.isEmpty() || writeAvailableData())
        return;
    fail(tr("The file could not be written: %1").arg(m_file.errorString()));
    // Aborting finishes the reply, and whoever hears of that may delete the item.
    QPointer<DownloadItem> guard(this);
    m_reply->abort();
    if (guard)
        finish();
}

void DownloadItem::replyError(QNetworkReply::NetworkError)
{
    qDebug() << "DownloadItem::error" << m_reply->errorString() << m_reply->url();
}

void DownloadItem::replyProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    emit downloadProgress(*this, bytesReceived, bytesTotal);
}

void DownloadItem::replyFinished()
{
    finish();
}

void DownloadItem::fail(const QString &reason)
{
    if (m_errorString.isEmpty())
        m_errorString = reason;
}

// Why the reply itself did not deliver the whole file; empty when it did.
QString DownloadItem::replyFailure() const
{
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 400) {
        const QString phrase =
            m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        return tr("The server answered %1 %2.").arg(status).arg(phrase).trimmed();
    }
    const QString cutShort = tr("The connection closed before the whole file arrived.");
    switch (m_reply->error()) {
    case QNetworkReply::NoError:
        break;
    case QNetworkReply::OperationCanceledError:
        return tr("The download was canceled.");
    case QNetworkReply::RemoteHostClosedError:
        return cutShort;
    default:
        return m_reply->errorString();
    }
    if (endedShort()) {
        qDebug() << "DownloadItem::error"
                 << "connection closed before the whole body arrived" << m_reply->url();
        return cutShort;
    }
    return QString();
}

// A server that closes the connection early can leave a reply that ends without an
// error; a body shorter than the announced length is a failed download all the same.
bool DownloadItem::endedShort() const
{
    const QVariant announced = m_reply->header(QNetworkRequest::ContentLengthHeader);
    const QByteArray encoding = m_reply->rawHeader("Content-Encoding");
    // A compressed body is announced in its compressed size.
    if (!announced.isValid() || !(encoding.isEmpty() || encoding == "identity"))
        return false;
    return m_bytesWritten < announced.toLongLong();
}

void DownloadItem::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    // Whatever arrived after the last ready-read still belongs in the file.
    if (m_errorString.isEmpty() && !writeAvailableData())
        fail(tr("The file could not be written: %1").arg(m_file.errorString()));
    if (m_errorString.isEmpty())
        fail(replyFailure());
    // Data the file still buffers may not fit on the disk either.
    if (m_errorString.isEmpty() && !m_file.flush())
        fail(tr("The file could not be written: %1").arg(m_file.errorString()));
    m_file.close();
    const bool ok = m_errorString.isEmpty();
    // A partial file must not pass for the download.
    if (!ok)
        m_file.remove();
    emit finished(ok);
}
