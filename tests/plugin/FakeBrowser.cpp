/*
 * Plays the browser side of the plug-in interface for the tests. A process-wide FakeBrowser, built
 * on the first call of instance(), fills the browser function table with the helpers below, loads
 * the plug-in with dlopen and initialises it once. The helpers count allocations and live objects
 * so tests can check that the plug-in frees what it takes, record each evaluated script, and can
 * be switched to fail object creation, the window-object lookup or evaluation. TestInstance
 * creates one plug-in instance through newp and destroys it when it goes out of scope unless the
 * test already did; the variant builders make arguments for invoke.
 */
#include "FakeBrowser.h"

#include <QWidget>
#include <QtTest>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <map>
#include <string>

namespace {

// A function-local static, so it is built on first use and maps each name to one identifier for
// the whole process.
std::map<std::string, NPIdentifier> &identifiers()
{
    static std::map<std::string, NPIdentifier> table;
    return table;
}

FakeBrowser &browser()
{
    return FakeBrowser::instance();
}

// Each allocation raises the count, and memFree lowers it only for a non-null pointer; a count
// back at its starting value means every allocation was freed.
void *memAlloc(uint32_t size)
{
    ++browser().outstandingAllocations;
    return std::malloc(size);
}

void memFree(void *pointer)
{
    if (pointer)
        --browser().outstandingAllocations;
    std::free(pointer);
}

NPIdentifier getStringIdentifier(const NPUTF8 *name)
{
    return browser().identifier(name);
}

void getStringIdentifiers(const NPUTF8 **names, int32_t count, NPIdentifier *result)
{
    for (int32_t i = 0; i < count; ++i)
        result[i] = browser().identifier(names[i]);
}

// The copy includes the terminating zero and comes from memAlloc, so the plug-in frees it with
// memfree and the count balances.
NPUTF8 *utf8FromIdentifier(NPIdentifier identifier)
{
    const QByteArray name = browser().identifierName(identifier).toUtf8();
    auto *copy = static_cast<NPUTF8 *>(memAlloc(uint32_t(name.size() + 1)));
    std::memcpy(copy, name.constData(), size_t(name.size() + 1));
    return copy;
}

// Uses the class's allocate hook, or a plain malloc of a bare object without one. The object
// starts with a reference count of 1 and is tracked in liveObjects until it is freed.
NPObject *createObject(NPP npp, NPClass *aClass)
{
    if (browser().failCreateObject)
        return nullptr;
    NPObject *object = aClass->allocate ? aClass->allocate(npp, aClass)
                                        : static_cast<NPObject *>(std::malloc(sizeof(NPObject)));
    if (!object)
        return nullptr;
    object->_class = aClass;
    object->referenceCount = 1;
    browser().liveObjects.insert(object);
    return object;
}

NPObject *retainObject(NPObject *object)
{
    if (object)
        ++object->referenceCount;
    return object;
}

// The window object is a member of the browser, so its count drops but it is never freed or
// erased.
void releaseObject(NPObject *object)
{
    if (!object || --object->referenceCount > 0)
        return;
    if (object == &browser().windowObject)
        return;
    browser().liveObjects.erase(object);
    if (object->_class->deallocate)
        object->_class->deallocate(object);
    else
        std::free(object);
}

// Only the window object is answered. It is retained, so the caller has to release it.
NPError getValue(NPP, NPNVariable variable, void *value)
{
    if (variable != NPNVWindowNPObject || browser().noWindowObject)
        return NPERR_GENERIC_ERROR;
    *static_cast<NPObject **>(value) = retainObject(&browser().windowObject);
    return NPERR_NO_ERROR;
}

// The script is recorded as Latin-1 and the result is always void. failEvaluate is read before
// onEvaluate runs, so a callback that changes it affects only later calls.
bool evaluate(NPP, NPObject *object, NPString *script, NPVariant *result)
{
    if (object != &browser().windowObject)
        qWarning("script evaluated in an object other than the window");
    const QString text = QString::fromLatin1(script->UTF8Characters, int(script->UTF8Length));
    browser().scripts.append(text);
    result->type = NPVariantType_Void;
    const bool failed = browser().failEvaluate;
    // The page's callback may end the instance: nothing of the plug-in is used after this.
    if (browser().onEvaluate)
        browser().onEvaluate(text);
    return !failed;
}

// Strings are freed with memFree because the plug-in allocates them with memalloc; the variant is
// left void.
void releaseVariantValue(NPVariant *variant)
{
    if (variant->type == NPVariantType_String)
        memFree(const_cast<NPUTF8 *>(variant->value.stringValue.UTF8Characters));
    else if (variant->type == NPVariantType_Object)
        releaseObject(variant->value.objectValue);
    variant->type = NPVariantType_Void;
}

// Zero-filled, so the window object has no methods; the constructor sets only its version.
NPClass windowClass = {};

} // namespace

