#include "CommandLine.h"
#include "SingleInstance.h"
#include "TApplication.h"
#include "Translations.h"
#include "X11PlatformArguments.h"

#include <QLockFile>

int main(int argc, char **argv)
{
    // Read before anything connects to a display. The application object keeps its arguments
    // for as long as the process runs: the toolkit's options, with its X11 platform.
    static CommandLine commandLine(argc, argv);
    if (const std::optional<int> exitCode = commandLine.answer())
        return *exitCode;
    // One program writes a profile: a later start hands its service over and ends. A lock that
    // cannot be written at all (a full disk) holds nobody back.
    static QLockFile profileLock(SingleInstance::lockPath());
    profileLock.setStaleLockTime(0); // held for as long as the program runs
    if (!profileLock.tryLock(0) && profileLock.error() == QLockFile::LockFailedError) {
        if (const std::optional<int> exitCode =
                SingleInstance::handOver(profileLock, commandLine.toolkitArgc(),
                                         commandLine.toolkitArgv(), commandLine.service()))
            return *exitCode;
    }
    // Read by the service lookup exactly as if the environment had given it.
    if (!commandLine.service().isNull())
        qputenv("WATCH_SERVER", commandLine.service().toUtf8());
    static platform::X11PlatformArguments arguments(commandLine.toolkitArgc(),
                                                    commandLine.toolkitArgv());
    // The application object lives until the process ends.
    auto *application = new TApplication(arguments.count(), arguments.values());
    Translations translations;
    return application->exec();
}
