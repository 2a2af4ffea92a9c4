#pragma once

#include <QByteArray>

// Whether a text that failed to parse as JSON stopped short: the beginning of a JSON text
// whose end is missing, as a reply cut off in transit leaves it.
namespace JsonPrefix {

// True when `text` holds something, breaks no rule of JSON up to its last byte, and ends inside
// a value (an open object, array, string, number or literal). False for a complete text, for
// whitespace alone, and for anything that breaks a rule. Nesting depth costs no stack.
bool endsInsideValue(const QByteArray &text);

} // namespace JsonPrefix
