/*
 * Writes each formatted trace line to standard error, only when the environment variable is set.
 */
#include "PluginTrace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

void pluginTrace(const char *format, ...)
{
    // Read on the first call only.
    static const bool enabled = std::getenv("TELORA_PLUGIN_TRACE") != nullptr;
    if (!enabled)
        return;
    char line[1024];
    va_list arguments;
    va_start(arguments, format);
    // Longer lines are cut at 1023 characters.
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    std::fprintf(stderr, "%s\n", line);
}
