/*
 * Copies the command line and appends "-platform xcb" when neither an argument nor QT_QPA_PLATFORM
 * chooses a platform. A non-X11 choice is kept and only warned about on standard error.
 */
#include "X11PlatformArguments.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

char platformOption[] = "-platform";
char x11Platform[] = "xcb";

// The toolkit takes its platform from "-platform NAME" or "-platform=NAME" (one or two dashes),
// else from QT_QPA_PLATFORM.
const char *chosenPlatform(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const char *argument = argv[i];
        // A leading "--" is cut to one dash, so "--platform=wayland" is read as
        // "-platform=wayland"; argv[0] is never examined.
        if (std::strncmp(argument, "--", 2) == 0)
            ++argument;
        // A trailing "-platform" with no name yields "", which is not X11 and so only draws the
        // warning.
        if (std::strcmp(argument, "-platform") == 0)
            return i + 1 < argc ? argv[i + 1] : "";
        if (std::strncmp(argument, "-platform=", 10) == 0)
            return argument + 10;
    }
    const char *fromEnvironment = std::getenv("QT_QPA_PLATFORM");
    return fromEnvironment && *fromEnvironment ? fromEnvironment : nullptr;
}

bool isX11(const char *platform)
{
    return std::strncmp(platform, "xcb", 3) == 0;
}

} // namespace

X11PlatformArguments::X11PlatformArguments(int argc, char **argv)
{
    m_values.assign(argv, argv + argc);
    const char *chosen = chosenPlatform(argc, argv);
    if (!chosen) {
        m_values.push_back(platformOption);
        m_values.push_back(x11Platform);
        m_addedX11 = true;
    } else if (!isX11(chosen)) {
        std::fprintf(stderr,
                     "Telora: the platform \"%s\" was chosen; the player draws its picture into "
                     "X11 windows, so the picture will be missing (QT_QPA_PLATFORM=xcb shows it, "
                     "also in a Wayland session through XWayland)\n",
                     chosen);
    }
    // The count leaves out the null pointer appended next, which ends the array the way argv is
    // ended.
    m_count = int(m_values.size());
    m_values.push_back(nullptr);
}

} // namespace platform
