#pragma once

#include <QFile>
#include <QString>

#include <sys/stat.h>

// A file's or folder's permission bits, -1 when it is missing. Looked at directly, never
// through the client's own path functions, which would tighten what they are asked about.
inline int fileModeOf(const QString &path)
{
    struct stat status;
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    return int(status.st_mode & 07777);
}
