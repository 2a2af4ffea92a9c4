#pragma once

#include <QDir>
#include <QString>

namespace platform {

// The per-user folder for application data that is local to this machine
// (the XDG data home). Empty when it cannot be determined.
QString localAppDataFolder();

// The client's own data folder inside it ("Telora"). It holds the login cookies, so it is
// private to the user: created with mode 0700, and tightened to that when found open to others.
QDir clientDataDirectory();

// Makes the folders the client writes for the user private before anything goes into them:
// the data folder and the web cache's folder are created 0700, and the registry stand-in's
// folder is tightened when it is there. Run once at start, after the application is named.
void makeClientFoldersPrivate();

} // namespace platform
