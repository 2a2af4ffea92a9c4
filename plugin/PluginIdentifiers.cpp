/*
 * Asks the browser once for identifiers of the version property and the eleven method names, keeps
 * them in static fields, and maps an incoming identifier back to a PluginMethod by linear search
 * over an array whose order matches the enum.
 */
#include "PluginIdentifiers.h"

#include "BrowserFuncs.h"

bool PluginIdentifiers::s_filled = false;
NPIdentifier PluginIdentifiers::s_version = nullptr;
NPIdentifier PluginIdentifiers::s_methods[int(PluginMethod::Count)] = {};

void PluginIdentifiers::fillOnce()
{
    // Later calls return at once, the identifiers already held.
    if (s_filled)
        return;
    const NPUTF8 *property[] = {"version"};
    browser::getStringIdentifiers(property, 1, &s_version);
    const NPUTF8 *methods[] = {"getPluginVersion", "setCname",       "setVolume",   "getVolume",
                               "showPlayer",       "hidePlayer",     "start",       "stop",
                               "enterFullscreen",  "exitFullscreen", "hideControls"};
    static_assert(sizeof methods / sizeof methods[0] == int(PluginMethod::Count),
                  "one name per method");
    browser::getStringIdentifiers(methods, int(PluginMethod::Count), s_methods);
    s_filled = true;
}

bool PluginIdentifiers::isVersion(NPIdentifier identifier)
{
    // A null identifier never matches, even before fillOnce() has run and the stored one is null
    // too.
    return identifier && identifier == s_version;
}

PluginMethod PluginIdentifiers::method(NPIdentifier identifier)
{
    // Checked first so a null identifier cannot match an entry not yet filled.
    if (!identifier)
        return PluginMethod::None;
    for (int i = 0; i < int(PluginMethod::Count); ++i) {
        // The array index is the enum value: a match at index 2 gives SetVolume.
        if (s_methods[i] == identifier)
            return PluginMethod(i);
    }
    return PluginMethod::None;
}
