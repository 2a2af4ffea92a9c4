#pragma once

#include "npapi/NpApi.h"

#include <QByteArray>
#include <QString>
#include <QVector>

// JavaScript values as the page's forwarding script writes them: a JSON array of
// [type, value] pairs, the type one of "u" (undefined), "n" (null), "b" (boolean), "d" (number,
// its text so that NaN and infinities survive), "s" (string), "o" (anything else). Numbers become
// doubles, as a browser passes them.
namespace NpVariantCodec {

// The arguments in `json`; false (and nothing in `arguments`) when the text is not such a list.
bool decodeArguments(const QByteArray &json, QVector<NPVariant> *arguments);
// One [type, value] pair.
bool decodeValue(const QByteArray &json, NPVariant *value);
// Frees what decodeArguments or decodeValue allocated.
void release(QVector<NPVariant> &arguments);

// A plug-in's result as the pair the script turns back into a JavaScript value.
QString encodeResult(const NPVariant &value);
// A failure the script raises as an exception.
QString encodeError(const QString &message);

// The script text that defines the JavaScript side of the encoding: enc(value) and dec(text).
QString scriptHelpers();

} // namespace NpVariantCodec