FakeBrowser &FakeBrowser::instance()
{
    static FakeBrowser fake;
    return fake;
}

FakeBrowser::FakeBrowser()
{
    windowClass.structVersion = NP_CLASS_STRUCT_VERSION_3;
    windowObject._class = &windowClass;
    windowObject.referenceCount = 1;
    browserFuncs.size = sizeof browserFuncs;
    browserFuncs.version = 27;
    browserFuncs.memalloc = memAlloc;
    browserFuncs.memfree = memFree;
    browserFuncs.getvalue = getValue;
    browserFuncs.getstringidentifier = getStringIdentifier;
    browserFuncs.getstringidentifiers = getStringIdentifiers;
    browserFuncs.utf8fromidentifier = utf8FromIdentifier;
    browserFuncs.createobject = createObject;
    browserFuncs.retainobject = retainObject;
    browserFuncs.releaseobject = releaseObject;
    browserFuncs.evaluate = evaluate;
    browserFuncs.releasevariantvalue = releaseVariantValue;
    // Loaded last, because initialize receives browserFuncs and needs it filled.
    loadPlugin();
}

void FakeBrowser::loadPlugin()
{
    // RTLD_NOW resolves every symbol at load, so an unresolved symbol fails here instead of in the
    // middle of a test.
    void *library = dlopen(NPTELORAPLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        qFatal("cannot load the plug-in: %s", dlerror());
    getEntryPoints = reinterpret_cast<NP_GetEntryPointsFunc>(dlsym(library, "NP_GetEntryPoints"));
    initialize = reinterpret_cast<NP_InitializeFunc>(dlsym(library, "NP_Initialize"));
    shutdown = reinterpret_cast<NP_ShutdownFunc>(dlsym(library, "NP_Shutdown"));
    mimeDescription =
        reinterpret_cast<NP_GetMIMEDescriptionFunc>(dlsym(library, "NP_GetMIMEDescription"));
    if (!getEntryPoints || !initialize || !shutdown || !mimeDescription)
        qFatal("the plug-in lacks an entry point");
    pluginFuncs.size = sizeof pluginFuncs;
    if (getEntryPoints(&pluginFuncs) != NPERR_NO_ERROR ||
        initialize(&browserFuncs, nullptr) != NPERR_NO_ERROR)
        qFatal("the plug-in did not initialise");
}

// The same name always gives the same pointer: the heap string's address is the identifier, and
// identifierName reads the string back. Identifiers last for the whole process.
NPIdentifier FakeBrowser::identifier(const char *name)
{
    auto &table = identifiers();
    auto found = table.find(name);
    if (found != table.end())
        return found->second;
    // Any unique address serves as an identifier.
    NPIdentifier id = new std::string(name);
    table.emplace(name, id);
    return id;
}

QString FakeBrowser::identifierName(NPIdentifier identifier) const
{
    return QString::fromStdString(*static_cast<std::string *>(identifier));
}

// Clears the scripts and every failure switch, but not outstandingAllocations or liveObjects.
void FakeBrowser::resetRecords()
{
    scripts.clear();
    failCreateObject = false;
    noWindowObject = false;
    failEvaluate = false;
    onEvaluate = nullptr;
}

QStringList FakeBrowser::scriptsStartingWith(const QString &prefix) const
{
    QStringList found;
    for (const QString &script : scripts) {
        if (script.startsWith(prefix))
            found.append(script);
    }
    return found;
}

TestInstance::TestInstance(std::initializer_list<Attribute> attributes, uint16_t mode)
    : TestInstance(QVector<Attribute>(attributes), mode)
{
}

// `storage` holds copies of the attributes, and `names` and `values` point into those copies while
// newp runs.
TestInstance::TestInstance(const QVector<Attribute> &attributes, uint16_t mode)
{
    QVector<char *> names;
    QVector<char *> values;
    QList<QByteArray> storage;
    for (const auto &attribute : attributes) {
        storage.append(attribute.first);
        names.append(storage.last().data());
        storage.append(attribute.second);
        values.append(storage.last().data());
    }
    // A writable array, because newp takes a non-const char pointer.
    char mime[] = "application/x-telora-player";
    // The result is kept so the destructor destroys only an instance that newp created.
    m_newResult = FakeBrowser::instance().pluginFuncs.newp(
        mime, &m_npp, mode, int16_t(names.size()), names.data(), values.data(), nullptr);
}

TestInstance::~TestInstance()
{
    if (m_newResult == NPERR_NO_ERROR && !m_destroyed)
        destroy();
}

// Null if the plug-in offers no scriptable object; otherwise the caller has to release it.
NPObject *TestInstance::scriptable()
{
    NPObject *object = nullptr;
    FakeBrowser::instance().pluginFuncs.getvalue(&m_npp, NPPVpluginScriptableNPObject, &object);
    return object;
}

// Returns false without a scriptable object. When `result` is null, the value is released here;
// the object is released after the call either way.
bool TestInstance::invoke(const char *method, const QVector<NPVariant> &args, NPVariant *result)
{
    NPObject *object = scriptable();
    if (!object)
        return false;
    NPVariant ignored;
    ignored.type = NPVariantType_Void;
    NPVariant *out = result ? result : &ignored;
    out->type = NPVariantType_Void;
    const bool invoked = object->_class->invoke(object, FakeBrowser::instance().identifier(method),
                                                args.data(), uint32_t(args.size()), out);
    if (!result)
        FakeBrowser::instance().browserFuncs.releasevariantvalue(&ignored);
    FakeBrowser::instance().browserFuncs.releaseobject(object);
    return invoked;
}

// Gives -1 when the call fails or does not return an Int32.
int TestInstance::volume()
{
    NPVariant result;
    if (!invoke("getVolume", {}, &result) || result.type != NPVariantType_Int32)
        return -1;
    return result.value.intValue;
}

// A null widget passes a null native window.
NPError TestInstance::setWindow(QWidget *widget, uint32_t width, uint32_t height, NPWindowType type)
{
    NPWindow window = {};
    window.window = widget ? reinterpret_cast<void *>(widget->winId()) : nullptr;
    window.x = 10; // not used by the plug-in
    window.y = 20;
    window.width = width;
    window.height = height;
    window.type = type;
    return FakeBrowser::instance().pluginFuncs.setwindow(&m_npp, &window);
}

// Marks the instance destroyed first, so the destructor does not destroy it again.
NPError TestInstance::destroy()
{
    m_destroyed = true;
    return FakeBrowser::instance().pluginFuncs.destroy(&m_npp, nullptr);
}

NPVariant intVariant(int32_t value)
{
    NPVariant variant;
    variant.type = NPVariantType_Int32;
    variant.value.intValue = value;
    return variant;
}

NPVariant doubleVariant(double value)
{
    NPVariant variant;
    variant.type = NPVariantType_Double;
    variant.value.doubleValue = value;
    return variant;
}

NPVariant boolVariant(bool value)
{
    NPVariant variant;
    variant.type = NPVariantType_Bool;
    variant.value.boolValue = value;
    return variant;
}

NPVariant nullVariant()
{
    NPVariant variant;
    variant.type = NPVariantType_Null;
    return variant;
}

NPVariant voidVariant()
{
    NPVariant variant;
    variant.type = NPVariantType_Void;
    return variant;
}

// The text is not copied, so it has to outlive the variant. The variant must not go to
// releasevariantvalue, because its memory did not come from memAlloc.
NPVariant stringVariant(const QByteArray &text)
{
    NPVariant variant;
    variant.type = NPVariantType_String;
    variant.value.stringValue.UTF8Characters = text.constData();
    variant.value.stringValue.UTF8Length = uint32_t(text.size());
    return variant;
}
