// The column scaling of the likelihood fits: the optimizer works on the design columns centred
// and scaled to [-1, 1] over the group's training rows (z = (x - a) b), which keeps the
// conjugate-gradient and quasi-Newton techniques well conditioned whatever the units of the
// inputs. The evaluators keep the rows as read: the optimizer's point is mapped to the
// parameters of the rows (raw = T scaled) before each evaluation and the derivatives back
// (g' = T'g, H' = T'HT). NOSCALING makes T the identity.
#include "fitting/mlscale.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "fitting/fit.h"
#include "fitting/mlfit.h"
#include "fitting/mlrows.h"
#include "frame/state/zstate.h"

namespace {

constexpr double kTinyDivisor = 1.491668147e-154;       // a half-range below it is not inverted
constexpr double kHugeInverse = 6.703903961555868e+153;   // the inverse taken in its place

inline int64_t rowstart(int64_t i) { return i * (i + 1) / 2; }

}  // namespace

void zmlcolscaleset(ZSTATE* st, double* s, bool any) {
    const int32_t c = st->nresp;
    st->colscale = nullptr;
    if (!s || c <= 0) return;
    double* pair = s + 2 * (int64_t)c;
    for (int32_t j = 0; j < c; ++j) {
        const double lo = any ? s[2 * j] : 0.0, hi = any ? s[2 * j + 1] : 0.0;
        double a = 0.0, d = 1.0;
        if (st->noscaling) {
            d = 1.0;
        } else if (st->noint) {
            d = std::max(std::fabs(lo), std::fabs(hi));
        } else {
            a = (lo + hi) / 2;
            d = hi - a;
        }
        pair[2 * j] = a;
        pair[2 * j + 1] = d < kTinyDivisor ? kHugeInverse : 1.0 / d;
    }
    st->colscale = s;
}

void zmlscaleprep(ZSTATE* st, ZMLFIT* fit) {
    fit->scb = nullptr;
    fit->sca = nullptr;
    fit->scq = nullptr;
    if (!st->colscale || st->noscaling || fit->m == 0) return;
    const double* pair = st->colscale + 2 * (int64_t)st->nresp;
    const int32_t n = fit->n, kf = fit->nfun, icpt = fit->nicpt > 0 ? 1 : 0;
    fit->sca = zgroupalloc<double>(st, n);
    fit->scb = zgroupalloc<double>(st, n);
    fit->scq = zgroupalloc<int32_t>(st, n);
    for (int32_t p = 0; p < n; ++p) {
        fit->scb[p] = 1.0;
        fit->scq[p] = -1;
    }
    for (int32_t j = 0; j < fit->m; ++j) {
        const double a = pair[2 * fit->act[j]], b = pair[2 * fit->act[j] + 1];
        if (kf > 0) {
            // Nominal: column j's slope of response function r shifts intercept r.
            for (int32_t r = 0; r < kf; ++r) {
                const int32_t p = (icpt + j) * kf + r;
                fit->sca[p] = a;
                fit->scb[p] = b;
                fit->scq[p] = icpt && a != 0 ? r : -1;
            }
        } else {
            // Binary and ordinal: the shift is common to every cut point, so it moves the first
            // (the others are increments to the optimizer, or there are none).
            const int32_t p = fit->nicpt + j;
            fit->sca[p] = a;
            fit->scb[p] = b;
            fit->scq[p] = fit->nicpt > 0 && a != 0 ? 0 : -1;
        }
    }
}

void zmlunscale(const ZMLFIT* fit, const double* z, double* x) {
    const int32_t n = fit->n;
    if (x != z) std::copy(z, z + n, x);
    if (!fit->scb) return;
    for (int32_t p = 0; p < n; ++p) {
        if (fit->scb[p] == 1.0 && fit->scq[p] < 0) continue;
        const double beta = fit->scb[p] * z[p];
        x[p] = beta;
        if (fit->scq[p] >= 0) x[fit->scq[p]] -= fit->sca[p] * beta;
    }
}

void zmlscale(const ZMLFIT* fit, const double* x, double* z) {
    const int32_t n = fit->n;
    if (z != x) std::copy(x, x + n, z);
    if (!fit->scb) return;
    for (int32_t p = 0; p < n; ++p) {
        if (fit->scq[p] >= 0) z[fit->scq[p]] += fit->sca[p] * x[p];
        z[p] = x[p] / fit->scb[p];
    }
}

void zmlscalederiv(const ZMLFIT* fit, double* g, double* h) {
    if (!fit->scb) return;
    const int32_t n = fit->n;
    // T has b_p on the diagonal and -a_p b_p at (q_p, p): column p of T is b_p (e_p - a_p e_q).
    auto column = [&](const std::vector<double>& v, int32_t p) {
        const double b = fit->scb[p];
        const int32_t q = fit->scq[p];
        return q >= 0 ? b * (v[(size_t)p] - fit->sca[p] * v[(size_t)q]) : b * v[(size_t)p];
    };
    if (g) {
        const std::vector<double> raw(g, g + n);
        for (int32_t p = 0; p < n; ++p) g[p] = column(raw, p);
    }
    if (!h) return;
    // H T by columns, then T'(H T), both through the dense square.
    std::vector<double> full((size_t)n * n), ht((size_t)n * n);
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j <= i; ++j) full[(size_t)i * n + j] = full[(size_t)j * n + i] = h[rowstart(i) + j];
    std::vector<double> row((size_t)n);
    for (int32_t i = 0; i < n; ++i) {
        std::copy(full.begin() + (int64_t)i * n, full.begin() + (int64_t)(i + 1) * n, row.begin());
        for (int32_t p = 0; p < n; ++p) ht[(size_t)i * n + p] = column(row, p);
    }
    std::vector<double> col((size_t)n);
    for (int32_t p = 0; p < n; ++p) {
        for (int32_t i = 0; i < n; ++i) col[(size_t)i] = ht[(size_t)i * n + p];
        for (int32_t r = p; r < n; ++r) h[rowstart(r) + p] = column(col, r);
    }
}
