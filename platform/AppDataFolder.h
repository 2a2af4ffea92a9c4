#pragma once

#include <QString>

namespace platform {

// The per-user folder for application data that is local to this machine
// (the XDG data home). Empty when it cannot be determined.
QString localAppDataFolder();

} // namespace platform
