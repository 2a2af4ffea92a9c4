#include "AppDataFolder.h"

#include "PrivateFile.h"
#include "UserRegistry.h"

#include <QStandardPaths>

namespace platform {

QString localAppDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QDir clientDataDirectory()
{
    const QString path = localAppDataFolder() + QDir::separator() + QStringLiteral("Telora");
    makePrivateFolder(path);
    return QDir(path);
}

void makeClientFoldersPrivate()
{
    clientDataDirectory();
    // The location the web cache asks for; the cache itself makes only what lies inside.
    makePrivateFolder(QStandardPaths::writableLocation(QStandardPaths::CacheLocation));
    RegistryKey::makeHivePrivate();
}

} // namespace platform
