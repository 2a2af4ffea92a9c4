#include "CommandLine.h"
#include "TApplication.h"
#include "Translations.h"
#include "X11PlatformArguments.h"

int main(int argc, char **argv)
{
    // Read before anything connects to a display. The application object keeps its arguments
    // for as long as the process runs: the toolkit's options, with its X11 platform.
    static CommandLine commandLine(argc, argv);
    if (const std::optional<int> exitCode = commandLine.answer())
        return *exitCode;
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
