/*
 * Builds the one table of browser functions a plug-in is given, and implements the few it may use:
 * string identifiers, memory, getvalue and evaluate passed on to the owning PluginInstance, and
 * NPObject reference counting. The other slots set here answer with a refusal that fits their
 * return type. Identifiers live in a process-wide registry that maps names to identifiers and
 * back. Strings handed to plug-ins are allocated with malloc, so memFree and releaseVariantValue
 * release them with free.
 */
#include "BrowserFunctions.h"

#include "PluginInstance.h"

#include <QHash>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>

namespace {

// Identifiers live as long as the process: plug-ins keep them in caches across instances.
struct IdentifierRegistry
{
    QHash<QByteArray, NPIdentifier> byName;
    QHash<NPIdentifier, QByteArray> names;
};

IdentifierRegistry &identifiers()
{
    static IdentifierRegistry registry;
    return registry;
}

NPIdentifier getStringIdentifier(const NPUTF8 *name)
{
    return name ? BrowserFunctions::stringIdentifier(QByteArray(name)) : nullptr;
}

// Nothing is written when either array is null; a null name inside the array gets a null
// identifier.
void getStringIdentifiers(const NPUTF8 **names, int32_t count, NPIdentifier *result)
{
    if (!names || !result)
        return;
    for (int32_t i = 0; i < count; ++i)
        result[i] = getStringIdentifier(names[i]);
}

// Only identifiers made by stringIdentifier are in the registry; integer identifiers are refused,
// so any other value, null included, is not a string.
bool identifierIsString(NPIdentifier identifier)
{
    return identifiers().names.contains(identifier);
}

// The plug-in owns the copy and frees it with memFree; size() + 1 bytes copy the NUL that
// QByteArray keeps after its data. A failed allocation returns null.
NPUTF8 *utf8FromIdentifier(NPIdentifier identifier)
{
    if (!identifierIsString(identifier))
        return nullptr;
    const QByteArray name = BrowserFunctions::identifierName(identifier);
    auto *copy = static_cast<NPUTF8 *>(std::malloc(size_t(name.size()) + 1));
    if (copy)
        std::memcpy(copy, name.constData(), size_t(name.size()) + 1);
    return copy;
}

void *memAlloc(uint32_t size)
{
    return std::malloc(size);
}

void memFree(void *pointer)
{
    std::free(pointer);
}

NPError getValue(NPP npp, NPNVariable variable, void *value)
{
    PluginInstance *instance = PluginInstance::fromNpp(npp);
    // A null value pointer is reported as an invalid instance, like an unknown npp.
    if (!instance || !value)
        return NPERR_INVALID_INSTANCE_ERROR;
    return instance->browserValue(variable, value);
}

bool evaluate(NPP npp, NPObject *object, NPString *script, NPVariant *result)
{
    PluginInstance *instance = PluginInstance::fromNpp(npp);
    if (!instance || !object || !script)
        return false;
    // The script's length comes from UTF8Length, not from a terminating NUL; the object must be
    // non-null but is not otherwise used here.
    const QByteArray text(script->UTF8Characters, int(script->UTF8Length));
    return instance->evaluate(QString::fromUtf8(text), result);
}

// Everything else a plug-in may ask for is refused in the answer its caller checks for.
template <typename Function> struct Refusal;
template <typename Result, typename... Arguments> struct Refusal<Result (*)(Arguments...)>
{
    // The answer is chosen at compile time: void slots return nothing, NPError slots get
    // NPERR_GENERIC_ERROR, and others a value-initialized result such as false, null or 0.
    static Result answer(Arguments...)
    {
        if constexpr (std::is_void_v<Result>)
            return;
        else if constexpr (std::is_same_v<Result, NPError>)
            return NPERR_GENERIC_ERROR;
        else
            return Result{};
    }
};

template <typename Function> void refuse(Function &slot)
{
    // The slot's own function-pointer type selects the Refusal specialization, so one template
    // fits each signature.
    slot = &Refusal<Function>::answer;
}

NPNetscapeFuncs buildTable()
{
    // Zero-initialized, so a slot not named below stays null.
    NPNetscapeFuncs funcs = {};
    funcs.size = sizeof(NPNetscapeFuncs);
    funcs.version = NP_VERSION_MINOR;
    refuse(funcs.geturl);
    refuse(funcs.posturl);
    refuse(funcs.requestread);
    refuse(funcs.newstream);
    refuse(funcs.write);
    refuse(funcs.destroystream);
    refuse(funcs.status);
    refuse(funcs.uagent);
    funcs.memalloc = memAlloc;
    funcs.memfree = memFree;
    refuse(funcs.memflush);
    refuse(funcs.reloadplugins);
    refuse(funcs.getJavaEnv);
    refuse(funcs.getJavaPeer);
    refuse(funcs.geturlnotify);
    refuse(funcs.posturlnotify);
    funcs.getvalue = getValue;
    refuse(funcs.setvalue);
    refuse(funcs.invalidaterect);
    refuse(funcs.invalidateregion);
    refuse(funcs.forceredraw);
    funcs.getstringidentifier = getStringIdentifier;
    funcs.getstringidentifiers = getStringIdentifiers;
    refuse(funcs.getintidentifier);
    funcs.identifierisstring = identifierIsString;
    funcs.utf8fromidentifier = utf8FromIdentifier;
    refuse(funcs.intfromidentifier);
    funcs.createobject = BrowserFunctions::createObject;
    funcs.retainobject = BrowserFunctions::retainObject;
    funcs.releaseobject = BrowserFunctions::releaseObject;
    refuse(funcs.invoke);
    refuse(funcs.invokeDefault);
    funcs.evaluate = evaluate;
    refuse(funcs.getproperty);
    refuse(funcs.setproperty);
    refuse(funcs.removeproperty);
    refuse(funcs.hasproperty);
    refuse(funcs.hasmethod);
    funcs.releasevariantvalue = BrowserFunctions::releaseVariantValue;
    refuse(funcs.setexception);
    refuse(funcs.pushpopupsenabledstate);
    refuse(funcs.poppopupsenabledstate);
    refuse(funcs.enumerate);
    refuse(funcs.pluginthreadasynccall);
    refuse(funcs.construct);
    refuse(funcs.getvalueforurl);
    refuse(funcs.setvalueforurl);
    refuse(funcs.getauthenticationinfo);
    refuse(funcs.scheduletimer);
    refuse(funcs.unscheduletimer);
    refuse(funcs.popupcontextmenu);
    refuse(funcs.convertpoint);
    refuse(funcs.handleevent);
    refuse(funcs.unfocusinstance);
    refuse(funcs.urlredirectresponse);
    return funcs;
}

} // namespace

