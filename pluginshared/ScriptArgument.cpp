/*
 * Converts a script variant to text by its type tag, taking a string's length from UTF8Length
 * rather than from a terminator.
 */
#include "ScriptArgument.h"

QString ScriptArgument::text(const NPVariant &value)
{
    switch (value.type) {
    case NPVariantType_String:
        return QString::fromUtf8(value.value.stringValue.UTF8Characters,
                                 int(value.value.stringValue.UTF8Length));
    case NPVariantType_Int32:
        return QString::number(value.value.intValue);
    case NPVariantType_Double:
        // For example, 1234567.0 gives "1.23457e+06".
        return QString::number(value.value.doubleValue, 'g', 6);
    default:
        return QString();
    }
}
