// The objective pass of the binary likelihood models over the cached rows (calling thread).
#include <cmath>
#include <cstring>

#include "fitting/mlfit.h"
#include "fitting/mlrows.h"
#include "numeric/linkderiv.h"

int32_t zobjeval(const ZMLFIT* fit, const double* x, double* f, double* grad, double* hess) {
    const ZMLROWS* r = fit->rows;
    const int32_t n = fit->n, h = fit->nicpt, m = fit->m;
    const int64_t tri = (int64_t)n * (n + 1) / 2;
    if (grad) std::memset(grad, 0, sizeof(double) * (size_t)n);
    if (hess) std::memset(hess, 0, sizeof(double) * (size_t)tri);
    double sum = 0.0;
    double z[64];
    double* xi = n <= 64 ? z : nullptr;
    for (int64_t i = 0; i < r->nobs; ++i) {
        const double w = r->freq[i];
        const double* row = r->x + i * r->width;
        double eta = h ? x[0] : 0.0;
        for (int32_t j = 0; j < m; ++j) eta += x[h + j] * row[fit->act[j]];
        const int32_t mode = r->level[i] == 0 ? ZLINK_LOWER : ZLINK_UPPER;
        double v = 0.0;
        if (fit->link.nlp(mode, &eta, nullptr, &v) != 0) return 1;
        sum += w * v;
        if (!grad && !hess) continue;
        double d[2] = {0.0, 0.0};
        if (fit->link.dnlp(mode, &eta, nullptr, d) != 0) return 1;
        const double g1 = w * d[0], g2 = w * d[1];
        // The row of the fit's parameters: 1 for the intercept, then the active columns.
        auto at = [&](int32_t p) { return p < h ? 1.0 : row[fit->act[p - h]]; };
        if (grad)
            for (int32_t p = 0; p < n; ++p) grad[p] += g1 * at(p);
        if (hess) {
            if (xi) {
                for (int32_t p = 0; p < n; ++p) xi[p] = at(p);
                double* hp = hess;
                for (int32_t p = 0; p < n; ++p) {
                    const double a = g2 * xi[p];
                    for (int32_t q = 0; q <= p; ++q) hp[q] += a * xi[q];
                    hp += p + 1;
                }
            } else {
                for (int32_t p = 0, k = 0; p < n; ++p) {
                    const double a = g2 * at(p);
                    for (int32_t q = 0; q <= p; ++q) hess[k++] += a * at(q);
                }
            }
        }
    }
    if (!std::isfinite(sum)) return 1;
    *f = sum;
    return 0;
}
