// The line writer: formatted lines to the log, the listing or a file destination.
#pragma once

#include "zav/rt_line.h"

namespace zavh {

ZRTLINE* lineWriterTable();
void resetLineWriter();   // back to the listing, no pending text (each step starts so)

}  // namespace zavh
