// Rescaling of continued-fraction convergents, shared by the gamma and beta routines.
#pragma once

#include "numeric/exp.h"

#include <cmath>
#include <cstdint>

// Keeps four running convergent values in range: when *lead has left [lo, hi], it becomes its
// mantissa and the other three are scaled by the same power of two.
inline void zcfrescale(double* lead, double* o1, double* o2, double* o3, double lo, double hi) {
    double m = std::fabs(*lead);
    if (m >= lo && m <= hi) return;
    if (*lead == 0.0) return;
    int32_t e = 0;
    *lead = zusplit2(*lead, &e);
    *o1 = std::ldexp(*o1, -e);
    *o2 = std::ldexp(*o2, -e);
    *o3 = std::ldexp(*o3, -e);
}
