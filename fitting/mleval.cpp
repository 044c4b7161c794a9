// The objective pass of the cumulative-link likelihood models (binary and ordinal targets) over
// the cached rows, on the calling thread.
//
// An observation whose slope part of the linear predictor is s falls in level l of the target
// (levels 0..k) with probability F(c_l + s) - F(c_(l-1) + s), c_(-1) = -inf and c_k = +inf; a
// binary target has the single cut point c_0 (the intercept, or 0 under NOINT).
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "fitting/mlfit.h"
#include "fitting/mlglogit.h"
#include "fitting/mlrows.h"
#include "numeric/blas.h"
#include "numeric/linkderiv.h"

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

constexpr int32_t kBlock = 256;   // rows per block of the Hessian product

// The Hessian of a model without interval terms (a binary target) as a matrix product: per
// block of rows, H += A'(D A), A the rows' parameter vectors and D their weights w d2(-log p).
struct HessBlock {
    int32_t n;
    int32_t rows = 0;
    std::vector<double> a, da, full;
    explicit HessBlock(int32_t np) : n(np), a((size_t)kBlock * np), da((size_t)kBlock * np), full((size_t)np * np) {}
    void add(const double* av, double wd2) {
        double* ar = a.data() + (size_t)rows * n;
        double* dr = da.data() + (size_t)rows * n;
        for (int32_t p = 0; p < n; ++p) {
            ar[p] = av[p];
            dr[p] = wd2 * av[p];
        }
        if (++rows == kBlock) flush();
    }
    // Column-major, a is n x rows: full (n x n) += a * da'.
    void flush() {
        if (rows == 0) return;
        const double one = 1.0;
        dgemm_("N", "T", &n, &n, &rows, &one, a.data(), &n, da.data(), &n, &one, full.data(), &n);
        rows = 0;
    }
    void pack(double* hess) {
        flush();
        for (int32_t i = 0; i < n; ++i)
            for (int32_t j = 0; j <= i; ++j) hess[rowstart(i) + j] += full[(size_t)j * n + i];
    }
};

}  // namespace

int32_t zobjeval(const ZMLFIT* fit, const double* x, double* f, double* grad, double* hess, bool increments) {
    if (fit->nfun > 0) return zobjglogit(fit, x, f, grad, hess);
    const ZMLROWS* r = fit->rows;
    const int32_t n = fit->n, h = fit->nicpt, m = fit->m;
    const int64_t tri = rowstart(n);
    if (grad) std::memset(grad, 0, sizeof(double) * (size_t)n);
    if (hess) std::memset(hess, 0, sizeof(double) * (size_t)tri);
    // The cut points.
    double cut[256];
    std::vector<double> cutv;
    double* c = cut;
    if (h > 256) {
        cutv.resize((size_t)h);
        c = cutv.data();
    }
    for (int32_t i = 0; i < h; ++i) c[i] = increments && i > 0 ? c[i - 1] + x[i] : x[i];
    const int32_t last = h;   // the level above the last cut point (binary: level 1)
    double sum = 0.0;
    std::vector<double> av((size_t)n), bv((size_t)n);
    // Without middle levels no observation has interval terms: the Hessian goes through BLAS.
    std::unique_ptr<HessBlock> blocked;
    if (hess && h <= 1 && n > 0) blocked = std::make_unique<HessBlock>(n);
    for (int64_t i = 0; i < r->nobs; ++i) {
        const double w = r->freq[i];
        const double* row = r->x + i * r->width;
        double s = 0.0;
        for (int32_t j = 0; j < m; ++j) s += x[h + j] * row[fit->act[j]];
        const int32_t lev = r->level[i];
        // Lower cut point index lo = lev - 1, upper hi = lev (binary without intercept: eta = s).
        double in[2], v = 0.0, d[5] = {0, 0, 0, 0, 0};
        int32_t mode;
        if (h == 0) {
            in[0] = s;
            mode = lev == 0 ? ZLINK_LOWER : ZLINK_UPPER;
        } else if (lev == 0) {
            in[0] = c[0] + s;
            mode = ZLINK_LOWER;
        } else if (lev >= last) {
            in[0] = c[h - 1] + s;
            mode = ZLINK_UPPER;
        } else {
            in[0] = 0.5 * (c[lev] + c[lev - 1]) + s;
            in[1] = 0.5 * (c[lev] - c[lev - 1]);
            mode = ZLINK_INTERVAL;
        }
        if (fit->link.nlp(mode, in, nullptr, &v) != 0) return 1;
        sum += w * v;
        if (!grad && !hess) continue;
        if (fit->link.dnlp(mode, in, nullptr, d) != 0) return 1;
        // a = d(argument)/d(parameters); for the interval b = d(half-width)/d(parameters).
        std::fill(av.begin(), av.end(), 0.0);
        for (int32_t j = 0; j < m; ++j) av[(size_t)(h + j)] = row[fit->act[j]];
        const bool interval = mode == ZLINK_INTERVAL;
        if (h > 0) {
            if (interval) {
                std::fill(bv.begin(), bv.end(), 0.0);
                av[(size_t)lev] = av[(size_t)(lev - 1)] = 0.5;
                bv[(size_t)lev] = 0.5;
                bv[(size_t)(lev - 1)] = -0.5;
            } else {
                av[(size_t)(lev == 0 ? 0 : h - 1)] = 1.0;
            }
        }
        if (grad)
            for (int32_t p = 0; p < n; ++p)
                grad[p] += w * (d[0] * av[(size_t)p] + (interval ? d[2] * bv[(size_t)p] : 0.0));
        if (blocked) {
            blocked->add(av.data(), w * d[1]);
        } else if (hess) {
            double* hp = hess;
            for (int32_t p = 0; p < n; ++p) {
                const double ap = w * av[(size_t)p];
                const double bp = interval ? w * bv[(size_t)p] : 0.0;
                for (int32_t q = 0; q <= p; ++q) {
                    double t = ap * d[1] * av[(size_t)q];
                    if (interval)
                        t += d[3] * (ap * bv[(size_t)q] + bp * av[(size_t)q]) + bp * d[4] * bv[(size_t)q];
                    hp[q] += t;
                }
                hp += p + 1;
            }
        }
    }
    if (blocked) blocked->pack(hess);
    if (!std::isfinite(sum)) return 1;
    if (increments && h > 1) toincrements(h, n, grad, hess);
    *f = sum;
    return 0;
}
