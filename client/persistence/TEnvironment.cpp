#include "TEnvironment.h"

#include <QProcess>

TEnvironment *TEnvironment::instance()
{
    static TEnvironment *environment = new TEnvironment;
    return environment;
}

QString TEnvironment::value(const QString &name)
{
    if (!variables)
        load();
    return variables->value(name);
}

void TEnvironment::load()
{
    variables.emplace();
    const QStringList entries = QProcess::systemEnvironment();
    for (const QString &entry : entries) {
        // The name ends at the first "="; the value keeps any "=" of its own. An entry
        // without "=" stands for an empty value.
        const int separator = entry.indexOf(QLatin1Char('='));
        if (separator < 0)
            variables->insert(entry, QStringLiteral(""));
        else
            variables->insert(entry.left(separator), entry.mid(separator + 1));
    }
}
