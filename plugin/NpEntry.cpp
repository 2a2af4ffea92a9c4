// The exported entry points of the plug-in library and the per-instance functions it hands to
// the browser.

#include "BrowserFuncs.h"
#include "InstanceObject.h"
#include "InstanceRecord.h"
#include "PluginPlayer.h"
#include "PluginTrace.h"

#include <cstddef>

// Gives the NP_ functions C linkage and default visibility, so the browser can look them up by
// name even when other symbols are hidden.
#define NP_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// NPAPI form: the MIME type, an empty extension list and a description, separated by colons.
const char mimeDescription[] = "application/x-telora-player::Telora Player";
const char pluginName[] = "Telora Player";

// Any failure before the record is created returns without touching pdata. After that, the steps
// run in a set order: create, read parameters, set pdata, then begin.
NPError newInstance(NPMIMEType, NPP instance, uint16_t mode, int16_t argc, char *argn[],
                    char *argv[], NPSavedData *)
{
    pluginTrace("NPP_New");
    if (mode != NP_EMBED) {
        pluginTrace("only embed mode is supported");
        return NPERR_GENERIC_ERROR;
    }
    if (!instance)
        return NPERR_INVALID_INSTANCE_ERROR;
    if (!browser::hasScriptingFunctions()) {
        pluginTrace("browser functions missing");
        return NPERR_INVALID_FUNCTABLE_ERROR;
    }
    // The browser calls the class's allocate here, and the reference returned becomes the record's
    // own.
    NPObject *object = browser::createObject(instance, pluginClass());
    if (!object) {
        pluginTrace("NPN_CreateObject failed");
        return NPERR_OUT_OF_MEMORY_ERROR;
    }
    InstanceRecord *record =
        InstanceRecord::create(instance, reinterpret_cast<InstanceObject *>(object));
    record->readEmbedParameters(argc, argn, argv);
    instance->pdata = record;
    record->begin();
    return NPERR_NO_ERROR;
}

// Only a live instance can be destroyed. A second destroy finds pdata null and fails.
NPError destroyInstance(NPP instance, NPSavedData **)
{
    pluginTrace("NPP_Destroy");
    InstanceRecord *record = liveInstance(instance);
    if (!record) {
        pluginTrace("invalid instance");
        return NPERR_INVALID_INSTANCE_ERROR;
    }
    // The page may still hold the element's object: it stays, detached, until the browser
    // drops it. Playback, timers and requests end now.
    instance->pdata = nullptr;
    // end may delete the record at once, so nothing touches it afterwards.
    record->end();
    pluginTrace("NPP_Destroy Finished");
    return NPERR_NO_ERROR;
}

NPError setWindow(NPP instance, NPWindow *window)
{
    pluginTrace("NPP_SetWindow %p", static_cast<void *>(window));
    InstanceRecord *record = liveInstance(instance);
    if (!record) {
        pluginTrace("invalid instance");
        return NPERR_INVALID_INSTANCE_ERROR;
    }
    if (!window)
        return NPERR_INVALID_PARAM;
    pluginTrace("window %p, x %d, y %d, width %d, height %d, type %d", window->window, window->x,
                window->y, int(window->width), int(window->height), int(window->type));
    // Only windowed mode is handled, so a windowless drawable is refused.
    if (window->type != NPWindowTypeWindow)
        return NPERR_GENERIC_ERROR;
    record->player().setWindow(*window);
    return NPERR_NO_ERROR;
}

NPError newStream(NPP instance, NPMIMEType, NPStream *, NPBool, uint16_t *)
{
    pluginTrace("NPP_NewStream");
    // Stream callbacks only check the instance and take no data.
    if (!liveInstance(instance)) {
        pluginTrace("invalid instance");
        return NPERR_INVALID_INSTANCE_ERROR;
    }
    return NPERR_NO_ERROR;
}

NPError destroyStream(NPP instance, NPStream *, NPReason)
{
    pluginTrace("NPP_DestroyStream");
    if (!liveInstance(instance)) {
        pluginTrace("invalid instance");
        return NPERR_INVALID_INSTANCE_ERROR;
    }
    return NPERR_NO_ERROR;
}

void streamAsFile(NPP instance, NPStream *, const char *)
{
    pluginTrace("NPP_StreamAsFile");
    if (!liveInstance(instance))
        pluginTrace("invalid instance");
}

int32_t writeReady(NPP instance, NPStream *)
{
    pluginTrace("NPP_WriteReady");
    if (!liveInstance(instance)) {
        pluginTrace("invalid instance");
        return NPERR_INVALID_INSTANCE_ERROR;
    }
    return -1;
}

