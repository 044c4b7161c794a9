// How a likelihood fit evaluates -log L and its derivatives. By default over the BY group's
// cached rows (zobjeval); the frame may choose, once per step, an evaluator that takes the fits
// elsewhere (the database of a TERADATA table) and hands it to the fits through the procedure
// state (ZSTATE::mleval). The fitting code calls only the two routines below and knows nothing
// of where the values come from.
#pragma once

#include <cstdint>

struct ZMLFIT;
struct ZSTATE;

// An evaluator of likelihood fits, chosen by the frame.
struct ZMLEVALUATOR {
    // Before a fit's optimization: 0 the evaluator takes this fit, -1 it does not (the fit runs
    // on its cached rows), 1 its preparation failed (its messages are in the log): the fit fails.
    int32_t (*prepare)(ZSTATE* st, ZMLFIT* fit);
    // -log L of a fit it took at x into *f, with grad (may be null) the gradient and with hess
    // (may be null) the packed Hessian: 0 done, 1 failed, -1 not a fit it took.
    int32_t (*evaluate)(ZSTATE* st, const ZMLFIT* fit, const double* x, double* f, double* grad, double* hess);
    // The extremes of the linear predictors over the rows at the fit's estimates (its last
    // evaluation, which took the Hessian), n values: a binary fit's {least of the event level,
    // greatest of the other, least, greatest} of eta without the intercept; a nominal fit's per
    // response position j (nfun + 1 of them) {least of level j, greatest of the others, least,
    // greatest} of eta_j - log(sum over o != j of exp(eta_o)). 0 known, else not (may be null).
    int32_t (*extremes)(ZSTATE* st, const ZMLFIT* fit, double* sep, int32_t n);
};

// Let the step's evaluator take the fit: its prepare's result, or -1 without an evaluator.
int32_t zmlprepeval(ZSTATE* st, ZMLFIT* fit);

// The step's evaluator's extremes of a fit it took (see ZMLEVALUATOR): 0 known, else not.
int32_t zmlevalextremes(ZSTATE* st, const ZMLFIT* fit, double* sep, int32_t n);

// -log L of the fit at x into *f, with grad its gradient and with hess its packed Hessian: by the
// step's evaluator when it took the fit, else over the cached rows (zobjeval, fitting/mlfit.h,
// with increments for an ordinal fit's intercepts).
int32_t zmlobjeval(ZSTATE* st, const ZMLFIT* fit, const double* x, double* f, double* grad, double* hess,
                   bool increments);
