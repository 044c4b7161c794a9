// The objective pass of the generalized logit over the cached rows, blocked: per block of rows
// the predictors and the gradient's sums by the row kernels (fitting/mlglkern.h), which read
// each row once for all the response functions, the block's exponentials at once and its rows'
// probabilities side by side (each response's of every row one after the other), and for every
// pair of response functions j >= j' the Hessian block X' diag(q) X by a rank-k update (q has
// one sign per pair: w p_j (1 - p_j) on the diagonal pairs, -w p_j p_j' off it), the intercepts
// by sums. At slopes all 0 every row has the same probabilities: one rank-k update of the rows'
// weighted crossproducts serves every pair.
#include "fitting/mlglogit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "fitting/blasbuf.h"
#include "fitting/mlblock.h"
#include "fitting/mlglkern.h"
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
    const int32_t k = fit->nfun, m = fit->m, pairs = (int32_t)rowstart(k), k1 = k + 1;
    const bool icpt = fit->nicpt > 0;
    const double* bs = b + (icpt ? k : 0);   // the slopes: k x m, column-major
    // Each response function's slopes one after the other, as the row kernels read them.
    std::vector<double> bt((size_t)k * m);
    for (int32_t c = 0; c < m; ++c)
        for (int32_t j = 0; j < k; ++j) bt[(size_t)j * m + c] = bs[(size_t)c * k + j];
    ZMLBLOCKS blocks(fit->rows, fit->act, m, first, last);
    const size_t nbmax = (size_t)ZMLBLOCKS::rowsper(m);
    std::vector<double> eta((size_t)k * nbmax), top(nbmax), arg((size_t)k1 * nbmax), ex((size_t)k1 * nbmax);
    std::vector<double> sum(nbmax), inv(nbmax), r(grad ? (size_t)k * nbmax : 0), gt(grad ? (size_t)k * m : 0);
    std::vector<double> q(hess ? (size_t)pairs * nbmax : 0), sc(hess ? (size_t)m * nbmax : 0);
    // Slopes all 0 (the start of a fit): every row has the same probabilities, and each pair's
    // slope block is a multiple of the rows' weighted crossproducts, which one rank update gives.
    bool flat = hess && m > 0;
    for (int32_t u = 0; flat && u < k * m; ++u) flat = bs[u] == 0.0;
    std::vector<double> cross(flat ? (size_t)m * m : 0);
    const double one = 1.0, minus = -1.0;
    const int inc = 1;
    double f = 0.0;
    double* gi = grad && icpt ? acc->gi.data() : nullptr;   // the intercepts' gradient sums
    ZMLBLKVIEW v;
    ZBLASBUF buffer;
    if (!buffer.ok()) return 1;   // out of memory on a worker thread: the step ends after the join
    while (blocks.next(&v)) {
        const int nb = v.nb;
        zglpredict(v.a, v.lda, nb, m, bt.data(), icpt ? b : nullptr, k, eta.data(), nb);
        // The softmax of every row with its largest predictor (0 the reference's) subtracted:
        // the block's exponentials at once, response by response (ex[j nb + i]), then their sums
        // and the probabilities of every row side by side.
        zglshiftcols(eta.data(), nb, k, arg.data(), top.data());
        zexps(arg.data(), ex.data(), nb * k1);
        zglsoftmaxcols(ex.data(), nb, k1, sum.data(), inv.data());
        const double* pc = ex.data();   // pc[j nb + i]: the probability of response j in row i
        // The gradient's terms w p_j of every row side by side (0 for a row without weight: its
        // level may have no response function); the observed response's -w below.
        for (int32_t j = 0; grad && j < k; ++j) {
            const double* pj = pc + (size_t)j * nb;
            double* rj = r.data() + (size_t)j * nb;
            for (int32_t i = 0; i < nb; ++i) {
                const double w = v.freq[i];
                rj[i] = w == 0.0 ? 0.0 : w * pj[i];
            }
        }
        for (int32_t i = 0; i < nb; ++i) {
            const double w = v.freq[i];
            if (w == 0.0) continue;   // adds nothing
            const int32_t y = fit->resp[v.level[i]];
            const double ey = y < k ? eta[(size_t)y * nb + i] : 0.0;
            f -= w * zmlguardlogp(ey, pc[(size_t)y * nb + i], top[(size_t)i], std::log(sum[(size_t)i]));
            if (grad) {
                if (y < k) r[(size_t)y * nb + i] -= w;
                // The intercepts' sums row by row.
                if (gi)
                    for (int32_t j = 0; j < k; ++j) gi[j] += r[(size_t)j * nb + i];
            }
        }
        // Each pair's Hessian weights of every row side by side (0 for a row without weight).
        for (int32_t j = 0; hess && j < k; ++j)
            for (int32_t jj = 0; jj <= j; ++jj) {
                double* qu = q.data() + (size_t)(rowstart(j) + jj) * nb;
                const double* pj = pc + (size_t)j * nb;
                const double* pjj = pc + (size_t)jj * nb;
                const double d = j == jj ? 1.0 : 0.0;
                for (int32_t i = 0; i < nb; ++i) {
                    const double w = v.freq[i];
                    qu[i] = w == 0.0 ? 0.0 : w * pj[i] * (d - pjj[i]);
                }
            }
        if (grad) zglgradsum(v.a, v.lda, nb, m, r.data(), nb, k, gt.data());
        if (!hess) continue;
        for (int32_t u = 0; icpt && u < pairs; ++u) {
            const double* qu = q.data() + (size_t)u * nb;
            for (int32_t i = 0; i < nb; ++i) acc->hii[(size_t)u] += qu[i];
            if (m > 0) dgemv_("N", &m, &nb, &one, v.a, &v.lda, qu, &inc, &one, acc->his.data() + (size_t)u * m, &inc);
        }
        if (m == 0) continue;
        if (flat) {
            // The rows scaled by the square roots of their weights: their crossproducts at once.
            zglscalerows(v.a, v.lda, nb, m, v.freq, sc.data());
            dsyrk_("L", "N", &m, &nb, &one, sc.data(), &m, &one, cross.data(), &m);
            continue;
        }
        for (int32_t j = 0; j < k; ++j)
            for (int32_t jj = 0; jj <= j; ++jj) {
                const int32_t u = (int32_t)rowstart(j) + jj;
                const double* qu = q.data() + (size_t)u * nb;
                // The rows scaled by sqrt|q|; the off-diagonal pairs subtract.
                zglscalerows(v.a, v.lda, nb, m, qu, sc.data());
                dsyrk_("L", "N", &m, &nb, j == jj ? &one : &minus, sc.data(), &m, &one,
                       acc->hss.data() + (size_t)u * m * m, &m);
            }
    }
    if (flat) {
        // Every row had the probabilities of the intercepts alone: pair (j, j') has the weight
        // p_j ([j = j'] - p_j') times each row's.
        std::vector<double> e((size_t)k1), pc((size_t)k1);
        for (int32_t j = 0; j < k; ++j) e[(size_t)j] = icpt ? b[j] : 0.0;
        e[(size_t)k] = 0.0;
        double tops, logs;
        zmlsoftmax(e.data(), k, pc.data(), &tops, &logs);
        for (int32_t j = 0; j < k; ++j)
            for (int32_t jj = 0; jj <= j; ++jj) {
                const double cu = pc[(size_t)j] * ((j == jj ? 1.0 : 0.0) - pc[(size_t)jj]);
                double* h = acc->hss.data() + (size_t)(rowstart(j) + jj) * m * m;
                for (int32_t c = 0; c < m; ++c)
                    for (int32_t rr = c; rr < m; ++rr) h[(size_t)c * m + rr] += cu * cross[(size_t)c * m + rr];
            }
    }
    for (int32_t c = 0; grad && c < m; ++c)
        for (int32_t j = 0; j < k; ++j) acc->gs[(size_t)c * k + j] += gt[(size_t)j * m + c];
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
