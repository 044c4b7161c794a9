// Performance tables: the thread and utility-file settings (PerfSettings, a factoid table
// under "Common.Factoid") and the seconds spent in the threaded sections of the step
// (ScalableTiming).
#pragma once

#include "results/tabstate.h"

void ztabperf(ZTABSTATE* st);
void ztiming(ZTABSTATE* st);
