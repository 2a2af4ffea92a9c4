#pragma once

// Everything of the plug-in interface in one include.

#include "NpFunctionTables.h"
#include "NpRuntime.h"
#include "NpTypes.h"
