// A small NPAPI library for the host's tests. It records what the host does to it (one line
// per call, read with fakeplugin_records) and offers a scriptable object with a few methods,
// under names of the real plug-in's (the host serves those only):
//   setCname(...)       describes: a string naming each argument's type and value
//                       ("d:42|s:abc|n|u|b:1")
//   setVolume(x)        echoes: x back, of the same type
//   stop()              fails (false)
//   start(text)         evaluates: runs text in the page through NPN_GetValue(window) +
//                       NPN_Evaluate
//   getPluginVersion()  probes: calls browser functions the host does not offer and reports
//                       the answers
// and the read-only property "version" ("fake").

#include "npapi/NpApi.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// The entry points get C linkage and default visibility, so the host can find them by their plain
// names.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The host's function table is set by NP_Initialize. Every function below calls through it, so
// nothing else may run before initialization.
NPNetscapeFuncs *browser = nullptr;
// The log holds one line per recorded event, each ending in '\n'. fakeplugin_records reads it and
// fakeplugin_clear empties it.
std::string records;

void record(const std::string &line)
{
    records += line;
    records += '\n';
}

// Describe through Probe index the methods, Label the read-only property, and NameCount sizes both
// arrays.
enum Name { Describe, Echo, Fail, Evaluate, Probe, Label, NameCount };
const char *names[NameCount] = {"setCname", "setVolume",        "stop",
                                "start",    "getPluginVersion", "version"};
// A null first entry means the identifiers have not been fetched from the host yet.
NPIdentifier identifiers[NameCount] = {};

