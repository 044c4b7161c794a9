/*
 * Turns the caller's callbacks into checked numbers for the techniques. call() puts the point into
 * the shared record and runs the callback; the public methods then test what it stored and
 * multiply it by sense_, so with -1 a value of 5 comes back as -5. A failed evaluation counts
 * once, since a failed call() returns before the second increment.
 */
#include "host/ext/zavnlobr/evaluate.h"

#include <cmath>
#include <cstring>

#include "host/core/step.h"

namespace nlob {

bool Evaluator::call(NLBCALLBACK cb, const double* x) {
    size_t n = b_.xeval.size();
    if (x != b_.xeval.data()) std::memcpy(b_.xeval.data(), x, n * sizeof(double));
    b_.iter.evalflag = 0;
    zavh::FpShield shield;
    int rc = cb(b_.obj);
    bool ok = rc == 0 && shield.raised() == 0;
    if (!ok) ++fails_;
    return ok;
}

// On false the elements before the bad one are already overwritten, so the target must not be
// used.
bool Evaluator::finiteCopy(const double* from, double* to, size_t count) const {
    for (size_t i = 0; i < count; ++i) {
        double v = from[i];
        if (!std::isfinite(v)) return false;
        to[i] = sense_ * v;
    }
    return true;
}

bool Evaluator::objective(const double* x, double* f) {
    // A callback that returns 0 without storing f leaves this NaN, which the finite test below
    // rejects.
    b_.values.f = std::nan("");
    if (!call(b_.callbacks.objective, x)) return false;
    double v = b_.values.f;
    if (!std::isfinite(v)) {
        ++fails_;
        return false;
    }
    *f = sense_ * v;
    return true;
}

bool Evaluator::gradient(const double* x, double* g) {
    if (!call(b_.callbacks.gradient, x)) return false;
    if (!finiteCopy(b_.grad.data(), g, b_.grad.size())) {
        ++fails_;
        return false;
    }
    return true;
}

bool Evaluator::hessian(const double* x, double* g, double* h) {
    if (!call(b_.callbacks.hessian, x)) return false;
    if (!finiteCopy(b_.grad.data(), g, b_.grad.size()) || !finiteCopy(b_.hessian.data(), h, b_.hessian.size())) {
        ++fails_;
        return false;
    }
    return true;
}

}  // namespace nlob
