// The line writer: formatted lines to the log, the listing or a file destination.
#pragma once

#include <string>

#include "zav/rt_line.h"

namespace zavh {

ZRTLINE* lineWriterTable();
void resetLineWriter();
// The unfinished log line, taken away (a text written whole to the log continues it).
std::string takePendingLog();   // back to the listing, no pending text (each step starts so)

}  // namespace zavh
