#pragma once

#include "npapi/NpApi.h"

#include <cstdint>

class PluginPlayer;
class PluginQObject;

// One plug-in instance: its scriptable object for the browser and the instance's private
// data (NPP pdata). Allocated with malloc by the class's allocate operation, freed in
// deallocate; the browser owns the header.
struct InstanceObject
{
    static constexpr uint32_t liveMagic = 0xDEADBEEF;

    NPObject header;
    NPP instance;
    uint32_t magic;
    PluginPlayer *player;
    PluginQObject *scripting;
};

// The NPClass of InstanceObject.
NPClass *pluginClass();

// The record of a live instance, or null (null handle, no private data, or not live).
InstanceObject *liveInstance(NPP instance);

// Deletes the scripting object, then the player; safe to call more than once.
void tearDownInstance(InstanceObject *record);