int32_t write(NPP instance, NPStream *, int32_t, int32_t, void *)
{
    pluginTrace("NPP_Write");
    if (!liveInstance(instance)) {
        pluginTrace("invalid instance");
        return NPERR_INVALID_INSTANCE_ERROR;
    }
    return -1;
}

void print(NPP instance, NPPrint *)
{
    pluginTrace("NPP_Print");
    if (!liveInstance(instance))
        pluginTrace("invalid instance");
}

int16_t handleEvent(NPP instance, void *)
{
    pluginTrace("NPP_HandleEvent");
    if (!liveInstance(instance)) {
        pluginTrace("invalid instance");
        return NPERR_INVALID_INSTANCE_ERROR;
    }
    return -1;
}

void urlNotify(NPP instance, const char *, NPReason, void *)
{
    pluginTrace("NPP_URLNotify");
    if (!liveInstance(instance))
        pluginTrace("invalid instance");
}

NPError getValue(NPP instance, NPPVariable variable, void *value)
{
    pluginTrace("NPP_GetValue %d", int(variable));
    InstanceRecord *record = liveInstance(instance);
    if (!record) {
        pluginTrace("invalid instance");
        return NPERR_INVALID_INSTANCE_ERROR;
    }
    // Only the scriptable object is answered. The caller receives a new reference, retained for
    // it.
    if (variable != NPPVpluginScriptableNPObject || !value)
        return NPERR_GENERIC_ERROR;
    NPObject *scriptable = record->retainScriptable();
    if (!scriptable)
        return NPERR_GENERIC_ERROR;
    *static_cast<NPObject **>(value) = scriptable;
    return NPERR_NO_ERROR;
}

NPError setValue(NPP instance, NPNVariable variable, void *)
{
    pluginTrace("NPP_SetValue %d", int(variable));
    if (!liveInstance(instance)) {
        pluginTrace("invalid instance");
        return NPERR_INVALID_INSTANCE_ERROR;
    }
    // Any browser setting is accepted and ignored once the instance is live.
    return NPERR_NO_ERROR;
}

void fillPluginFuncs(NPPluginFuncs *funcs)
{
    // The table's size covers the members written here, up to and including setvalue.
    funcs->size = uint16_t(offsetof(NPPluginFuncs, setvalue) + sizeof funcs->setvalue);
    // Packs the major version into the high byte and the minor into the low byte.
    funcs->version = (NP_VERSION_MAJOR << 8) | NP_VERSION_MINOR;
    funcs->newp = newInstance;
    funcs->destroy = destroyInstance;
    funcs->setwindow = setWindow;
    funcs->newstream = newStream;
    funcs->destroystream = destroyStream;
    funcs->asfile = streamAsFile;
    funcs->writeready = writeReady;
    funcs->write = write;
    funcs->print = print;
    funcs->event = handleEvent;
    funcs->urlnotify = urlNotify;
    funcs->getvalue = getValue;
    funcs->setvalue = setValue;
}

} // namespace

// Fills only the plug-in's table. The browser's function table arrives through NP_Initialize.
NP_EXPORT NPError NP_GetEntryPoints(NPPluginFuncs *pluginFuncs)
{
    pluginTrace("NP_GetEntryPoints");
    if (!pluginFuncs)
        return NPERR_INVALID_FUNCTABLE_ERROR;
    fillPluginFuncs(pluginFuncs);
    return NPERR_NO_ERROR;
}

// Unix hosts pass both tables here; a host that already called NP_GetEntryPoints may pass a
// null plug-in table.
NP_EXPORT NPError NP_Initialize(NPNetscapeFuncs *funcs, NPPluginFuncs *pluginFuncs)
{
    pluginTrace("NP_Initialize");
    if (!funcs)
        return NPERR_INVALID_FUNCTABLE_ERROR;
    // Stored globally for later calls into the browser.
    browserFuncs = funcs;
    if (pluginFuncs)
        fillPluginFuncs(pluginFuncs);
    return NPERR_NO_ERROR;
}

NP_EXPORT NPError NP_Shutdown(void)
{
    pluginTrace("NP_Shutdown");
    return NPERR_NO_ERROR;
}

NP_EXPORT const char *NP_GetMIMEDescription(void)
{
    return mimeDescription;
}

// The plug-in's name and description for hosts that list plug-ins.
NP_EXPORT NPError NP_GetValue(void *, NPPVariable variable, void *value)
{
    // A null pointer is refused before either case writes through it.
    if (!value)
        return NPERR_INVALID_PARAM;
    switch (variable) {
    // The name and the description are the same string.
    case NPPVpluginNameString:
    case NPPVpluginDescriptionString:
        *static_cast<const char **>(value) = pluginName;
        return NPERR_NO_ERROR;
    default:
        return NPERR_GENERIC_ERROR;
    }
}
