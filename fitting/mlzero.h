// The objective of a binary target at a point whose slopes are all zero, from the training
// pass's crossproducts instead of a pass over the cached rows.
//
// With every slope zero all observations share the linear predictor (the intercept, or 0 under
// NOINT): the terms of -log L and of its derivatives take one value per target level, so -log L
// and the gradient are sums of the frequencies and of the column sums by level, and the Hessian's
// slope block is the weight times the crossproducts X'WX when both levels have the same weight
// (the logistic link at any intercept; every symmetric link at 0). The start point of a fit has
// zero slopes: its evaluations need no pass.
#pragma once

#include <cstdint>

struct ZMLCUMACC;
struct ZMLFIT;
struct ZSTATE;

struct ZMLZERO {
    int32_t m;          // active columns the sums are of
    int32_t pad_;
    const int32_t* act; // the active columns (the fit's own array: another fit has another)
    double w[2];        // frequency sums of the first (event) and of the other level
    double* s;          // 2m: per active column its weighted sum over the first level, then over the other
    double* q;          // m x m column-major, lower triangle: the weighted crossproducts X'WX
};

// The sums for fit from the packed lower triangle cp (order cols + 2: the intercept, the cols
// design columns, the target level) into z, its arrays (2m and m*m doubles) given by the
// caller. False when the rows are not those of a binary target (a level other than 0 or 1).
bool zmlzerofrom(const double* cp, int32_t cols, const ZMLFIT* fit, ZMLZERO* z);

// The sums of fit from the BY group's unswept crossproducts (the first utility member's last
// matrix), in the group's pool; null for a fit they do not serve (not a binary target, no
// intercept-and-slopes layout, no crossproducts kept).
ZMLZERO* zmlzeroload(ZSTATE* st, const ZMLFIT* fit);

// -log L, with grad the gradient and with hess the Hessian, at the cut point c (fit->nicpt of
// them, at most one) and the slopes beta into acc (reset by the caller, as the pass fills it):
// 0, 1 when a term cannot be computed (as the pass would answer), -1 when the sums do not serve
// (a slope not zero, a Hessian whose levels' weights differ, a record of another fit): the
// pass must run.
int32_t zmlzeroeval(const ZMLZERO* z, const ZMLFIT* fit, const double* c, const double* beta, bool grad, bool hess,
                    ZMLCUMACC* acc);
