#pragma once

#include "TestIsolation.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

// The plug-in finds libplayer.so beside itself; tests put the player double first on the
// loader's path instead. The loader reads LD_LIBRARY_PATH only at process start, so the test
// process starts itself again once with the double's directory in front.
inline void restartWithPlayerDouble(char **argv)
{
    const char *current = std::getenv("LD_LIBRARY_PATH");
    const std::string directory = PLAYERDOUBLE_DIR;
    if (current && std::strncmp(current, directory.c_str(), directory.size()) == 0)
        return;
    std::string value = directory;
    if (current && *current)
        value += ":" + std::string(current);
    setenv("LD_LIBRARY_PATH", value.c_str(), 1);
    execv("/proc/self/exe", argv);
    std::perror("cannot restart the test with the player double");
    std::exit(1);
}

#define TELORA_PLUGIN_TEST_MAIN(TestObject)                                                        \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        restartWithPlayerDouble(argv);                                                             \
        TestIsolation isolation;                                                                   \
        QApplication app(argc, argv);                                                              \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                   \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
