#include "CommandLine.h"
#include "TApplication.h"
#include "Translations.h"

int main(int argc, char **argv)
{
    // Read before anything connects to a display; the application object keeps its arguments
    // for as long as the process runs.
    static CommandLine commandLine(argc, argv);
    if (const std::optional<int> exitCode = commandLine.answer())
        return *exitCode;
    // Read by the service lookup exactly as if the environment had given it.
    if (!commandLine.service().isNull())
        qputenv("WATCH_SERVER", commandLine.service().toUtf8());
    // The application object lives until the process ends.
    auto *application = new TApplication(commandLine.toolkitArgc(), commandLine.toolkitArgv());
    Translations translations;
    return application->exec();
}
