#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// Files that hold the user's logins and habits (cookies, settings, the web cache) are for the
// user alone: their folders are 0700 and the files themselves 0600, whatever the umask.

// Makes path a folder only its owner may enter: missing folders on the way are created with
// mode 0700, and an existing one that its group or others may use loses those permissions.
// A link is followed to the folder it names. False when it is not a folder or cannot be made
// private.
bool makePrivateFolder(const QString &path);

// Like makePrivateFolder, but only for a folder that is already there; true when there is
// none.
bool tightenFolderIfPresent(const QString &path);

// Takes the group's and others' permissions from an existing file (followed through links).
// True when there is no file or it is private now.
bool tightenFileIfPresent(const QString &path);

// Creates path as an empty file of mode 0600 when nothing is there, so that whoever writes it
// later keeps that mode; an existing file is tightened instead. True when the file is private.
bool ensurePrivateFile(const QString &path);

// Replaces the file at path with data in one step: the bytes go to a new file beside it that
// is 0600 from the moment it exists, are synced and then renamed over the old one, so that
// readers see the old file or the new one, never a part, and nobody else can read either. A
// link is followed to the file it names. False, with the reason in *error, when any step fails;
// the previous file then stays as it was and no temporary file is left.
bool replaceFilePrivately(const QString &path, const QByteArray &data, QString *error = nullptr);

} // namespace platform
