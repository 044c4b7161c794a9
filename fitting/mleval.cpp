// The objective of the cumulative-link likelihood models (binary and ordinal targets) over the
// cached rows: the blocked pass of fitting/mlcum, the derivatives by the increments of the cut
// points where the optimizer works on them.
//
// An observation whose slope part of the linear predictor is s falls in level l of the target
// (levels 0..k) with probability F(c_l + s) - F(c_(l-1) + s), c_(-1) = -inf and c_k = +inf; a
// binary target has the single cut point c_0 (the intercept, or 0 under NOINT).
#include <cmath>
#include <vector>

#include "fitting/mlcache.h"
#include "fitting/mlcum.h"
#include "fitting/mlfit.h"
#include "fitting/mlglogit.h"
#include "fitting/mlrows.h"
#include "fitting/mlthread.h"

namespace {

inline int64_t rowstart(int64_t i) { return i * (i + 1) / 2; }

// The increments form: the parameters d_0..d_(k-1) of the cut points c_m = d_0 + ... + d_m. The
// gradient by d_m is the sum of those by c_i, i >= m; the Hessian likewise over both indexes.
void toincrements(int32_t k, int32_t n, double* grad, double* hess) {
    if (grad)
        for (int32_t m = k - 2; m >= 0; --m) grad[m] += grad[m + 1];
    if (!hess) return;
    // Rows: row m (< k) becomes the sum of rows i >= m (within the intercept block and for the
    // slope columns), then the same for the columns.
    std::vector<double> a((size_t)n * n);
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j <= i; ++j) a[(size_t)i * n + j] = a[(size_t)j * n + i] = hess[rowstart(i) + j];
    for (int32_t m = k - 2; m >= 0; --m)
        for (int32_t j = 0; j < n; ++j) a[(size_t)m * n + j] += a[(size_t)(m + 1) * n + j];
    for (int32_t m = k - 2; m >= 0; --m)
        for (int32_t i = 0; i < n; ++i) a[(size_t)i * n + m] += a[(size_t)i * n + m + 1];
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j <= i; ++j) hess[rowstart(i) + j] = a[(size_t)i * n + j];
}

}  // namespace

int32_t zobjeval(const ZMLFIT* fit, const double* x, double* f, double* grad, double* hess, bool increments) {
    ZMLEVALCACHE* cache = fit->cache;
    if (!hess && zmlcachehit(cache, fit, x, increments, f, grad)) return 0;
    if (hess && zmlcachehithess(cache, fit, x, increments, f, grad, hess)) return 0;
    // A Hessian asked for at the point whose -log L was just given: the optimizer keeps its
    // points with their Hessians, and the passes for -log L take it along from now on.
    double held = 0;
    if (hess && cache && cache->hess && zmlcachehit(cache, fit, x, increments, &held, nullptr)) cache->hessahead = 1;
    const int32_t n = fit->n, h = fit->nicpt;
    // A gradient costs little more than the objective once a block of rows is in the
    // processor's cache: a pass for -log L alone takes it along for the call that follows at
    // the same point (and the Hessian, once the optimizer has shown it asks for it). A
    // derivative that cannot be computed where the value can (a link's tail) leaves the
    // objective to a pass of its own.
    const bool ahead = cache && !grad && !hess;
    std::vector<double> own, ownh;
    if (ahead || (cache && hess && !grad)) own.resize((size_t)n);
    double* g = grad ? grad : own.empty() ? nullptr : own.data();
    double* H = hess;
    if (ahead && cache->hessahead && cache->hess) {
        ownh.resize((size_t)n * (n + 1) / 2);
        H = ownh.data();
    }
    if (fit->nfun > 0) {
        // A Hessian taken along that cannot be computed leaves the pass the caller asked for.
        if (zobjglogit(fit, x, f, g, H) != 0 && (H == hess || zobjglogit(fit, x, f, g, H = nullptr) != 0)) return 1;
        if (g) zmlcachekeep(cache, fit, x, increments, *f, g);
        if (g && H) zmlcachehess(cache, H);
        return 0;
    }
    // The cut points.
    std::vector<double> c((size_t)h);
    for (int32_t i = 0; i < h; ++i) c[(size_t)i] = increments && i > 0 ? c[(size_t)i - 1] + x[i] : x[i];
    ZMLCUMACC acc;
    acc.reset(h, fit->m, g != nullptr, H != nullptr);
    if (zmlcumthreaded(fit, c.data(), x + h, g != nullptr, H != nullptr, &acc) != 0) {
        if (!ahead) return 1;
        g = H = nullptr;
        acc.reset(h, fit->m, false, false);
        if (zmlcumthreaded(fit, c.data(), x + h, false, false, &acc) != 0) return 1;
    }
    if (!std::isfinite(acc.f)) return 1;
    zmlcumstore(acc, g, H);
    if (increments && h > 1) toincrements(h, n, g, H);
    *f = acc.f;
    if (g) {
        zmlcachekeep(cache, fit, x, increments, acc.f, g);
        if (H && h <= 1 && fit->m > 0) zmlcacheextremes(cache, acc.sep);
        if (H) zmlcachehess(cache, H);
    }
    return 0;
}
