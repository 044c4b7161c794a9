// The convergence criteria (their definitions are in zav/nlobr.h): which one holds at an
// iterate, counting the successive iterations a criterion asks for.
#pragma once

#include <limits>
#include <string>

#include "host/ext/zavnlobr/box.h"
#include "host/ext/zavnlobr/settings.h"

namespace nlob {

struct RunState;

// Statistics a technique gives for its current point (NaN: does not apply).
struct Measures {
    double gconv = std::numeric_limits<double>::quiet_NaN();    // g'H^-1 g / max(|f|, FSIZE), or CONGRA's
    double gconv2 = std::numeric_limits<double>::quiet_NaN();   // max |g_j| / sqrt(max(|f|, FSIZE) H_jj)
    double fconv2 = std::numeric_limits<double>::quiet_NaN();   // predicted reduction
    bool simplex = false;       // Nelder-Mead: the statistics below replace the iterate changes
    double spread = 0;          // f_high - f_low
    double fhigh = 0;           // f_high
    double sd = 0;              // standard deviation of the vertex values
    double size = 0;            // largest distance of a vertex from the best one
    double relsize = 0;         // largest relative coordinate distance from the best vertex
};

class Criteria {
public:
    explicit Criteria(const Settings& s) : s_(s) {}
    // The code (NLB_CONV_*) of the first criterion that holds at the state's iterate, 0 when
    // none does. Counts successive iterations; call once per iteration.
    int test(const RunState& st, const Box& box, const Measures& m);
    // Forget the successive iterations counted so far (after a restart).
    void reset() {
        for (int& r : run_) r = 0;
    }
    // "GCONV=1E-8" for a code.
    std::string describe(int code) const;

private:
    const Settings& s_;
    int run_[10] = {};   // successive iterations each criterion has held
};

}  // namespace nlob
