// The objective pass of the generalized logit over the cached rows, blocked: per block of rows
// the predictors by one matrix product (the slopes of the k response functions times the block's
// active columns), the softmax of each row, the gradient by a second product, and for every pair
// of response functions j >= j' the Hessian block X' diag(q) X by a rank-k update (q has one sign
// per pair: w p_j (1 - p_j) on the diagonal pairs, -w p_j p_j' off it), the intercepts by sums.
#include "fitting/mlglogit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "fitting/blasbuf.h"
#include "fitting/mlblock.h"
#include "fitting/mlfit.h"
#include "fitting/mlrows.h"
#include "fitting/mlterms.h"
#include "fitting/mlthread.h"
#include "numeric/blas.h"
#include "numeric/exp.h"

namespace {

inline int64_t rowstart(int64_t i) { return i * (i + 1) / 2; }

// The linear predictors eta_0..eta_(k-1) of row x (n entries) and eta_k = 0.
inline void predictors(const double* b, const double* x, int32_t n, int32_t k, double* eta) {
    for (int32_t j = 0; j < k; ++j) eta[j] = 0.0;
    for (int32_t c = 0; c < n; ++c) {
        const double xc = x[c];
        if (xc == 0.0) continue;
        const double* bc = b + (size_t)c * k;
        for (int32_t j = 0; j < k; ++j) eta[j] += bc[j] * xc;
    }
    eta[k] = 0.0;
}

}  // namespace

void ZMLGLACC::reset(const ZMLFIT* f, bool grad, bool hess) {
    k = f->nfun;
    m = f->m;
    icpt = f->nicpt > 0;
    this->f = 0.0;
    const size_t pairs = (size_t)rowstart(k), km = (size_t)k * m, mm = (size_t)m * m;
    gi.assign(grad ? (size_t)k : 0, 0.0);
    gs.assign(grad ? km : 0, 0.0);
    hii.assign(hess ? pairs : 0, 0.0);
    his.assign(hess ? pairs * m : 0, 0.0);
    hss.assign(hess ? pairs * mm : 0, 0.0);
}

int32_t zglpass(const ZMLFIT* fit, const double* b, int64_t first, int64_t last, bool grad, bool hess, ZMLGLACC* acc) {
    const int32_t k = fit->nfun, m = fit->m, pairs = (int32_t)rowstart(k);
    const bool icpt = fit->nicpt > 0;
    const double* bs = b + (icpt ? k : 0);   // the slopes: k x m, column-major
    ZMLBLOCKS blocks(fit->rows, fit->act, m, first, last);
    const size_t nbmax = (size_t)ZMLBLOCKS::rowsper(m);
    std::vector<double> eta((size_t)k * nbmax), e((size_t)k + 1), p((size_t)k + 1);
    std::vector<double> r(grad ? (size_t)k * nbmax : 0), q(hess ? (size_t)pairs * nbmax : 0);
    std::vector<double> sc(hess ? (size_t)m * nbmax : 0);
    const double one = 1.0, zero = 0.0, minus = -1.0;
    const int inc = 1;
    double f = 0.0;
    ZMLBLKVIEW v;
    ZBLASBUF buffer;
    if (!buffer.ok()) return 1;   // out of memory on a worker thread: the step ends after the join
    while (blocks.next(&v)) {
        const int nb = v.nb;
        if (m > 0 && k > 0)
            dgemm_("N", "N", &k, &nb, &m, &one, bs, &k, v.a, &v.lda, &zero, eta.data(), &k);
        else
            std::fill(eta.begin(), eta.begin() + (size_t)k * nb, 0.0);
        for (int32_t i = 0; i < nb; ++i) {
            const double w = v.freq[i];
            double* ri = grad ? r.data() + (size_t)i * k : nullptr;
            if (w == 0.0) {
                // A row without weight adds nothing (its level may have no response function).
                if (ri) std::fill(ri, ri + k, 0.0);
                for (int32_t u = 0; hess && u < pairs; ++u) q[(size_t)u * nb + i] = 0.0;
                continue;
            }
            const double* ei = eta.data() + (size_t)i * k;
            for (int32_t j = 0; j < k; ++j) e[(size_t)j] = ei[j] + (icpt ? b[j] : 0.0);
            e[(size_t)k] = 0.0;
            double top, logs;
            zmlsoftmax(e.data(), k, p.data(), &top, &logs);
            const int32_t y = fit->resp[v.level[i]];
            const double py = p[(size_t)y];
            f -= w * zmlguardlogp(e[(size_t)y], py, top, logs);
            if (ri) {
                for (int32_t j = 0; j < k; ++j) ri[j] = w * p[(size_t)j];
                if (y < k) ri[y] -= w;
            }
            if (hess)
                for (int32_t j = 0; j < k; ++j)
                    for (int32_t jj = 0; jj <= j; ++jj)
                        q[(size_t)(rowstart(j) + jj) * nb + i] = w * p[(size_t)j] * ((j == jj ? 1.0 : 0.0) - p[(size_t)jj]);
        }
        if (grad) {
            if (icpt)
                for (int32_t i = 0; i < nb; ++i)
                    for (int32_t j = 0; j < k; ++j) acc->gi[(size_t)j] += r[(size_t)i * k + j];
            if (m > 0 && k > 0)
                dgemm_("N", "T", &k, &m, &nb, &one, r.data(), &k, v.a, &v.lda, &one, acc->gs.data(), &k);
        }
        if (!hess) continue;
        for (int32_t j = 0; j < k; ++j)
            for (int32_t jj = 0; jj <= j; ++jj) {
                const int32_t u = (int32_t)rowstart(j) + jj;
                const double* qu = q.data() + (size_t)u * nb;
                if (icpt)
                    for (int32_t i = 0; i < nb; ++i) acc->hii[(size_t)u] += qu[i];
                if (m == 0) continue;
                if (icpt) dgemv_("N", &m, &nb, &one, v.a, &v.lda, qu, &inc, &one, acc->his.data() + (size_t)u * m, &inc);
                // The rows scaled by sqrt|q|; the off-diagonal pairs subtract.
                for (int32_t i = 0; i < nb; ++i) {
                    const double s = std::sqrt(std::fabs(qu[i]));
                    const double* a = v.a + (size_t)i * v.lda;
                    double* o = sc.data() + (size_t)i * m;
                    for (int32_t c = 0; c < m; ++c) o[c] = s * a[c];
                }
                dsyrk_("L", "N", &m, &nb, j == jj ? &one : &minus, sc.data(), &m, &one,
                       acc->hss.data() + (size_t)u * m * m, &m);
            }
    }
    acc->f += f;
    return 0;
}

