#include "InstanceObject.h"

#include "BrowserFuncs.h"
#include "PluginIdentifiers.h"
#include "PluginPlayer.h"
#include "PluginQObject.h"

#include <cstdlib>
#include <cstring>

namespace {

InstanceObject *recordOf(NPObject *object)
{
    return reinterpret_cast<InstanceObject *>(object);
}

void connectPlayerToScripting(PluginPlayer *player, PluginQObject *scripting)
{
    QObject::connect(player, &PluginPlayer::didChangeVideoSize, scripting,
                     &PluginQObject::didSetVideoSizeWidthHeight);
    QObject::connect(player, &PluginPlayer::didStartVideo, scripting,
                     &PluginQObject::didStartVideo);
    QObject::connect(player, &PluginPlayer::didStopVideo, scripting, &PluginQObject::didStopVideo);
    QObject::connect(player, &PluginPlayer::didStartBuffering, scripting,
                     &PluginQObject::didStartBuffering);
    QObject::connect(player, &PluginPlayer::didPlayerError, scripting,
                     &PluginQObject::didPlayerError);
    QObject::connect(player, &PluginPlayer::didDoubleClick, scripting,
                     &PluginQObject::didDoubleClick);
    QObject::connect(player, &PluginPlayer::didBuffer, scripting, &PluginQObject::didBuffer);
    QObject::connect(player, &PluginPlayer::didFinishBuffering, scripting,
                     &PluginQObject::didFinishBuffering);
}

NPObject *allocate(NPP instance, NPClass *)
{
    PluginIdentifiers::fillOnce();
    auto *record = static_cast<InstanceObject *>(std::malloc(sizeof(InstanceObject)));
    if (!record)
        return nullptr;
    std::memset(record, 0, sizeof *record);
    record->instance = instance;
    record->player = new PluginPlayer;
    record->scripting = new PluginQObject(record);
    connectPlayerToScripting(record->player, record->scripting);
    return &record->header;
}

void deallocate(NPObject *object)
{
    InstanceObject *record = recordOf(object);
    tearDownInstance(record);
    std::free(record);
}

void invalidate(NPObject *) {}

bool hasMethod(NPObject *, NPIdentifier name)
{
    return PluginIdentifiers::method(name) != PluginMethod::None;
}

bool invoke(NPObject *object, NPIdentifier name, const NPVariant *args, uint32_t argCount,
            NPVariant *result)
{
    InstanceObject *record = recordOf(object);
    const PluginMethod method = PluginIdentifiers::method(name);
    // After NPP_Destroy the objects are gone; a page that still holds the element gets false.
    if (method == PluginMethod::None || !record->scripting)
        return false;
    return record->scripting->invoke(method, args, argCount, result);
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

InstanceObject *liveInstance(NPP instance)
{
    if (!instance || !instance->pdata)
        return nullptr;
    auto *record = static_cast<InstanceObject *>(instance->pdata);
    return record->magic == InstanceObject::liveMagic ? record : nullptr;
}

void tearDownInstance(InstanceObject *record)
{
    delete record->scripting;
    record->scripting = nullptr;
    delete record->player;
    record->player = nullptr;
}
