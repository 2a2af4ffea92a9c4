/*
 * Implements the NPClass behind InstanceObject. The browser allocates and frees the object through
 * these callbacks, and each method call is routed to the instance record while one is attached.
 * Names are resolved through PluginIdentifiers, so only its known methods and the version property
 * are reported. Calling the object directly or setting any property returns false.
 */
#include "InstanceObject.h"

#include "InstanceRecord.h"
#include "PluginIdentifiers.h"
#include "PluginQObject.h"

#include <cstdlib>

namespace {

InstanceObject *objectOf(NPObject *object)
{
    return reinterpret_cast<InstanceObject *>(object);
}

NPObject *allocate(NPP, NPClass *)
{
    // Fills the identifier cache before any method or property lookup on this object can run.
    PluginIdentifiers::fillOnce();
    // calloc zeroes the block, so record stays null until the InstanceRecord constructor attaches
    // itself.
    auto *object = static_cast<InstanceObject *>(std::calloc(1, sizeof(InstanceObject)));
    return object ? &object->header : nullptr;
}

void deallocate(NPObject *object)
{
    InstanceObject *scriptable = objectOf(object);
    // The record may already have been detached by invalidate or by releaseScriptable. Otherwise
    // it must stop pointing at memory freed on the next line.
    if (scriptable->record)
        scriptable->record->forgetScriptable();
    std::free(scriptable);
}

void invalidate(NPObject *object)
{
    InstanceObject *scriptable = objectOf(object);
    if (scriptable->record)
        scriptable->record->forgetScriptable();
    scriptable->record = nullptr;
}

bool hasMethod(NPObject *, NPIdentifier name)
{
    return PluginIdentifiers::method(name) != PluginMethod::None;
}

bool invoke(NPObject *object, NPIdentifier name, const NPVariant *args, uint32_t argCount,
            NPVariant *result)
{
    InstanceRecord *record = objectOf(object)->record;
    const PluginMethod method = PluginIdentifiers::method(name);
    // A detached object, once its instance has ended, answers false even for a known method.
    if (method == PluginMethod::None || !record)
        return false;
    return record->scripting().invoke(method, args, argCount, result);
}

bool invokeDefault(NPObject *, const NPVariant *, uint32_t, NPVariant *)
{
    return false;
}

bool hasProperty(NPObject *, NPIdentifier name)
{
    return PluginIdentifiers::isVersion(name);
}

bool getProperty(NPObject *, NPIdentifier name, NPVariant *result)
{
    if (!PluginIdentifiers::isVersion(name) || !result)
        return false;
    return PluginQObject::writeVersionString(result);
}

bool setProperty(NPObject *, NPIdentifier, const NPVariant *)
{
    return false;
}

NPClass instanceClass = {
    NP_CLASS_STRUCT_VERSION_3,
    allocate,
    deallocate,
    invalidate,
    hasMethod,
    invoke,
    invokeDefault,
    hasProperty,
    getProperty,
    setProperty,
    nullptr,
    nullptr,
    nullptr,
};

} // namespace

NPClass *pluginClass()
{
    return &instanceClass;
}
