/*
 * Keeps the iterates of a bound-constrained minimisation between per-variable lower and upper
 * limits. init must come first, since it sets the size, the limits and the any_ flag that lets the
 * other methods skip bound work. For a step, freeSet picks the variables that may move,
 * dropOutward thins that set once a direction is known, maxStep gives the longest feasible length
 * and advance takes it.
 */
#include "host/ext/zavnlobr/box.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace nlob {

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();
}

// A null array, a NaN or a value at or beyond DBL_MAX in size means no bound. Equal bounds are
// accepted and fix the variable; crossed ones stop the loop with the index in bad.
bool Box::init(int n, const double* lower, const double* upper, int* bad) {
    n_ = n;
    lo_.assign((size_t)n, -kInf);
    hi_.assign((size_t)n, kInf);
    any_ = false;
    for (int i = 0; i < n; ++i) {
        if (lower && !std::isnan(lower[i]) && lower[i] > -DBL_MAX) lo_[i] = lower[i];
        if (upper && !std::isnan(upper[i]) && upper[i] < DBL_MAX) hi_[i] = upper[i];
        if (lo_[i] > hi_[i]) {
            if (bad) *bad = i;
            return false;
        }
        if (lo_[i] > -kInf || hi_[i] < kInf) any_ = true;
    }
    return true;
}

int Box::finiteLower() const {
    return (int)std::count_if(lo_.begin(), lo_.end(), [](double v) { return v > -kInf; });
}

int Box::finiteUpper() const {
    return (int)std::count_if(hi_.begin(), hi_.end(), [](double v) { return v < kInf; });
}

// With x = 1, d = -2 and a lower bound of 0, t = 0.5 lands on exactly 0, so active's plain
// comparisons count it. out must not be x, because x[i] is compared after out[i] is written.
bool Box::advance(const double* x, const double* d, double t, double* out) const {
    bool changed = false;
    for (int i = 0; i < n_; ++i) {
        double v = x[i] + t * d[i];
        if (any_) {
            // The step reaches the bound at t_i = (bound - x) / d; snap when t is there but for
            // the rounding of the products.
            if (d[i] < 0 && lo_[i] > -kInf && t * d[i] <= (lo_[i] - x[i]) * (1 - 1e-12)) v = lo_[i];
            else if (d[i] > 0 && hi_[i] < kInf && t * d[i] >= (hi_[i] - x[i]) * (1 - 1e-12)) v = hi_[i];
            v = std::clamp(v, lo_[i], hi_[i]);
        }
        out[i] = v;
        changed = changed || v != x[i];
    }
    return changed;
}

int Box::project(double* x) const {
    int moved = 0;
    if (!any_) return 0;
    for (int i = 0; i < n_; ++i) {
        double v = std::clamp(x[i], lo_[i], hi_[i]);
        if (v != x[i]) {
            x[i] = v;
            ++moved;
        }
    }
    return moved;
}

void Box::freeSet(const double* x, const double* g, std::vector<int>& free) const {
    free.clear();
    for (int i = 0; i < n_; ++i)
        if (!any_ || !held(i, x[i], g[i])) free.push_back(i);
}

// d is packed like free: d[k] belongs to variable free[k]. It is not repacked, so after true the
// two no longer match.
bool Box::dropOutward(const double* x, const std::vector<double>& d, std::vector<int>& free) const {
    if (!any_) return false;
    std::vector<int> kept;
    kept.reserve(free.size());
    for (size_t k = 0; k < free.size(); ++k) {
        int i = free[k];
        bool out = (x[i] <= lo_[i] && d[k] < 0) || (x[i] >= hi_[i] && d[k] > 0);
        if (!out) kept.push_back(i);
    }
    bool changed = kept.size() != free.size();
    free.swap(kept);
    return changed;
}

double Box::maxStep(const double* x, const double* d) const {
    double t = kInf;
    if (!any_) return t;
    for (int i = 0; i < n_; ++i) {
        // The floor of 0 stops an x slightly outside its bound from giving a negative step.
        if (d[i] < 0 && lo_[i] > -kInf) t = std::min(t, std::max(0.0, (lo_[i] - x[i]) / d[i]));
        else if (d[i] > 0 && hi_[i] < kInf) t = std::min(t, std::max(0.0, (hi_[i] - x[i]) / d[i]));
    }
    return t;
}

// A variable with equal bounds counts once.
int Box::active(const double* x) const {
    int a = 0;
    if (!any_) return 0;
    for (int i = 0; i < n_; ++i)
        if (x[i] <= lo_[i] || x[i] >= hi_[i]) ++a;
    return a;
}

double Box::maxFreeGradient(const double* x, const double* g) const {
    double m = 0;
    for (int i = 0; i < n_; ++i)
        if (!any_ || !held(i, x[i], g[i])) m = std::max(m, std::fabs(g[i]));
    return m;
}

}  // namespace nlob
