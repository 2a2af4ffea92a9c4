#pragma once

// The plug-in's trace: printf-style lines, silent unless the environment variable
// TELORA_PLUGIN_TRACE is set, then written to standard error.
void pluginTrace(const char *format, ...) __attribute__((format(printf, 1, 2)));
