/*
 * Declares the C types that a browser and a plug-in exchange for scripting: opaque identifiers,
 * length-counted UTF-8 strings, a tagged variant and a class table of function pointers. A
 * scriptable object begins with an NPObject header whose _class points to its NPClass, and its
 * behaviour is reached only through that table's entries, with arguments and results passed as
 * NPVariants.
 */
#pragma once

// The scripting extension of the plug-in interface: identifiers, variants and scriptable
// objects, declared from the documented binary interface (LP64).

#include "NpTypes.h"

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef char NPUTF8;
typedef void *NPIdentifier;

// A UTF-8 string with an explicit length; not zero-terminated in general.
typedef struct _NPString
{
    const NPUTF8 *UTF8Characters;
    // Counts bytes, not characters: a two-byte UTF-8 character adds 2.
    uint32_t UTF8Length;
} NPString;

typedef enum {
    NPVariantType_Void = 0,
    NPVariantType_Null = 1,
    NPVariantType_Bool = 2,
    NPVariantType_Int32 = 3,
    NPVariantType_Double = 4,
    NPVariantType_String = 5,
    NPVariantType_Object = 6
} NPVariantType;

typedef struct NPObject NPObject;
typedef struct NPClass NPClass;

typedef struct _NPVariant
{
    // Selects which member of value is meaningful; Void and Null use none of them.
    NPVariantType type;
    union {
        bool boolValue;
        int32_t intValue;
        double doubleValue;
        // On LP64 this 16-byte member (8-byte pointer, 4-byte length and padding) is the widest,
        // so value is 16 bytes at offset 8 and NPVariant is 24 bytes.
        NPString stringValue;
        NPObject *objectValue;
    } value;
} NPVariant;

typedef NPObject *(*NPAllocateFunctionPtr)(NPP npp, NPClass *aClass);
typedef void (*NPDeallocateFunctionPtr)(NPObject *npobj);
typedef void (*NPInvalidateFunctionPtr)(NPObject *npobj);
typedef bool (*NPHasMethodFunctionPtr)(NPObject *npobj, NPIdentifier name);
// args points to argCount variants, and the result variant is written through result.
typedef bool (*NPInvokeFunctionPtr)(NPObject *npobj, NPIdentifier name, const NPVariant *args,
                                    uint32_t argCount, NPVariant *result);
typedef bool (*NPInvokeDefaultFunctionPtr)(NPObject *npobj, const NPVariant *args,
                                           uint32_t argCount, NPVariant *result);
typedef bool (*NPHasPropertyFunctionPtr)(NPObject *npobj, NPIdentifier name);
typedef bool (*NPGetPropertyFunctionPtr)(NPObject *npobj, NPIdentifier name, NPVariant *result);
typedef bool (*NPSetPropertyFunctionPtr)(NPObject *npobj, NPIdentifier name,
                                         const NPVariant *value);
typedef bool (*NPRemovePropertyFunctionPtr)(NPObject *npobj, NPIdentifier name);
typedef bool (*NPEnumerationFunctionPtr)(NPObject *npobj, NPIdentifier **value, uint32_t *count);
typedef bool (*NPConstructFunctionPtr)(NPObject *npobj, const NPVariant *args, uint32_t argCount,
                                       NPVariant *result);

// Class structure versions: 1 has no enumerate/construct, 3 has both.
enum {
    NP_CLASS_STRUCT_VERSION_1 = 1,
    NP_CLASS_STRUCT_VERSION_2 = 2,
    NP_CLASS_STRUCT_VERSION_3 = 3
};

struct NPClass
{
    // The host reads this first to know which later entries exist, and entry order is binary
    // layout, so it must not change.
    uint32_t structVersion;
    NPAllocateFunctionPtr allocate;
    NPDeallocateFunctionPtr deallocate;
    NPInvalidateFunctionPtr invalidate;
    NPHasMethodFunctionPtr hasMethod;
    NPInvokeFunctionPtr invoke;
    NPInvokeDefaultFunctionPtr invokeDefault;
    NPHasPropertyFunctionPtr hasProperty;
    NPGetPropertyFunctionPtr getProperty;
    NPSetPropertyFunctionPtr setProperty;
    NPRemovePropertyFunctionPtr removeProperty;
    NPEnumerationFunctionPtr enumerate;
    NPConstructFunctionPtr construct;
};

// Header of every scriptable object; the browser manages both fields.
struct NPObject
{
    NPClass *_class;
    uint32_t referenceCount;
};

#ifdef __cplusplus
}
#endif
