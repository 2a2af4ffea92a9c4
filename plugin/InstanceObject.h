#pragma once

#include "npapi/NpApi.h"

class InstanceRecord;

// The scriptable object of an instance, as the browser holds it: a thin NPObject that points to
// its instance while the instance lives. NPP_Destroy and the browser's invalidate detach it; a
// page that still holds the element then gets false from every call. Allocated by the class's
// allocate operation, freed in deallocate when the browser drops its last reference.
struct InstanceObject
{
    NPObject header;
    InstanceRecord *record;
};

// The NPClass of InstanceObject.
NPClass *pluginClass();
