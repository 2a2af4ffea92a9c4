#include "PrivateFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr mode_t ownerOnly = S_IRWXU;
constexpr mode_t groupAndOthers = S_IRWXG | S_IRWXO;

// Opened and changed through one descriptor, so that what is checked is what is changed.
bool tightenOpened(int fd, bool wantFolder)
{
    struct stat status;
    if (::fstat(fd, &status) != 0)
        return false;
    if (wantFolder ? !S_ISDIR(status.st_mode) : !S_ISREG(status.st_mode))
        return false;
    if ((status.st_mode & groupAndOthers) == 0)
        return true;
    return ::fchmod(fd, status.st_mode & ownerOnly) == 0;
}

bool tighten(const QByteArray &path, bool wantFolder)
{
    // Non-blocking, so that a FIFO in a file's place cannot make the open wait.
    const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | (wantFolder ? O_DIRECTORY : O_NONBLOCK);
    const int fd = ::open(path.constData(), flags);
    if (fd < 0)
        return false;
    const bool tightened = tightenOpened(fd, wantFolder);
    ::close(fd);
    return tightened;
}

bool createFolders(const QByteArray &path)
{
    if (::mkdir(path.constData(), ownerOnly) == 0)
        return true;
    if (errno == EEXIST)
        return true;
    if (errno != ENOENT)
        return false;
    const int slash = path.lastIndexOf('/');
    if (slash <= 0 || !createFolders(path.left(slash)))
        return false;
    return ::mkdir(path.constData(), ownerOnly) == 0 || errno == EEXIST;
}

bool isMissing(const QByteArray &path)
{
    struct stat status;
    return ::stat(path.constData(), &status) != 0 && errno == ENOENT;
}

bool writeAll(int fd, const QByteArray &data)
{
    const char *next = data.constData();
    qint64 left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, next, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written == 0)
            errno = ENOSPC;
        if (written <= 0)
            return false;
        next += written;
        left -= written;
    }
    return true;
}

// The file a chain of links ends at, or path itself; a save replaces that file, as a
// user who linked the file elsewhere expects.
QString linkTarget(const QString &path)
{
    QFileInfo info(path);
    for (int depth = 0; depth < 40 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.isSymLink() ? path : info.filePath();
}

} // namespace

bool makePrivateFolder(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QByteArray folder = QFile::encodeName(QDir::cleanPath(QDir(path).absolutePath()));
    return createFolders(folder) && tighten(folder, true);
}

bool tightenFolderIfPresent(const QString &path)
{
    const QByteArray folder = QFile::encodeName(path);
    return isMissing(folder) || tighten(folder, true);
}

bool tightenFileIfPresent(const QString &path)
{
    const QByteArray file = QFile::encodeName(path);
    return isMissing(file) || tighten(file, false);
}

bool ensurePrivateFile(const QString &path)
{
    const QByteArray file = QFile::encodeName(path);
    const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                          S_IRUSR | S_IWUSR);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    return errno == EEXIST && tighten(file, false);
}

bool replaceFilePrivately(const QString &path, const QByteArray &data, QString *error)
{
    const QByteArray target = QFile::encodeName(linkTarget(path));
    QByteArray temporary = target + ".XXXXXX";
    // mkostemp creates the file with mode 0600 (less by the umask) before anything is in it.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // A file from a very restrictive umask would not even be the owner's to read back.
    bool done = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && writeAll(fd, data) && ::fsync(fd) == 0;
    int failure = done ? 0 : errno;
    if (::close(fd) != 0 && done) {
        done = false;
        failure = errno;
    }
    if (done && ::rename(temporary.constData(), target.constData()) != 0) {
        done = false;
        failure = errno;
    }
    if (!done) {
        ::unlink(temporary.constData());
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(failure));
    }
    return done;
}

} // namespace platform
