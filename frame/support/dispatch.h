// Keyed dispatch of output-delivery requests.
#pragma once

#include <cstdint>

#include "zav/calls.h"

// Send a request to an output-delivery object: the handler registered for the code in the
// chain of handler tables that starts at table (null: the object's own first table) is called
// with (object, the entry's context, the handler's argument, count, items); the first table of
// the chain that holds the code decides. The handler's result, or 0x80008001 when no table
// holds the code. Callers pass a negative result to zrcchk.
int32_t zudispatch(ZOUTOBJ* obj, ZOUTHTAB* table, int32_t code, int32_t count, OUTITEM* items);
