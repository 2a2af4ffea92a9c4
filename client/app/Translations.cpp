/*
 * Installs, for the system locale, the toolkit's catalogue from its translations path and the
 * client's catalogue from the resources, each only when it loads; the destructor removes both
 * again.
 */
#include "Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>

Translations::Translations()
{
    const QString locale = QLocale::system().name();
    if (toolkit.load(QStringLiteral("qt_") + locale,
                     QLibraryInfo::location(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&toolkit);
    // The loader falls back from "de_CH" to "player_de" by itself.
    if (client.load(QStringLiteral(":/i18n/player_") + locale))
        QCoreApplication::installTranslator(&client);
}

Translations::~Translations()
{
    QCoreApplication::removeTranslator(&client);
    QCoreApplication::removeTranslator(&toolkit);
}
