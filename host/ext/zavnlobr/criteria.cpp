/*
 * Decides whether an iterate ends the run and words the criterion for the log. test() turns the
 * state and the technique's statistics into nine yes-or-no results, then updates in run_ how many
 * successive times each has held, so its answer depends on the earlier calls as well. A statistic
 * left at NaN fails its comparison, which switches off a criterion that does not apply. describe()
 * turns the returned code back into text, with the tolerance in the form the log uses.
 */
#include "host/ext/zavnlobr/criteria.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/ext/zavnlobr/driver.h"
#include "host/ext/zavnlobr/linalg.h"

namespace nlob {

namespace {

// a / b for a relative criterion: 0 when both are 0, +inf when only b is.
double ratio(double a, double b) {
    if (b > 0) return a / b;
    return a == 0 ? 0.0 : std::numeric_limits<double>::infinity();
}

// A tolerance as the log shows it: "1E-8", "0.001", "1E-5".
std::string shown(double v) {
    // snprintf gives 1e-08, which becomes 1E-8: the zeros in front of the exponent go, but its
    // last digit stays, and a plus sign is dropped.
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    std::string s = buf;
    size_t e = s.find('e');
    if (e == std::string::npos) return s;
    std::string mant = s.substr(0, e), exp = s.substr(e + 1);
    char sign = exp[0] == '-' ? '-' : 0;
    size_t p = (exp[0] == '-' || exp[0] == '+') ? 1 : 0;
    while (p + 1 < exp.size() && exp[p] == '0') ++p;
    return mant + "E" + (sign ? std::string(1, sign) : std::string()) + exp.substr(p);
}

}  // namespace

int Criteria::test(const RunState& st, const Box& box, const Measures& m) {
    const bool have = st.k >= 1 && !st.xprev.empty();
    const int n = st.n;
    double dx2 = 0, xrel = 0;
    if (have)
        for (int j = 0; j < n; ++j) {
            double d = st.x[j] - st.xprev[j];
            dx2 += d * d;
            xrel = std::max(xrel, ratio(std::fabs(d), std::max({std::fabs(st.x[j]), std::fabs(st.xprev[j]), s_.xsize})));
        }
    const double df = have ? std::fabs(st.fprev - st.f) : 0;
    const bool grad = !m.simplex && !st.g.empty();

    // The changes of x and f (the simplex's size and spread) count only where no bound of the
    // step's length made them small: INSTEP=1E-10 would otherwise "converge" at the start values.
    const bool moved = !st.cut;
    bool holds[10] = {};
    holds[NLB_CONV_ABSCONV] = st.f <= s_.absconv;
    holds[NLB_CONV_ABSFCONV] = moved && (m.simplex ? m.spread <= s_.absfconv : have && df <= s_.absfconv);
    holds[NLB_CONV_ABSGCONV] = grad && box.maxFreeGradient(st.x.data(), st.g.data()) <= s_.absgconv;
    holds[NLB_CONV_ABSXCONV] = moved && (m.simplex ? m.size <= s_.absxconv : have && std::sqrt(dx2) <= s_.absxconv);
    holds[NLB_CONV_FCONV] = moved && (m.simplex ? ratio(m.spread, std::max(std::fabs(m.fhigh), s_.fsize)) <= s_.fconv
                                                : have && ratio(df, std::max(std::fabs(st.fprev), s_.fsize)) <= s_.fconv);
    // Unlike the change criteria, the predicted reduction is tested even after a cut step, except
    // for the simplex.
    holds[NLB_CONV_FCONV2] = m.simplex ? moved && m.sd <= s_.fconv2 : m.fconv2 <= s_.fconv2;
    holds[NLB_CONV_GCONV] = grad && m.gconv <= s_.gconv;
    holds[NLB_CONV_GCONV2] = grad && m.gconv2 <= s_.gconv2;
    holds[NLB_CONV_XCONV] = moved && (m.simplex ? m.relsize <= s_.xconv : have && xrel <= s_.xconv);

    const int need[10] = {0, 1, s_.nabsf, s_.nabsg, s_.nabsx, s_.nf, s_.nf2, s_.ng, s_.ng2, s_.nx};
    int code = 0;
    // The loop goes on after a code is found, because each count must see this iterate. With a
    // need of 2, results of yes, no, yes give counts 1, 0, 1 and no end. The lowest code wins when
    // several qualify.
    for (int c = 1; c <= 9; ++c) {
        run_[c] = holds[c] ? run_[c] + 1 : 0;
        if (!code && run_[c] >= need[c]) code = c;
    }
    return code;
}

std::string Criteria::describe(int code) const {
    switch (code) {
        // ABSCONV is compared in minimization sense, so the sense factor restores the sign for the
        // log.
        case NLB_CONV_ABSCONV: return "ABSCONV=" + shown(s_.sense * s_.absconv);
        case NLB_CONV_ABSFCONV: return "ABSFCONV=" + shown(s_.absfconv);
        case NLB_CONV_ABSGCONV: return "ABSGCONV=" + shown(s_.absgconv);
        case NLB_CONV_ABSXCONV: return "ABSXCONV=" + shown(s_.absxconv);
        case NLB_CONV_FCONV: return "FCONV=" + shown(s_.fconv);
        case NLB_CONV_FCONV2: return "FCONV2=" + shown(s_.fconv2);
        case NLB_CONV_GCONV: return "GCONV=" + shown(s_.gconv);
        case NLB_CONV_GCONV2: return "GCONV2=" + shown(s_.gconv2);
        case NLB_CONV_XCONV: return "XCONV=" + shown(s_.xconv);
        default: return "";
    }
}

}  // namespace nlob
