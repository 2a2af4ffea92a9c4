#include "SearchPath.h"

#include <cstdlib>

namespace platform {

void appendToSearchPath(const QByteArray &directory)
{
    const QByteArray current = qgetenv("PATH");
    // An empty PATH entry would mean the current directory, so an unset or empty
    // PATH becomes the directory alone.
    const QByteArray updated =
        current.isEmpty() ? directory : current + searchPathSeparator + directory;
    setenv("PATH", updated.constData(), 1);
}

} // namespace platform
