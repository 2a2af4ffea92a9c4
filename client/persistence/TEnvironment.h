#pragma once

#include <QMap>
#include <QObject>
#include <QString>

#include <optional>

// The process environment as it was when first asked, by variable name.
class TEnvironment : public QObject
{
public:
    static TEnvironment *instance();

    // The variable's value, or a null string when it is not set. Names are case-sensitive.
    QString value(const QString &name);
    void load();

private:
    TEnvironment() = default;

    std::optional<QMap<QString, QString>> variables;
};
