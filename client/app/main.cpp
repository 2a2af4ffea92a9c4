#include "TApplication.h"
#include "Translations.h"

int main(int argc, char **argv)
{
    // The application object lives until the process ends.
    auto *application = new TApplication(argc, argv);
    Translations translations;
    return application->exec();
}
