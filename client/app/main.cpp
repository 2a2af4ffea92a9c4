#include "TApplication.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

int main(int argc, char **argv)
{
    auto *application = new TApplication(argc, argv);

    QTranslator qtTranslator;
    if (qtTranslator.load(QStringLiteral("qt_") + QLocale::system().name(),
                          QLibraryInfo::location(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtTranslator);

    QTranslator playerTranslator;
    if (playerTranslator.load(QStringLiteral(":/i18n/player_") + QLocale::system().name()))
        QCoreApplication::installTranslator(&playerTranslator);

    // The application object lives until the process ends.
    return application->exec();
}
