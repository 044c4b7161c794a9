// The statement parser's routine table (ZRT_PARSE), installed by hostInit.
#pragma once

#include "zav/rt_parse.h"

namespace zavh {

// Install the parser's routine table and its step-end bookkeeping.
void installParser();
// The routine table (for tests that call the services directly).
ZRTPARSE* parserTable();

}  // namespace zavh
