// The objective pass of the generalized logit over the cached rows, on the calling thread.
//
// The Hessian sum over rows of w (diag(p) - p p') (Kronecker) x x' is formed by blocks of rows:
// for every pair of response functions j >= j' the block adds X' diag(q) X (BLAS-3), q_i =
// w_i (p_ij [j = j'] - p_ij p_ij'), and the pairs are packed into the parameter order at the end.
#include "fitting/mlglogit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "fitting/mlfit.h"
#include "fitting/mlrows.h"
#include "numeric/blas.h"
#include "numeric/exp.h"

namespace {

inline int64_t rowstart(int64_t i) { return i * (i + 1) / 2; }

constexpr int32_t kBlock = 256;                        // rows per block of the Hessian product
constexpr double kLogpGuard = 1e-10;                   // below it log p is replaced by its tangent
constexpr double kLogpTangent = -24.025850929940457;   // log 1e-10 - 1

// The Hessian blocks of one pass: per pair of response functions an n x n crossproduct.
struct PairHessian {
    int32_t n, k;
    int32_t rows = 0;
    std::vector<double> a;       // n x kBlock: the design rows of the block, one per column
    std::vector<double> pw;      // (k + 1) x kBlock: per row its k probabilities and its weight
    std::vector<double> da;      // n x kBlock: the rows times one pair's weights
    std::vector<double> full;    // k(k+1)/2 matrices n x n, pair (j, j') at j(j+1)/2 + j'
    PairHessian(int32_t np, int32_t nf)
        : n(np), k(nf), a((size_t)np * kBlock), pw((size_t)(nf + 1) * kBlock), da((size_t)np * kBlock),
          full((size_t)rowstart(nf) * np * np) {}
    void add(const double* x, double w, const double* p) {
        std::memcpy(a.data() + (size_t)rows * n, x, sizeof(double) * (size_t)n);
        double* r = pw.data() + (size_t)rows * (k + 1);
        std::memcpy(r, p, sizeof(double) * (size_t)k);
        r[k] = w;
        if (++rows == kBlock) flush();
    }
    void flush() {
        if (rows == 0) return;
        const double one = 1.0;
        for (int32_t j = 0; j < k; ++j)
            for (int32_t jj = 0; jj <= j; ++jj) {
                for (int32_t i = 0; i < rows; ++i) {
                    const double* r = pw.data() + (size_t)i * (k + 1);
                    const double q = r[k] * r[j] * ((j == jj ? 1.0 : 0.0) - r[jj]);
                    const double* ar = a.data() + (size_t)i * n;
                    double* dr = da.data() + (size_t)i * n;
                    for (int32_t c = 0; c < n; ++c) dr[c] = q * ar[c];
                }
                double* h = full.data() + (size_t)(rowstart(j) + jj) * n * n;
                dgemm_("N", "T", &n, &n, &rows, &one, a.data(), &n, da.data(), &n, &one, h, &n);
            }
        rows = 0;
    }
    // The packed Hessian in parameter order (column c, response j at c*k + j).
    void pack(double* hess) {
        flush();
        const int32_t N = n * k;
        for (int32_t A = 0; A < N; ++A) {
            const int32_t c = A / k, j = A % k;
            double* hr = hess + rowstart(A);
            for (int32_t B = 0; B <= A; ++B) {
                const int32_t cc = B / k, jj = B % k;
                const int32_t hi = std::max(j, jj), lo = std::min(j, jj);
                hr[B] = full[(size_t)(rowstart(hi) + lo) * n * n + (size_t)cc * n + c];
            }
        }
    }
};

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

// Softmax of eta (k + 1 entries) into p; the response of the largest predictor (the reference
// k wins ties with 0, the lowest response other ties). *logs = log of the sum of exp(eta - max),
// *top = the largest predictor.
inline int32_t softmax(const double* eta, int32_t k, double* p, double* top, double* logs) {
    int32_t best = k;
    double M = 0.0;
    for (int32_t j = 0; j < k; ++j)
        if (eta[j] > M) {
            M = eta[j];
            best = j;
        }
    double S = 0.0;
    for (int32_t j = 0; j <= k; ++j) S += p[j] = zexp(eta[j] - M);
    const double inv = 1.0 / S;
    for (int32_t j = 0; j <= k; ++j) p[j] *= inv;
    *top = M;
    *logs = std::log(S);
    return best;
}

// The design row of cached row i: 1 for the intercept (when the fit has one), then the active
// columns.
inline void designrow(const ZMLFIT* fit, const double* row, double* x) {
    const int32_t icpt = fit->nicpt > 0 ? 1 : 0;
    if (icpt) x[0] = 1.0;
    for (int32_t j = 0; j < fit->m; ++j) x[icpt + j] = row[fit->act[j]];
}

}  // namespace

int32_t zobjglogit(const ZMLFIT* fit, const double* b, double* f, double* grad, double* hess) {
    const ZMLROWS* r = fit->rows;
    const int32_t k = fit->nfun, n = (fit->nicpt > 0 ? 1 : 0) + fit->m, N = n * k;
    if (grad) std::memset(grad, 0, sizeof(double) * (size_t)N);
    if (hess) std::memset(hess, 0, sizeof(double) * (size_t)rowstart(N));
    std::vector<double> x((size_t)std::max(n, 1)), eta((size_t)k + 1), p((size_t)k + 1);
    std::unique_ptr<PairHessian> blocks;
    if (hess && N > 0) blocks = std::make_unique<PairHessian>(n, k);
    double sum = 0.0;
    for (int64_t i = 0; i < r->nobs; ++i) {
        const double w = r->freq[i];
        if (w == 0.0) continue;
        const int32_t y = fit->resp[r->level[i]];
        designrow(fit, r->x + i * r->width, x.data());
        predictors(b, x.data(), n, k, eta.data());
        double top, logs;
        softmax(eta.data(), k, p.data(), &top, &logs);
        const double py = p[(size_t)y];
        sum -= w * (py >= kLogpGuard ? eta[(size_t)y] - top - logs : py * 1e10 + kLogpTangent);
        if (grad)
            for (int32_t c = 0; c < n; ++c) {
                const double wx = w * x[(size_t)c];
                if (wx == 0.0) continue;
                double* gc = grad + (size_t)c * k;
                for (int32_t j = 0; j < k; ++j) gc[j] += wx * p[(size_t)j];
                if (y < k) gc[y] -= wx;
            }
        if (blocks) blocks->add(x.data(), w, p.data());
    }
    if (blocks) blocks->pack(hess);
    if (!std::isfinite(sum)) return 1;
    *f = sum;
    return 0;
}

int32_t zglprobs(const ZMLFIT* fit, const double* b, const double* x, double* p) {
    const int32_t k = fit->nfun, n = (fit->nicpt > 0 ? 1 : 0) + fit->m;
    std::vector<double> eta((size_t)k + 1);
    predictors(b, x, n, k, eta.data());
    double top, logs;
    return softmax(eta.data(), k, p, &top, &logs);
}
