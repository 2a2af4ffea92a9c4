#pragma once

#include <QString>

#include <memory>

class QDBusPendingCall;

namespace platform {

// Asks the desktop's idle service (org.freedesktop.ScreenSaver on the session bus, as
// GNOME, KDE, Xfce and Cinnamon provide it) not to blank the screen for as long as this
// object lives. Without a session bus or that service nothing happens. The request goes
// out without waiting; the release waits briefly for its answer, so that the service
// hears it even when the program ends right after.
class DesktopIdleInhibition
{
public:
    DesktopIdleInhibition(const QString &application, const QString &reason);
    ~DesktopIdleInhibition();

    DesktopIdleInhibition(const DesktopIdleInhibition &) = delete;
    DesktopIdleInhibition &operator=(const DesktopIdleInhibition &) = delete;

private:
    std::unique_ptr<QDBusPendingCall> inhibit;
};

} // namespace platform
