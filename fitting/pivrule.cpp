// The pivot rule of the sweeps that take SINGULAR=.
#include "fitting/pivrule.h"

#include <algorithm>
#include <cfloat>

namespace {

// The rounding of a diagonal per observation summed, in units of its raw value: each addition
// rounds the running sum (up to half an epsilon of it), the sweep of the intercepts subtracts two
// such sums, and the blocks of a threaded or blocked pass add their partial sums once more.
constexpr double kRoundPerObs = 8.0 * DBL_EPSILON;

}  // namespace

double zpivround(double nobs) { return kRoundPerObs * std::max(nobs, 1.0); }

double zpivtol(double raw, double adj, bool icpt, double singular, double round) {
    if (!(raw > 0)) return singular;
    if (!icpt) return raw * singular;
    return std::max(adj * singular, raw * round);
}

double zpivref(double raw, double adj, bool icpt, double singular, double round, double* bar) {
    if (!(raw > 0)) {
        *bar = singular;
        return 0.0;   // no reference: the pivot is not a candidate
    }
    if (!icpt) {
        *bar = singular;
        return raw;
    }
    if (!(singular > 0)) {
        *bar = round;
        return raw;
    }
    *bar = singular;
    return std::max(adj, raw * round / singular);
}
