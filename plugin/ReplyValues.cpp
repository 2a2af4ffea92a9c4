/*
 * Turns JSON reply values into script-style text and unsigned 32-bit integers. toText hands
 * numbers to numberText and calls itself for each array item.
 */
#include "ReplyValues.h"

#include <QJsonArray>
#include <QLocale>
#include <QStringList>

#include <cmath>

namespace ReplyValues {

namespace {

QString numberText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    // Integral values below 1e21 are written without exponent or decimals, so 1e20 gives
    // 100000000000000000000. Other values take the shortest form, such as 2.5.
    if (value == std::trunc(value) && std::fabs(value) < 1e21)
        return QString::number(value, 'f', 0);
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

} // namespace

QString toText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Undefined:
        return QStringLiteral("undefined");
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        return numberText(value.toDouble());
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array: {
        QStringList items;
        for (const QJsonValue &item : value.toArray())
            items.append(item.isNull() || item.isUndefined() ? QString() : toText(item));
        return items.join(QLatin1Char(','));
    }
    case QJsonValue::Object:
        return QStringLiteral("[object Object]");
    }
    return QString();
}

quint32 toUint32(double value)
{
    if (!std::isfinite(value))
        return 0;
    const double truncated = std::trunc(value);
    double modulo = std::fmod(truncated, 4294967296.0);
    // fmod keeps the sign of its input, so negative results are shifted up: -1 gives 4294967295,
    // and 4294967297.5 gives 1.
    if (modulo < 0)
        modulo += 4294967296.0;
    return quint32(modulo);
}

} // namespace ReplyValues
