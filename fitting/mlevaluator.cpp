// The likelihood evaluations of a fit: the step's evaluator or the cached rows.
#include "fitting/mlevaluator.h"

#include "fitting/mlfit.h"
#include "frame/state/zstate.h"

int32_t zmlprepeval(ZSTATE* st, ZMLFIT* fit) {
    const ZMLEVALUATOR* ev = st->mleval;
    // A missing prepare counts as a refusal (-1), after which zmlfit fails the fit unless it has
    // cached rows.
    return ev && ev->prepare ? ev->prepare(st, fit) : -1;
}

int32_t zmlobjeval(ZSTATE* st, const ZMLFIT* fit, const double* x, double* f, double* grad, double* hess,
                   bool increments) {
    // Only a negative code falls through to the cached rows; a failure of 1 is returned, not
    // retried there.
    if (const ZMLEVALUATOR* ev = st ? st->mleval : nullptr; ev && ev->evaluate)
        if (const int32_t rc = ev->evaluate(st, fit, x, f, grad, hess); rc >= 0) return rc;
    return zobjeval(fit, x, f, grad, hess, increments);
}

int32_t zmlevalextremes(ZSTATE* st, const ZMLFIT* fit, double* sep, int32_t n) {
    const ZMLEVALUATOR* ev = st ? st->mleval : nullptr;
    // Any nonzero result makes separation() return without a verdict.
    return ev && ev->extremes ? ev->extremes(st, fit, sep, n) : -1;
}
