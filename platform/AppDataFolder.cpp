#include "AppDataFolder.h"

#include <QStandardPaths>

namespace platform {

QString localAppDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QDir clientDataDirectory()
{
    QDir directory(localAppDataFolder() + QDir::separator() + QStringLiteral("Telora"));
    if (!directory.exists())
        directory.mkpath(QStringLiteral("."));
    return directory;
}

} // namespace platform
