/*
 * Turns the JSON [type, value] pair written by the page-side enc() helper back into an NPVariant,
 * and supplies that helper's script text. decodeValue() parses the pair and toVariant() maps each
 * type tag.
 */
#include "NpVariantCodec.h"

#include "BrowserFunctions.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <limits>

namespace {

double numberFromText(const QString &text, bool *ok)
{
    if (text == QLatin1String("NaN")) {
        *ok = true;
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (text == QLatin1String("Infinity") || text == QLatin1String("-Infinity")) {
        *ok = true;
        const double infinity = std::numeric_limits<double>::infinity();
        return text.startsWith(QLatin1Char('-')) ? -infinity : infinity;
    }
    return text.toDouble(ok);
}

bool toVariant(const QJsonValue &pair, NPVariant *variant)
{
    const QJsonArray fields = pair.toArray();
    const QString type = fields.at(0).toString();
    // Reset first, so a pair that fails, or that is undefined or an object, leaves a void variant.
    variant->type = NPVariantType_Void;
    variant->value.objectValue = nullptr;
    if (type == QLatin1String("u") || type == QLatin1String("o"))
        return true;
    if (type == QLatin1String("n")) {
        variant->type = NPVariantType_Null;
        return true;
    }
    if (type == QLatin1String("b") && fields.at(1).isBool()) {
        variant->type = NPVariantType_Bool;
        variant->value.boolValue = fields.at(1).toBool();
        return true;
    }
    if (type == QLatin1String("d") && fields.at(1).isString()) {
        bool ok = false;
        const double number = numberFromText(fields.at(1).toString(), &ok);
        if (!ok)
            return false;
        variant->type = NPVariantType_Double;
        variant->value.doubleValue = number;
        return true;
    }
    if (type == QLatin1String("s") && fields.at(1).isString()) {
        *variant = BrowserFunctions::stringVariant(fields.at(1).toString().toUtf8());
        return true;
    }
    return false;
}

} // namespace

namespace NpVariantCodec {

bool decodeValue(const QByteArray &json, NPVariant *value)
{
    // Scalars are not JSON documents of their own; the pair is read as the one item of a list.
    QJsonParseError error;
    // For ["d","NaN"] the parsed text is [["d","NaN"]], an array of one item. Text such as
    // ["b",true],["n"] gives two items and is refused.
    const QJsonDocument document = QJsonDocument::fromJson("[" + json + "]", &error);
    if (error.error != QJsonParseError::NoError || !document.isArray() ||
        document.array().size() != 1)
        return false;
    return toVariant(document.array().first(), value);
}

QString scriptHelpers()
{
    // JSON.stringify writes NaN and the infinities as null, so numbers travel as their String()
    // text. Functions, objects and symbols all become ['o'].
    return QStringLiteral("var stringify = JSON.stringify;"
                          "function enc(a) {"
                          "  if (a === null) return ['n'];"
                          "  if (a === undefined) return ['u'];"
                          "  switch (typeof a) {"
                          "  case 'boolean': return ['b', a];"
                          "  case 'number': return ['d', String(a)];"
                          "  case 'string': return ['s', a];"
                          "  }"
                          "  return ['o'];"
                          "}");
}

} // namespace NpVariantCodec
