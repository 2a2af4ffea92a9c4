#pragma once

#include <QByteArray>

namespace platform {

// The separator between entries of the process search path.
constexpr char searchPathSeparator = ':';

// Appends `directory` as the last entry of the process's PATH. When PATH is unset
// the directory becomes the whole search path.
void appendToSearchPath(const QByteArray &directory);

} // namespace platform
