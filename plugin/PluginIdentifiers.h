#pragma once

#include "npapi/NpApi.h"

// The scriptable methods of the plug-in, in the order of the identifier cache.
enum class PluginMethod {
    GetPluginVersion,
    SetCname,
    SetVolume,
    GetVolume,
    ShowPlayer,
    HidePlayer,
    Start,
    Stop,
    EnterFullscreen,
    ExitFullscreen,
    HideControls,
    Count,
    None = Count
};

// The browser's identifiers of the property "version" and the method names, asked for once
// when the first instance is made and kept while the library is loaded.
class PluginIdentifiers
{
public:
    static void fillOnce();
    static bool isVersion(NPIdentifier identifier);
    static PluginMethod method(NPIdentifier identifier);

private:
    static bool s_filled;
    static NPIdentifier s_version;
    static NPIdentifier s_methods[int(PluginMethod::Count)];
};
