#pragma once

#include <vector>

namespace platform {

// The command line for the application object, with the toolkit's X11 platform asked for:
// the player plug-in draws into native X windows, which a Wayland session has only through
// XWayland. A platform the user chose (QT_QPA_PLATFORM, -platform) stays, and a choice
// other than X11 is answered on standard error with what it costs.
//
// The toolkit keeps the count and the array for the life of the application object, so this
// object must outlive it.
class X11PlatformArguments
{
public:
    X11PlatformArguments(int argc, char **argv);

    int &count() { return m_count; }
    char **values() { return m_values.data(); }
    // Whether the X11 platform was added (no platform was chosen).
    bool addedX11() const { return m_addedX11; }

private:
    std::vector<char *> m_values;
    int m_count = 0;
    bool m_addedX11 = false;
};

} // namespace platform
