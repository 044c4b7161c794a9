/*
 * Holds one process-wide StepSource that each set replaces whole.
 */
#include "host/core/source.h"

namespace zavh {

namespace {
StepSource g_source;
}

void setStepSource(StepSource s) { g_source = std::move(s); }
const StepSource& stepSource() { return g_source; }

}  // namespace zavh