// %.17g gives enough digits to round-trip a double, while 42 still prints as "42". NaN is spelled
// out so its text does not depend on the C library.
std::string numberText(double value)
{
    if (std::isnan(value))
        return "NaN";
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// String arguments are read by their length, since NPString characters need not end in a zero.
std::string describe(const NPVariant &value)
{
    switch (value.type) {
    case NPVariantType_Void:
        return "u";
    case NPVariantType_Null:
        return "n";
    case NPVariantType_Bool:
        return value.value.boolValue ? "b:1" : "b:0";
    case NPVariantType_Int32:
        return "i:" + std::to_string(value.value.intValue);
    case NPVariantType_Double:
        return "d:" + numberText(value.value.doubleValue);
    case NPVariantType_String:
        return "s:" + std::string(value.value.stringValue.UTF8Characters,
                                  value.value.stringValue.UTF8Length);
    case NPVariantType_Object:
        return "o";
    }
    // Type values outside the enum fall through to "?".
    return "?";
}

// The text is copied into memory from the host's memalloc, with room for a terminating zero. The
// recorded length leaves that byte out.
void setString(NPVariant *result, const std::string &text)
{
    auto *characters = static_cast<NPUTF8 *>(browser->memalloc(uint32_t(text.size() + 1)));
    std::memcpy(characters, text.c_str(), text.size() + 1);
    result->type = NPVariantType_String;
    result->value.stringValue.UTF8Characters = characters;
    result->value.stringValue.UTF8Length = uint32_t(text.size());
}

// The NPObject comes first, so the object's address is also the Scriptable's address. invoke
// relies on this when it casts back.
struct Scriptable
{
    NPObject header;
    NPP npp;
};

NPObject *allocate(NPP npp, NPClass *)
{
    // Identifiers are fetched on the first allocation, when the host table is certain to be set.
    if (!identifiers[0])
        browser->getstringidentifiers(names, NameCount, identifiers);
    // calloc zeroes every field, and deallocate frees the memory with the matching free.
    auto *object = static_cast<Scriptable *>(std::calloc(1, sizeof(Scriptable)));
    object->npp = npp;
    return &object->header;
}

void deallocate(NPObject *object)
{
    record("deallocate");
    std::free(object);
}

// Only the first five names are methods; "version" is not.
bool hasMethod(NPObject *, NPIdentifier name)
{
    for (int i = Describe; i <= Probe; ++i) {
        if (name == identifiers[i])
            return true;
    }
    return false;
}

bool hasProperty(NPObject *, NPIdentifier name)
{
    return name == identifiers[Label];
}

std::string probeBrowser(NPP npp)
{
    std::string answers;
    // Each probed call's answer goes into the text, as a number, "text"/"null" or "id"/"null".
    // status and invalidaterect return nothing and are called for effect only.
    answers += "geturl=" + std::to_string(browser->geturl(npp, "http://127.0.0.1/", nullptr));
    answers += " uagent=" + std::string(browser->uagent(npp) ? "text" : "null");
    answers += " intid=" + std::string(browser->getintidentifier(7) ? "id" : "null");
    NPVariant result;
    answers += " invoke=" + std::to_string(browser->invoke(npp, nullptr, identifiers[Echo], nullptr,
                                                           0, &result));
    answers += " toolkit=" + std::to_string(browser->getvalue(npp, NPNVToolkit, &result));
    answers += " timer=" + std::to_string(browser->scheduletimer(npp, 10, true, nullptr));
    browser->status(npp, "status");
    browser->invalidaterect(npp, nullptr);
    return answers;
}

// Methods are dispatched by identifier. stop has no branch and reaches the final false, as does
// start with any arguments other than a single string.
bool invoke(NPObject *object, NPIdentifier name, const NPVariant *args, uint32_t argCount,
            NPVariant *result)
{
    NPP npp = reinterpret_cast<Scriptable *>(object)->npp;
    if (name == identifiers[Describe]) {
        std::string text;
        for (uint32_t i = 0; i < argCount; ++i)
            text += (i ? "|" : "") + describe(args[i]);
        setString(result, text);
        return true;
    }
    if (name == identifiers[Echo]) {
        if (argCount < 1) {
            result->type = NPVariantType_Void;
            return true;
        }
        *result = args[0];
        if (args[0].type == NPVariantType_String)
            setString(result, std::string(args[0].value.stringValue.UTF8Characters,
                                          args[0].value.stringValue.UTF8Length));
        return true;
    }
    if (name == identifiers[Evaluate] && argCount == 1 && args[0].type == NPVariantType_String) {
        NPObject *window = nullptr;
        // The window object comes back retained and is released once evaluation is done, whether
        // or not it succeeded.
        if (browser->getvalue(npp, NPNVWindowNPObject, &window) != NPERR_NO_ERROR || !window)
            return false;
        NPString script = args[0].value.stringValue;
        const bool ok = browser->evaluate(npp, window, &script, result);
        browser->releaseobject(window);
        return ok;
    }
    if (name == identifiers[Probe]) {
        setString(result, probeBrowser(npp));
        return true;
    }
    return false;
}

bool getProperty(NPObject *, NPIdentifier name, NPVariant *result)
{
    if (name != identifiers[Label])
        return false;
    setString(result, "fake");
    return true;
}

// Invalidate, invokeDefault, setProperty, removeProperty, enumerate and construct are left null.
NPClass scriptableClass = {NP_CLASS_STRUCT_VERSION_3,
                           allocate,
                           deallocate,
                           nullptr,
                           hasMethod,
                           invoke,
                           nullptr,
                           hasProperty,
                           getProperty,
                           nullptr,
                           nullptr,
                           nullptr,
                           nullptr};

NPError newInstance(NPMIMEType type, NPP npp, uint16_t mode, int16_t argc, char *argn[],
                    char *argv[], NPSavedData *)
{
    std::string line = "new " + std::string(type) + " mode=" + std::to_string(mode);
    for (int16_t i = 0; i < argc; ++i)
        line += std::string(" ") + argn[i] + "=" + argv[i];
    record(line);
    // The instance's scriptable object lives in pdata for getValue and destroyInstance.
    npp->pdata = browser->createobject(npp, &scriptableClass);
    // A plug-in that calls its page while it starts, as players report that they are ready.
    for (int16_t i = 0; i < argc; ++i) {
        if (std::string(argn[i]) != "onnew")
            continue;
        NPObject *window = nullptr;
        bool ok = false;
        if (browser->getvalue(npp, NPNVWindowNPObject, &window) == NPERR_NO_ERROR && window) {
            NPString script = {argv[i], uint32_t(std::strlen(argv[i]))};
            NPVariant result;
            ok = browser->evaluate(npp, window, &script, &result);
            // The result is released only on success, since a failed evaluate leaves it unset.
            if (ok)
                browser->releasevariantvalue(&result);
            browser->releaseobject(window);
        }
        record(std::string("onnew ") + (ok ? "evaluated" : "failed"));
    }
    return NPERR_NO_ERROR;
}

NPError destroyInstance(NPP npp, NPSavedData **)
{
    record("destroy");
    // This releases the reference from createobject. Clearing pdata makes later getValue calls
    // fail.
    browser->releaseobject(static_cast<NPObject *>(npp->pdata));
    npp->pdata = nullptr;
    return NPERR_NO_ERROR;
}

NPError setWindow(NPP, NPWindow *window)
{
    // The window handle is logged as an integer, followed by the size, type and position.
    record("window " + std::to_string(reinterpret_cast<uintptr_t>(window->window)) + " " +
           std::to_string(window->width) + "x" + std::to_string(window->height) +
           " type=" + std::to_string(window->type) + " at " + std::to_string(window->x) + "," +
           std::to_string(window->y));
    return NPERR_NO_ERROR;
}

NPError getValue(NPP npp, NPPVariable variable, void *value)
{
    if (variable != NPPVpluginScriptableNPObject || !npp->pdata)
        return NPERR_GENERIC_ERROR;
    *static_cast<NPObject **>(value) = browser->retainobject(static_cast<NPObject *>(npp->pdata));
    return NPERR_NO_ERROR;
}

} // namespace

// Only these four plug-in functions are filled in; the others stay as the host gave them.
EXPORT NPError NP_GetEntryPoints(NPPluginFuncs *funcs)
{
    record("entrypoints");
    funcs->version = NP_VERSION_MINOR;
    funcs->newp = newInstance;
    funcs->destroy = destroyInstance;
    funcs->setwindow = setWindow;
    funcs->getvalue = getValue;
    return NPERR_NO_ERROR;
}

EXPORT NPError NP_Initialize(NPNetscapeFuncs *funcs, NPPluginFuncs *)
{
    record("initialize");
    browser = funcs;
    return NPERR_NO_ERROR;
}

EXPORT NPError NP_Shutdown()
{
    record("shutdown");
    return NPERR_NO_ERROR;
}

EXPORT const char *NP_GetMIMEDescription()
{
    // The entry follows the form type:extension:description.
    return "application/x-fake-plugin:fake:Fake Plugin";
}

// For the test: what happened so far, and a fresh start.
EXPORT const char *fakeplugin_records()
{
    // The pointer stays valid only until the log next changes.
    return records.c_str();
}

EXPORT void fakeplugin_clear()
{
    records.clear();
}
