#include "NpVariantCodec.h"

#include "BrowserFunctions.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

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

QString numberText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-Infinity") : QStringLiteral("Infinity");
    return QString::number(value, 'g', 17);
}

bool toVariant(const QJsonValue &pair, NPVariant *variant)
{
    const QJsonArray fields = pair.toArray();
    const QString type = fields.at(0).toString();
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

QString compact(const QJsonArray &array)
{
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

} // namespace

namespace NpVariantCodec {

bool decodeArguments(const QByteArray &json, QVector<NPVariant> *arguments)
{
    arguments->clear();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return false;
    for (const QJsonValue &pair : document.array()) {
        NPVariant variant;
        if (!toVariant(pair, &variant)) {
            release(*arguments);
            return false;
        }
        arguments->append(variant);
    }
    return true;
}

bool decodeValue(const QByteArray &json, NPVariant *value)
{
    // Scalars are not JSON documents of their own; wrap the pair in a list.
    QVector<NPVariant> list;
    if (!decodeArguments("[" + json + "]", &list) || list.size() != 1) {
        release(list);
        return false;
    }
    *value = list.first();
    return true;
}

void release(QVector<NPVariant> &arguments)
{
    for (NPVariant &argument : arguments)
        BrowserFunctions::releaseVariantValue(&argument);
    arguments.clear();
}

QString encodeResult(const NPVariant &value)
{
    switch (value.type) {
    case NPVariantType_Null:
        return compact({QStringLiteral("n")});
    case NPVariantType_Bool:
        return compact({QStringLiteral("b"), value.value.boolValue});
    case NPVariantType_Int32:
        return compact({QStringLiteral("d"), QString::number(value.value.intValue)});
    case NPVariantType_Double:
        return compact({QStringLiteral("d"), numberText(value.value.doubleValue)});
    case NPVariantType_String: {
        const NPString &string = value.value.stringValue;
        const QString text = string.UTF8Characters
                                 ? QString::fromUtf8(string.UTF8Characters, int(string.UTF8Length))
                                 : QString();
        return compact({QStringLiteral("s"), text});
    }
    case NPVariantType_Object: // objects of the plug-in do not reach pages here
    case NPVariantType_Void:
        break;
    }
    return compact({QStringLiteral("u")});
}

QString encodeError(const QString &message)
{
    return compact({QStringLiteral("e"), message});
}

QString scriptHelpers()
{
    return QStringLiteral("var stringify = JSON.stringify, parse = JSON.parse;"
                          "function enc(a) {"
                          "  if (a === null) return ['n'];"
                          "  if (a === undefined) return ['u'];"
                          "  switch (typeof a) {"
                          "  case 'boolean': return ['b', a];"
                          "  case 'number': return ['d', String(a)];"
                          "  case 'string': return ['s', a];"
                          "  }"
                          "  return ['o'];"
                          "}"
                          "function dec(text) {"
                          "  var r = parse(text);"
                          "  switch (r[0]) {"
                          "  case 'n': return null;"
                          "  case 'b': case 's': return r[1];"
                          "  case 'd': return Number(r[1]);"
                          "  case 'e': throw new Error(r[1]);"
                          "  }"
                          "  return undefined;"
                          "}");
}

} // namespace NpVariantCodec
