// The results the crossproducts cache derives from the crossproducts: the square-root factor,
// the coefficient block, the response blocks, the estimates and tests of linear hypotheses, and
// the in-place inverse of a packed lower triangle.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "design/dalloc.h"
#include "design/desctx.h"
#include "design/type3.h"
#include "fitting/cpcache.h"
#include "fitting/cpcachework.h"
#include "numeric/blas_kernels.h"
#include "numeric/packed.h"
#include "zav/calls.h"

using zcpc::rowstart;

namespace {

// The packed block of rows and columns nx .. nx + ny - 1 of the packed matrix m.
void* responseBlock(ZDESCTX* x, const double* m) {
    if (!m) return nullptr;
    const int32_t nx = x->sscp.nx, ny = x->sscp.ny;
    double* b = zcpc::doubles(zcpc::owner(x), rowstart(ny));
    if (!b) return nullptr;
    for (int32_t i = 0; i < ny; ++i)
        std::memcpy(b + rowstart(i), m + rowstart(nx + i) + nx, sizeof(double) * (size_t)(i + 1));
    return b;
}

}  // namespace

void* zsscpxx(ZDESCTX* x) {
    auto* xpx = static_cast<double*>(zsscpget(x, ZSSCP_XPX));
    if (!xpx) return nullptr;
    const int32_t n = x->sscp.nx + x->sscp.ny;
    if (!zcpc::fits(n)) return nullptr;
    double* r = zcpc::copyPacked(x, xpx, n);
    if (!r) return nullptr;
    for (int32_t i = 0; i < n; ++i) zmroot(i, r, xpx[rowstart(i) + i] * zcpc::kRelTol);
    return r;
}

void* zsscpxy(ZDESCTX* x) {
    auto* a = static_cast<double*>(zsscpget(x, ZSSCP_SWEPT));
    if (!a) return nullptr;
    const int32_t nx = x->sscp.nx, ny = x->sscp.ny;
    double* b = zcpc::doubles(zcpc::owner(x), (int64_t)ny * nx);
    if (!b) return nullptr;
    for (int32_t i = 0; i < ny; ++i)
        std::memcpy(b + (int64_t)i * nx, a + rowstart(nx + i), sizeof(double) * (size_t)nx);
    return b;
}

void* zsscpblk1(ZDESCTX* x) { return responseBlock(x, static_cast<double*>(zsscpget(x, ZSSCP_SWEPT))); }

void* zsscpblk0(ZDESCTX* x) { return responseBlock(x, static_cast<double*>(zsscpget(x, ZSSCP_XPX))); }

void* zsscpest(ZDESCTX* x, const ZT3L* l, int32_t r, const char* letters) {
    if (!l || !letters) return nullptr;
    auto* S = static_cast<double*>(zsscpget(x, ZSSCP_SWEPT));
    if (!S) return nullptr;
    const int32_t nx = x->sscp.nx, ny = x->sscp.ny;
    const int32_t m = std::max(l->t3lnrow, 0);
    const int32_t q = r < 0 ? ny : 1;
    if (r >= ny) return nullptr;
    ZALLOC* a = zcpc::owner(x);
    auto* rec = static_cast<ZSSCPEST*>(zdalloc(a, sizeof(ZSSCPEST), ZA_ZERO));
    if (!rec) return nullptr;
    // Q = L S L' over the X block of the swept matrix (its leading n_x rows).
    zcpc::WorkArray Qw(rowstart(m)), workw(std::max(nx, m)), Ew((int64_t)q * m), statw(m / 8 + 1), tolw(m);
    double *Q = Qw.get(), *work = workw.get(), *E = Ew.get(), *tol = tolw.get();
    char* stat = statw.text();
    if (!Q || !work || !E || !stat || !tol) return nullptr;
    if (m > 0 && l->t3lrows) zspquad(S, nx, l->t3lrows, m, Q, work, 0);
    for (const char* p = letters; *p; ++p)
        if (*p == 'e' || *p == 'v') rec->count = q * m;
    if (std::strchr(letters, 'v')) {
        rec->var = zcpc::doubles(a, rowstart((int64_t)q * m));
        if (!rec->var) return nullptr;
        std::memcpy(rec->var, Q, sizeof(double) * (size_t)rowstart(m));
    }
    // The generalized inverse of Q: pivots below their tolerance are left out with their row
    // and column.
    std::memset(stat, '0', (size_t)m);
    for (int32_t i = 0; i < m; ++i) tol[i] = std::min(Q[rowstart(i) + i] * zcpc::kRelTol, 0.0001);
    for (int32_t i = 0; i < m; ++i) xsweep(Q, i, m, stat, work, tol[i]);
    int32_t rank = 0;
    for (int32_t i = 0; i < m; ++i) {
        if (stat[i] == '1') {
            ++rank;
            continue;
        }
        for (int32_t j = 0; j < m; ++j) Q[zpackidx(i, j)] = 0.0;
    }
    // The estimates L b of each response asked for.
    for (int32_t t = 0; t < q; ++t) {
        auto* b = static_cast<double*>(zsscpget(x, ZSSCP_COEF, r < 0 ? t : r));
        if (!b) return nullptr;
        for (int32_t i = 0; i < m; ++i) E[(int64_t)t * m + i] = zddot(l->t3lrows + (int64_t)i * nx, b, nx);
    }
    for (const char* p = letters; *p; ++p) {
        switch (*p) {
        case 'd':
            rec->rank = rank;
            break;
        case 's':
            if (!rec->ss) rec->ss = zcpc::doubles(a, rowstart(q));
            if (!rec->ss) return nullptr;
            zspquad(Q, m, E, q, rec->ss, work, 0);
            break;
        case 'e':
            rec->count = m;
            if (!rec->est) rec->est = zcpc::doubles(a, (int64_t)q * m);
            if (!rec->est) return nullptr;
            std::memcpy(rec->est, E, sizeof(double) * (size_t)q * (size_t)m);
            break;
        default:
            break;
        }
    }
    return rec;
}

int32_t zpkinv(double* a, int32_t order, double* work, double tol) {
    for (int32_t k = 0; k < order; ++k) {
        const int64_t rk = rowstart(k);
        const double d = a[rk + k];
        if (std::fabs(d) <= tol) {
            for (int32_t i = k + 1; i < order; ++i) a[rowstart(i) + k] = 0.0;
            continue;
        }
        // Row k left of the diagonal in work[0 .. k-1], column k below it in work[k+1 .. ].
        for (int32_t j = 0; j < k; ++j) work[j] = a[rk + j];
        for (int32_t i = k + 1; i < order; ++i) work[i] = a[rowstart(i) + k];
        for (int32_t i = k + 1; i < order; ++i) {
            const double f = work[i] / d;
            double* ri = a + rowstart(i);
            for (int32_t j = 0; j < k; ++j) ri[j] -= f * work[j];
        }
        for (int32_t j = 0; j < k; ++j) a[rk + j] = -work[j] / d;
        a[rk + k] = 1.0 / d;
        for (int32_t i = k + 1; i < order; ++i) a[rowstart(i) + k] = work[i] / d;
    }
    return 0;
}
