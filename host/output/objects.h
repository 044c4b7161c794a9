// Output-delivery objects: the root, output managers, tables, opened outputs, step groups and
// XML destinations, with the handler tables through which requests reach them.
//
// Every object starts with the ZOUTOBJ that modules read (its first handler table and its own
// end routine) and is known to the host by that address: a request or item that names any
// other address is refused. Objects made while a step runs are released when it ends.
#pragma once

#include <cstdint>

#include "zav/rt_out.h"

namespace zavh::out {

// A new root object (xoutnew).
int newRoot(ZOUTOBJ** out);

// Release the objects of a step (0: every object).
void releaseObjects(uint64_t step, bool all);

// Set and read the reason of the last refusal.
int refuse(int status, const char* fmt, ...);
void clearRefusal();

}  // namespace zavh::out
