#pragma once

#include "npapi/NpApi.h"

// The browser's function table, handed over by NP_Initialize and kept until the library is
// unloaded.
extern NPNetscapeFuncs *browserFuncs;

// Calls into the browser. Each one fails softly (null, false, an error code) when the browser
// did not provide the function, instead of jumping through a null pointer.
namespace browser {

bool hasScriptingFunctions();
NPObject *createObject(NPP instance, NPClass *aClass);
NPObject *retainObject(NPObject *object);
void releaseObject(NPObject *object);
void getStringIdentifiers(const NPUTF8 **names, int32_t count, NPIdentifier *identifiers);
void *memAlloc(uint32_t size);
NPError getValue(NPP instance, NPNVariable variable, void *value);
bool evaluate(NPP instance, NPObject *object, NPString *script, NPVariant *result);
void releaseVariantValue(NPVariant *variant);

} // namespace browser
