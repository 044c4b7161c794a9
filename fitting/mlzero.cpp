// A binary target's objective at zero slopes from the training crossproducts.
#include "fitting/mlzero.h"

#include <cmath>
#include <vector>

#include "fitting/fit.h"
#include "fitting/mlcum.h"
#include "fitting/mlfit.h"
#include "frame/state/zstate.h"
#include "numeric/linkderiv.h"
#include "numeric/packed.h"

// Turns one packed crossproduct matrix into sums per target level, then answers evaluations at
// zero slopes from those sums alone. zmlzeroload reads the matrix and has zmlzerofrom split it;
// zmlzeroeval multiplies the sums by one link term per level. The record belongs to one fit's
// active array, matched by pointer. acc is added to only after every check has passed, so a result
// of 1 or -1 leaves it as it was.
bool zmlzerofrom(const double* cp, int32_t cols, const ZMLFIT* fit, ZMLZERO* z) {
    const int32_t m = fit->m, y = cols + 1;
    // The target column holds the level (0 or 1) of every row: its sum equals its sum of squares.
    const double W = cp[zpackidx(0, 0)], W1 = cp[zpackidx(y, 0)];
    // The negated comparisons also turn away NaN sums.
    if (W1 != cp[zpackidx(y, y)] || !(W > 0) || !(W1 >= 0) || !(W1 <= W)) return false;
    z->m = m;
    z->act = fit->act;
    // With a total of 10 and a target sum of 4, the levels get 6 and 4.
    z->w[0] = W - W1;
    z->w[1] = W1;
    for (int32_t j = 0; j < m; ++j) {
        const int32_t a = 1 + fit->act[j];
        const double other = cp[zpackidx(y, a)];
        z->s[j] = cp[zpackidx(a, 0)] - other;
        z->s[m + j] = other;
        for (int32_t l = 0; l <= j; ++l) z->q[(size_t)l * m + j] = cp[zpackidx(a, 1 + fit->act[l])];
    }
    return true;
}

ZMLZERO* zmlzeroload(ZSTATE* st, const ZMLFIT* fit) {
    if (fit->nfun > 0 || fit->nicpt > 1 || !fit->rows || st->nresp < 1) return nullptr;
    const int32_t cols = st->nresp, order = cols + 2;
    // An index equal to cols would pick the target's own row as a design column.
    for (int32_t j = 0; j < fit->m; ++j)
        if (fit->act[j] < 0 || fit->act[j] >= cols) return nullptr;
    // The index of the first element past the last row is the triangle's size: cols = 2 gives
    // order 4 and 10 values.
    std::vector<double> cp((size_t)zpackidx(order, 0));
    if (!zrsreadlast(st->util1, cp.data(), (int64_t)(cp.size() * sizeof(double)))) return nullptr;
    auto* z = zgroupalloc<ZMLZERO>(st, 1);
    if (!z) return nullptr;
    // The extra element keeps the request above zero when the fit has no slopes.
    z->s = zgroupalloc<double>(st, 2 * (int64_t)fit->m + 1);
    z->q = zgroupalloc<double>(st, (int64_t)fit->m * fit->m + 1);
    if (!z->s || !z->q || !zmlzerofrom(cp.data(), cols, fit, z)) return nullptr;
    return z;
}

int32_t zmlzeroeval(const ZMLZERO* z, const ZMLFIT* fit, const double* c, const double* beta, bool grad, bool hess,
                    ZMLCUMACC* acc) {
    const int32_t h = fit->nicpt, m = fit->m;
    if (!z || fit->nfun > 0 || h > 1 || z->m != m || z->act != fit->act) return -1;
    for (int32_t j = 0; j < m; ++j)
        if (beta[j] != 0.0) return -1;
    // The terms of the two levels at the common linear predictor.
    const double in[2] = {h == 1 ? c[0] : 0.0, 0.0};
    const int32_t modes[2] = {ZLINK_LOWER, ZLINK_UPPER};
    double v[2], d[2][5] = {};
    for (int32_t u = 0; u < 2; ++u) {
        if (fit->link.nlp(modes[u], in, nullptr, &v[u]) != 0) return 1;
        if ((grad || hess) && fit->link.dnlp(modes[u], in, nullptr, d[u]) != 0) return 1;
    }
    // q pools both levels, so a single weight must fit both; the intercept's own terms have no
    // such need.
    if (hess && m > 0 && d[0][1] != d[1][1]) return -1;
    const double* s0 = z->s;
    const double* s1 = z->s + m;
    acc->f += z->w[0] * v[0] + z->w[1] * v[1];
    if (grad || hess) {
        if (h == 1) acc->gi[0] += z->w[0] * d[0][0] + z->w[1] * d[1][0];
        for (int32_t j = 0; j < m; ++j) acc->gs[(size_t)j] += d[0][0] * s0[j] + d[1][0] * s1[j];
    }
    if (hess) {
        if (h == 1) {
            // For the logistic link at intercept 0 both weights are 0.25, so levels of 6 and 4 add
            // 2.5.
            acc->hii[0] += z->w[0] * d[0][1] + z->w[1] * d[1][1];
            for (int32_t j = 0; j < m; ++j) acc->his[(size_t)j] += d[0][1] * s0[j] + d[1][1] * s1[j];
        }
        for (int32_t l = 0; l < m; ++l)
            for (int32_t j = l; j < m; ++j) acc->hss[(size_t)l * m + j] += d[0][1] * z->q[(size_t)l * m + j];
        // Every slope part is 0: the extremes of the levels that have rows.
        if (m > 0) {
            // A level without weight gets the infinities that an empty minimum and an empty
            // maximum would have.
            acc->sep[0] = z->w[0] > 0 ? 0.0 : HUGE_VAL;
            acc->sep[1] = z->w[1] > 0 ? 0.0 : -HUGE_VAL;
            acc->sep[2] = acc->sep[3] = 0.0;
        }
    }
    return 0;
}
