#pragma once

#include "npapi/NpApi.h"

#include <QString>

// An argument of the plug-in's methods as text, as the plug-in takes a channel name: a string
// as it is (UTF-8), a number as its text (a double in format 'g' with 6 digits), anything else
// (void, null, boolean, object) as the empty text. The host follows the channel by the same
// rule.
class ScriptArgument
{
public:
    static QString text(const NPVariant &value);
};
