#include "CommandLine.h"
#include "TApplication.h"
#include "Translations.h"

int main(int argc, char **argv)
{
    if (CommandLine::asksForInformation(argc, argv))
        return CommandLine::showInformation(argc, argv);
    // The application object lives until the process ends.
    auto *application = new TApplication(argc, argv);
    if (const std::optional<int> exitCode = CommandLine().apply(application->arguments()))
        return *exitCode;
    Translations translations;
    return application->exec();
}
