#pragma once

#include "npapi/NpApi.h"

#include <QByteArray>
#include <QString>

// The value of a script the plug-in has the page evaluate, as the wrapping script writes it: a
// [type, value] pair in JSON, the type one of "u" (undefined), "n" (null), "b" (boolean), "d"
// (number, its text so that NaN and infinities survive), "s" (string), "o" (anything else).
// Numbers become doubles, as a browser passes them.
namespace NpVariantCodec {

// One [type, value] pair; the caller frees a string with the browser's variant release.
bool decodeValue(const QByteArray &json, NPVariant *value);

// The script text that defines the JavaScript side of the encoding: enc(value) and stringify.
QString scriptHelpers();

} // namespace NpVariantCodec
