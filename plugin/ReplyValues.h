#pragma once

#include <QJsonValue>
#include <QString>

// How the session client reads members of a reply: the text and the unsigned 32-bit integer
// a script would make of a value (String(value), value >>> 0).
namespace ReplyValues {

// A missing member gives "undefined", null "null", numbers their shortest form ("42", "2.5").
QString toText(const QJsonValue &value);
// Truncated toward zero and taken modulo 2^32; NaN and infinities give 0.
quint32 toUint32(double value);

} // namespace ReplyValues
