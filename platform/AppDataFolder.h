#pragma once

#include <QDir>
#include <QString>

namespace platform {

// The per-user folder for application data that is local to this machine
// (the XDG data home). Empty when it cannot be determined.
QString localAppDataFolder();

// The client's own data folder inside it ("Telora"), created when missing.
QDir clientDataDirectory();

} // namespace platform
