// The levelization's test switch.
#include "design/lvfaults.h"

#include "host/ext/support/faults.h"

namespace {

zavx::FaultSwitch& faults() {
    static zavx::FaultSwitch f("korvamod", {"lvthread", "lvbuffer", "lvindex", "lvnotify", "lvmerge", "cellthread",
                                            "cellnodes", "cellmerge"});
    // Called on every access, so the environment's list is in place before zlvfaults replaces it
    // or zlvfault counts a hit, whichever comes first.
    f.setFromEnvironmentOnce();
    return f;
}

}  // namespace

int zlvfaults(const char* spec) { return faults().set(spec ? spec : "") ? 0 : -1; }

bool zlvfault(const char* point) { return faults().hit(point); }
