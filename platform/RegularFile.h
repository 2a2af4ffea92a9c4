#pragma once

#include <QFile>
#include <QString>

namespace platform {

// Opens path read-only into file only when it names a regular file (after following
// links). What was opened is checked, not only what the name showed a moment before,
// and opening never waits: a FIFO with no writer, a device or a folder is refused at
// once. False when the file is not regular or cannot be opened.
bool openRegularFileForReading(QFile &file, const QString &path);

} // namespace platform
