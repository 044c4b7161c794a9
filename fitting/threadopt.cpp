// Thread options.
#include "fitting/threadopt.h"

#include <cmath>

#include "zav/calls.h"

void zthropts(uint8_t* on, int32_t* count) {
    double v = 0;
    if (xoptnum("THREADS", 0, &v, ztaskhandle()) != 0) {
        xbug("problem with global threads option");
        xsteprc(ZRC_FAIL, 0);
        v = 0;
    }
    *on = v != 0 ? 1 : 0;
    v = 0;
    if (xoptnum("CPUCOUNT", 0, &v, ztaskhandle()) != 0) {
        xbug("problem with global cpucount option");
        xsteprc(ZRC_FAIL, 0);
        v = 0;
    }
    *count = std::isfinite(v) && std::fabs(v) < 2147483647.0 ? (int32_t)v : 0;
}
