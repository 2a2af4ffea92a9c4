#pragma once

#include <QString>

// The built-in page shown when the service cannot be reached, in the system's language.
class ErrorPage
{
public:
    // The resource for a locale name such as "de_CH": the exact name, then its
    // language, then English.
    static QString resourceFor(const QString &localeName);
    // The page's text for the system locale.
    static QString html();
};
