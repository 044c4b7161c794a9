// The blocked objective pass of the cumulative-link models (binary and ordinal targets) over a
// range of the cached rows, into the sums of one thread.
//
// Per block of rows: the slope parts of the linear predictors by one matrix-vector product, the
// per-row terms of -log L (the logit link by its closed forms, the others through the link
// triple), then the slope gradient by a matrix-vector product and the slope block of the Hessian
// by a rank-k update of the rows scaled by the square roots of their weights. The intercepts
// touch at most two entries per row and are summed per row.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "fitting/mlsums.h"

struct ZMLFIT;

// The sums of one pass (or of one thread's share of it). Parameters: the h intercepts (as cut
// points), then the m slopes.
// The blocks: gi h (by the cut points), gs m, hii h x h (column-major, full), his m x h, hss
// m x m (lower triangle, column-major).
struct ZMLCUMACC : ZMLPASSSUMS {
    int32_t h = 0;                 // intercepts
    int32_t m = 0;                 // slopes
    // Passes with the Hessian of a binary target (at most one intercept) also keep the extremes
    // of the slope parts s of the linear predictors over the rows of nonzero frequency (the
    // separation check at the estimates reads them): the least s of the first level, the largest
    // of the other levels, the least and the largest of all.
    double sep[4] = {HUGE_VAL, -HUGE_VAL, HUGE_VAL, -HUGE_VAL};
    // Size and zero the sums for the fit and what is asked for.
    void reset(int32_t nh, int32_t nm, bool grad, bool hess);
    // Add other (a later thread's share) into these: the sums element by element, the extremes.
    void add(const ZMLCUMACC& other);
    // Add only other's -log L and extremes (its vectors added by parts on the threads).
    void addScalars(const ZMLCUMACC& other);
};

// The per-row terms of a pass with the Hessian, kept for a pass over other columns at the same
// point (the score statistics of the columns out of the model): for row r of the cache, g[r] the
// gradient coefficient of its slope part, w[r] its Hessian weight, and with more than one
// intercept cross[q * rows + r] its Hessian weight with cut point q (null with at most one: the
// weight with the single cut point is w[r]).
struct ZMLROWTERMS {
    double* g;             // rows of the cache
    double* w;             // rows of the cache
    double* cross;         // rows x intercepts, column-major (more than one intercept), else null
    int64_t rows;          // the rows of the cache (the leading dimension of cross)
};

// -log L, with grad its gradient and with hess its Hessian, of rows [first, last) at the cut
// points c (fit->nicpt of them) and the slopes beta (fit->m) into acc (reset by the caller);
// with keep (and hess) also the rows' terms. 0, or 1 when a row's term cannot be computed.
int32_t zmlcumpass(const ZMLFIT* fit, const double* c, const double* beta, int64_t first, int64_t last, bool grad,
                   bool hess, ZMLCUMACC* acc, ZMLROWTERMS* keep = nullptr);

// The packed Hessian (lower triangle by rows, n = h + m) and the gradient of the parameter
// vector (intercepts first) from the sums; either may be null.
void zmlcumstore(const ZMLCUMACC& acc, double* grad, double* hess);
