// tirnpush's query over the database's zav_tirn: built, run, and every row handed to the
// caller's row callback through the object's row record.
#pragma once

#include "pushdown/tirnpush/tirnpush.h"

// Build and run the query of a run whose presence flags are set: 0, or 1 (the reason in the
// instance's journal).
int tirnpushqry(TIRNPUSHOBJ* o);