namespace BrowserFunctions {

NPNetscapeFuncs *table()
{
    // Built once, on the first call; being static, the pointer stays valid for as long as any
    // plug-in holds it.
    static NPNetscapeFuncs funcs = buildTable();
    return &funcs;
}

QByteArray identifierName(NPIdentifier identifier)
{
    return identifiers().names.value(identifier);
}

NPIdentifier stringIdentifier(const QByteArray &name)
{
    IdentifierRegistry &registry = identifiers();
    const auto found = registry.byName.constFind(name);
    // A name seen before returns the same identifier, so plug-ins can compare identifiers by
    // address.
    if (found != registry.byName.constEnd())
        return found.value();
    // The identifier is the address of a heap copy of its name: unique and never freed.
    auto *stored = new QByteArray(name);
    NPIdentifier identifier = stored;
    registry.byName.insert(name, identifier);
    registry.names.insert(identifier, name);
    return identifier;
}

NPObject *createObject(NPP npp, NPClass *aClass)
{
    if (!aClass)
        return nullptr;
    // Without an allocate hook a bare NPObject is allocated with malloc; releaseObject frees it
    // with free in that same case.
    NPObject *object = aClass->allocate ? aClass->allocate(npp, aClass)
                                        : static_cast<NPObject *>(std::malloc(sizeof(NPObject)));
    if (!object)
        return nullptr;
    object->_class = aClass;
    // The caller owns the first reference.
    object->referenceCount = 1;
    return object;
}

NPObject *retainObject(NPObject *object)
{
    if (object)
        ++object->referenceCount;
    return object;
}

void releaseObject(NPObject *object)
{
    // A count already at zero is left alone, so an extra release does not free the object twice.
    if (!object || object->referenceCount == 0)
        return;
    if (--object->referenceCount > 0)
        return;
    if (object->_class && object->_class->deallocate)
        object->_class->deallocate(object);
    else
        std::free(object);
}

void releaseVariantValue(NPVariant *variant)
{
    if (!variant)
        return;
    // Strings come from malloc (stringVariant here, memAlloc in plug-ins), so free releases them.
    if (variant->type == NPVariantType_String)
        std::free(const_cast<NPUTF8 *>(variant->value.stringValue.UTF8Characters));
    else if (variant->type == NPVariantType_Object)
        releaseObject(variant->value.objectValue);
    // Resetting to void makes a second release of the same variant do nothing.
    variant->type = NPVariantType_Void;
    variant->value.objectValue = nullptr;
}

NPVariant stringVariant(const QByteArray &utf8)
{
    NPVariant variant;
    variant.type = NPVariantType_String;
    // The copy includes the NUL; when allocation fails the characters are null and the length is
    // 0.
    auto *characters = static_cast<NPUTF8 *>(std::malloc(size_t(utf8.size()) + 1));
    if (characters)
        std::memcpy(characters, utf8.constData(), size_t(utf8.size()) + 1);
    variant.value.stringValue.UTF8Characters = characters;
    variant.value.stringValue.UTF8Length = characters ? uint32_t(utf8.size()) : 0;
    return variant;
}

} // namespace BrowserFunctions
