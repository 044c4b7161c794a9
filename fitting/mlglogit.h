// The generalized-logit (nominal target) likelihood: the objective pass over the cached rows,
// the response maps and start values of the fit, and the separation check at the estimates.
//
// Each used target level other than the reference level has a response function j = 0..k-1, a
// linear predictor eta_j = b_(0,j) + sum over active columns c of b_(c,j) x_c; the reference
// level's predictor is 0 and the level probabilities are the softmax of the predictors. The
// parameters go column by column of the design row (the intercept first, absent under NOINT),
// the response functions varying fastest: b_(c,j) is parameter c*k + j.
#pragma once

#include <cstdint>
#include <vector>

#include "fitting/mlsums.h"

struct ZMLFIT;
struct ZSTATE;

// The sums of one objective pass of a nominal fit (or of one thread's share of it). For each
// pair of response functions j >= j' (pair index j(j+1)/2 + j') the Hessian weight of a row is
// q = w p_j ([j = j'] - p_j'). The blocks: gi k (by the intercepts), gs k x m (column-major, the
// parameter order), hii per pair the sum of q, his per pair m the sum of q x, hss per pair m x m
// the sum of q x x' (lower triangle, column-major).
struct ZMLGLACC : ZMLPASSSUMS {
    int32_t k = 0;                 // response functions
    int32_t m = 0;                 // active columns (slopes per response function)
    bool icpt = false;             // the fit has intercepts
    // Size and zero the sums for the fit and what is asked for.
    void reset(const ZMLFIT* fit, bool grad, bool hess);
};

// -log L of a nominal fit at b over rows [first, last) into acc (reset by the caller), with grad
// its gradient sums and with hess its Hessian sums. Per block of rows the predictors and the
// gradient come from the row kernels of fitting/mlglkern.h and each pair's Hessian block from a
// rank-k update of the rows scaled by the square roots of |q| (q has one sign per pair); at
// slopes all 0, from one update of the rows' weighted crossproducts. For one range of rows the
// sums are the same to the bit on every run. 0 (1 only when the BLAS library's buffer cannot be
// had on a worker thread); the caller checks that the sum is finite.
int32_t zglpass(const ZMLFIT* fit, const double* b, int64_t first, int64_t last, bool grad, bool hess, ZMLGLACC* acc);

// The gradient and the packed Hessian in parameter order from the sums; either may be null.
void zglstore(const ZMLGLACC& acc, double* grad, double* hess);

// -log L of a nominal fit at b into *f; with grad, the gradient; with hess, also the exact
// packed Hessian, the sum over rows of w (diag(p) - p p') (Kronecker) x x'. A probability below
// 1e-10 contributes its tangent log 1e-10 - 1 + p 1e10 instead of log p. 0, or 1 when the sum is
// not finite.
int32_t zobjglogit(const ZMLFIT* fit, const double* b, double* f, double* grad, double* hess);

// The response maps of the BY group (fit->nlev, nfun, resp, lvresp and the reference level),
// the parameter counts (nicpt, n) for fit->m active columns, and, in fit->est (n doubles from
// the group's pool, made here), the start values: log(w_l / w_ref) for each intercept, 0 for
// the slopes; fit->f0 is -log L of the intercept-only model.
void znomprep(ZSTATE* st, ZMLFIT* fit);

// The response maps of a nominal target of L levels with reference level ref (fit->nlev, ref,
// resp, lvresp from the group's pool, nfun): one response function per level but the reference,
// in level order; with used, a level without training observations has none (resp -1). The
// reference is response nfun.
void znommaps(ZSTATE* st, ZMLFIT* fit, int32_t L, int32_t ref, bool used);

// The softmax probabilities of the k + 1 response functions at the design row x (fit->nicpt
// ? 1 : 0 intercept entries, then the m active columns) into p; the response with the largest
// predictor (the reference at ties with 0, else the lowest response).
int32_t zglprobs(const ZMLFIT* fit, const double* b, const double* x, double* p);

// Separation at the estimates: a target level whose fitted log-odds against the other levels
// puts all its observations above (or on) every other observation. Notes it in the log, raises
// the return code to 4 and records it in fit->separated (2 complete, 1 quasi-complete).
void znomseparation(ZSTATE* st, ZMLFIT* fit);
