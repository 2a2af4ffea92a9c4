#include "BrowserFuncs.h"

NPNetscapeFuncs *browserFuncs = nullptr;

namespace browser {

bool hasScriptingFunctions()
{
    return browserFuncs && browserFuncs->createobject && browserFuncs->retainobject &&
           browserFuncs->releaseobject && browserFuncs->getstringidentifiers &&
           browserFuncs->memalloc;
}

NPObject *createObject(NPP instance, NPClass *aClass)
{
    return browserFuncs && browserFuncs->createobject ? browserFuncs->createobject(instance, aClass)
                                                      : nullptr;
}

NPObject *retainObject(NPObject *object)
{
    return browserFuncs && browserFuncs->retainobject ? browserFuncs->retainobject(object)
                                                      : nullptr;
}

void releaseObject(NPObject *object)
{
    if (browserFuncs && browserFuncs->releaseobject && object)
        browserFuncs->releaseobject(object);
}

void getStringIdentifiers(const NPUTF8 **names, int32_t count, NPIdentifier *identifiers)
{
    if (browserFuncs && browserFuncs->getstringidentifiers)
        browserFuncs->getstringidentifiers(names, count, identifiers);
}

void *memAlloc(uint32_t size)
{
    return browserFuncs && browserFuncs->memalloc ? browserFuncs->memalloc(size) : nullptr;
}

NPError getValue(NPP instance, NPNVariable variable, void *value)
{
    return browserFuncs && browserFuncs->getvalue
               ? browserFuncs->getvalue(instance, variable, value)
               : NPError(NPERR_GENERIC_ERROR);
}

bool evaluate(NPP instance, NPObject *object, NPString *script, NPVariant *result)
{
    return browserFuncs && browserFuncs->evaluate &&
           browserFuncs->evaluate(instance, object, script, result);
}

void releaseVariantValue(NPVariant *variant)
{
    if (browserFuncs && browserFuncs->releasevariantvalue)
        browserFuncs->releasevariantvalue(variant);
}

} // namespace browser