void zglstore(const ZMLGLACC& acc, double* grad, double* hess) {
    const int32_t k = acc.k, m = acc.m, ic = acc.icpt ? 1 : 0, N = (ic + m) * k;
    if (grad)
        for (int32_t A = 0; A < N; ++A) {
            const int32_t c = A / k, j = A % k;
            grad[A] = c < ic ? acc.gi[(size_t)j] : acc.gs[(size_t)(c - ic) * k + j];
        }
    if (!hess) return;
    for (int32_t A = 0; A < N; ++A) {
        const int32_t c = A / k, j = A % k;
        double* hr = hess + rowstart(A);
        for (int32_t B = 0; B <= A; ++B) {
            const int32_t cc = B / k, jj = B % k;
            const size_t u = (size_t)(rowstart(std::max(j, jj)) + std::min(j, jj));
            double v;
            if (c < ic && cc < ic)
                v = acc.hii[u];
            else if (cc < ic)
                v = acc.his[u * m + (size_t)(c - ic)];
            else if (c < ic)
                v = acc.his[u * m + (size_t)(cc - ic)];
            else
                v = acc.hss[u * m * m + (size_t)(std::min(c, cc) - ic) * m + (size_t)(std::max(c, cc) - ic)];
            hr[B] = v;
        }
    }
}

int32_t zobjglogit(const ZMLFIT* fit, const double* b, double* f, double* grad, double* hess) {
    ZMLGLACC acc;
    acc.reset(fit, grad != nullptr, hess != nullptr);
    zglthreaded(fit, b, grad != nullptr, hess != nullptr, &acc);
    if (!std::isfinite(acc.f)) return 1;
    zglstore(acc, grad, hess);
    *f = acc.f;
    return 0;
}

int32_t zglprobs(const ZMLFIT* fit, const double* b, const double* x, double* p) {
    const int32_t k = fit->nfun, n = (fit->nicpt > 0 ? 1 : 0) + fit->m;
    // The predictors in p, then their softmax in place (each p_j reads only eta_j).
    predictors(b, x, n, k, p);
    double top, logs;
    return zmlsoftmax(p, k, p, &top, &logs);
}
