#pragma once

#include <QTranslator>

// The toolkit's catalogue and the client's own for the system locale, installed for as
// long as this object lives. A missing catalogue leaves the texts in English.
class Translations
{
public:
    Translations();
    ~Translations();

    Translations(const Translations &) = delete;
    Translations &operator=(const Translations &) = delete;

private:
    QTranslator toolkit;
    QTranslator client;
};
