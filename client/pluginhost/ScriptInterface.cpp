/*
 * Turns a page's slot call into a plug-in call through callFromScript, and marks a call that
 * returns no value with the Unanswered type so the widget can report it as not handled. It also
 * converts values between the engine's variants and NPAPI variants in both directions.
 */
#include "ScriptInterface.h"

#include "BrowserFunctions.h"

bool ScriptInterface::isUnanswered(const QVariant &result)
{
    return result.userType() == qMetaTypeId<Unanswered>();
}

// Nothing of this object is used once the plug-in has answered: the page may have removed the
// element meanwhile.
QVariant ScriptInterface::answer(const QByteArray &name, const QVariantList &arguments)
{
    const std::optional<QVariant> result = callFromScript(name, arguments);
    // An empty optional becomes an Unanswered variant, which isUnanswered later recognizes by its
    // registered meta-type id.
    return result ? *result : QVariant::fromValue(Unanswered());
}

NPVariant ScriptInterface::toNPVariant(const QVariant &value)
{
    NPVariant variant;
    variant.type = NPVariantType_Void;
    // Starts as void with a null pointer, so any type the switch does not list stays a void
    // variant.
    variant.value.objectValue = nullptr;
    switch (value.userType()) {
    case QMetaType::Bool:
        variant.type = NPVariantType_Bool;
        variant.value.boolValue = value.toBool();
        break;
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        // Every numeric type travels as a double: an int 3 becomes 3.0, and a 64-bit value above
        // 2^53 loses precision.
        variant.type = NPVariantType_Double;
        variant.value.doubleValue = value.toDouble();
        break;
    case QMetaType::QString:
        variant = BrowserFunctions::stringVariant(value.toString().toUtf8());
        break;
    default: // undefined, null, objects, arrays
        break;
    }
    return variant;
}

QVariant ScriptInterface::toVariant(const NPVariant &value)
{
    switch (value.type) {
    case NPVariantType_Bool:
        return QVariant(bool(value.value.boolValue));
    case NPVariantType_Int32:
        // Int32 results come back as doubles too, so the page sees every plug-in number as a
        // double.
        return QVariant(double(value.value.intValue));
    case NPVariantType_Double:
        return QVariant(value.value.doubleValue);
    case NPVariantType_String:
        return QVariant(QString::fromUtf8(value.value.stringValue.UTF8Characters,
                                          int(value.value.stringValue.UTF8Length)));
    default: // null
        return QVariant();
    }
}
