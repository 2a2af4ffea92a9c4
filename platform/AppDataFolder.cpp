#include "AppDataFolder.h"

#include <QStandardPaths>

namespace platform {

QString localAppDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

} // namespace platform
