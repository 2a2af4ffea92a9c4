#pragma once

#include "npapi/NpApi.h"

#include <QByteArray>

// The browser's side of the plug-in interface: the one function table every plug-in library
// receives, the process-wide identifiers and the scriptable objects' reference counting. The
// functions a plug-in may call but this host does not offer answer with an error.
namespace BrowserFunctions {

NPNetscapeFuncs *table();

QByteArray identifierName(NPIdentifier identifier);
NPIdentifier stringIdentifier(const QByteArray &name);

NPObject *createObject(NPP instance, NPClass *aClass);
NPObject *retainObject(NPObject *object);
void releaseObject(NPObject *object);
void releaseVariantValue(NPVariant *variant);
// A string variant whose characters are allocated as the plug-in's allocator does.
NPVariant stringVariant(const QByteArray &utf8);

} // namespace BrowserFunctions
