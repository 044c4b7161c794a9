// Sweep operations: one pivot with its record, the full least-squares sweep, the sweep through a
// threaded-sweep record and the pivoting solver.
#include "fitting/sweep.h"

#include <cmath>
#include <cstring>

#include "design/desrec.h"
#include "fitting/fitwork.h"
#include "frame/state/zstate.h"
#include "frame/support/messages.h"
#include "zav/calls.h"

namespace {

constexpr int32_t kThreshold = 250;           // smallest order worth threads
constexpr double kRatioStep = 1.053671212772351e-8;
constexpr double kTinyDiag = 1.110223024625157e-16;
constexpr double kMinNormal = 2.2250738585072014e-308;

inline int64_t rowstart(int64_t i) { return i * (i + 1) / 2; }

}  // namespace

int32_t zsweepk(double* a, int32_t k, int32_t n, char* stat, double* work, double tol, ZSWPREC* rec) {
    xsweep(a, k, n, stat, work, tol);
    const int64_t s = rec && rec->swdesign ? rec->swdesign->ncols : 0;
    if (stat[k] == '1') {
        if (rec) rec->swside[k + k * s] = 1.0;
        return 1;
    }
    const int64_t rk = rowstart(k);
    if (rec)
        for (int32_t j = 0; j < k; ++j)
            if (std::fabs(a[rk + j]) > tol) rec->swside[k + j * s] = a[rk + j];
    int32_t m = k < n ? k : n;
    for (int32_t j = 0; j < m; ++j) a[rk + j] = 0.0;
    for (int32_t i = k; i < n; ++i) a[rowstart(i) + k] = 0.0;
    return 0;
}

void zswpinit(ZSTATE* st, const double* xpx) {
    ZFITWORK* fw = zfitwork(st);
    ZDESREC* full = fw->fulldes;
    ZDESREC* d = st->desctx.design;
    if (!full || !xpx || !st->cpcopy) return;
    // The effect-test work buffer, sized by the widest model effect.
    int32_t m = 0;
    for (int32_t e = 0; e < d->nmeff; ++e)
        if (d->meff[e].mencol > m) m = d->meff[e].mencol;
    if (st->nominal) m *= st->nparm;
    fw->maxeffcols = m;
    ZALLOC* a = zav_host->alloc;
    // The previous BY group's record and work buffer go before this group's are made.
    if (ZSWPREC* old = fw->swprec) {
        xmfree(a, old->swside, -1, 4);
        xmfree(a, old->swflags, -1, 4);
        xmfree(a, old, -1, 4);
        fw->swprec = nullptr;
    }
    if (fw->effwork) xmfree(a, fw->effwork, -1, 4);
    fw->effwork = nullptr;
    const int32_t p = full->ncols;   // design columns with the intercept; the target is pivot p
    const size_t order = (size_t)p + 1;
    fw->effwork = static_cast<double*>(xmalloc(a, (size_t)(m + 1) * (size_t)(m + 2) / 2 * sizeof(double), 0x3006));
    auto* rec = static_cast<ZSWPREC*>(xmalloc(a, sizeof(ZSWPREC), 0x3006));
    if (rec) {
        rec->swdesign = full;
        rec->swtol = 1e-8;
        rec->swflags = static_cast<int32_t*>(xmalloc(a, 2 * order * sizeof(int32_t), 0x3006));
        rec->swside = static_cast<double*>(xmalloc(a, 2 * order * order * sizeof(double), 0x3006));
    }
    if (!fw->effwork || !rec || !rec->swflags || !rec->swside) {
        xsteprc(ZRC_NOMEM, 0);
        return;
    }
    double* w = st->cpcopy;
    std::memcpy(w, xpx, order * (order + 1) / 2 * sizeof(double));
    char* stat = st->swpstat2;
    std::memset(stat, '0', order);
    const double c = st->singular > 0 ? st->singular : 1e-6;
    for (int32_t k = st->noint ? 1 : 0; k <= p; ++k) {
        double dk = xpx[rowstart(k) + k];   // the diagonal before the sweep
        double tol = dk > c ? dk * c : c;
        // The target's row holds the estimates, not a design column: it stays out of the side
        // matrix, whose stride is the column total and would take it for row 0 of the next column.
        rec->swflags[k] = zsweepk(w, k, (int32_t)order, stat, st->swpwork, tol, k < p ? rec : nullptr);
    }
    std::memcpy(rec->swside + order * order, rec->swside, order * order * sizeof(double));
    std::memcpy(rec->swflags + order, rec->swflags, order * sizeof(int32_t));
    fw->swprec = rec;
}

int32_t zswpti(int32_t T, int32_t n, int32_t threshold, uint8_t force, ZPUDL* p) {
    (void)T;
    (void)threshold;
    (void)force;
    // Every pivot runs on the calling thread through the host sweep.
    std::memset(p, 0, sizeof *p);
    p->pdlorder = n;
    p->pdlthreads = 1;
    p->pdlsingle = 1;
    if (n > 0) {
        p->pdlwork = static_cast<double*>(zpalloc(zav_host->galloc, n * 8, 0x3006));
        if (!p->pdlwork) return ZRC_NOMEM;
    }
    return 0;
}

void zswpte(ZPUDL* p) {
    if (p->pdlwork) zpfree(zav_host->galloc, p->pdlwork, -1, 4);
    p->pdlwork = nullptr;
}

void sweep(double* a, int32_t k, char* stat, double tol, ZPUDL* p) {
    if (k < 0 || k >= p->pdlorder) {
        xbug("sweep: invalid k: %i", k);
        return;
    }
    xsweep(a, k, p->pdlorder, stat, p->pdlwork, tol);
    xthrclock();
}

int32_t zswptw(void* ctx, ZSWPCHK* item) {
    (void)ctx;
    for (uint32_t i = item->first; i < item->end; ++i) {
        if (i == item->k) continue;
        double* row = item->a + rowstart(i);
        const double w2 = item->w2[i];
        for (uint32_t j = 0; j <= i; ++j) row[j] -= item->w1[j] * w2;
    }
    return (int32_t)(item->end - item->first);
}

int32_t zswpsolve(double* a, int32_t lo, int32_t hi, int32_t n, char* stat, double* refdiag, double* work,
                  double tol, double* logdet, const char* opts, ZPUDL* p, int32_t threads) {
    (void)threads;
    auto has = [opts](char c) { return opts && std::strchr(opts, c) != nullptr; };
    if (has('0')) std::memset(stat, '0', (size_t)n);
    if (has('d') && refdiag)
        for (int32_t j = 0; j < n; ++j) {
            double v = a[rowstart(j) + j];
            refdiag[j] = has('f') && std::fabs(v) <= kTinyDiag ? 0.0 : v;
        }
    const bool absolute = tol < 0;
    const double bar0 = absolute ? -tol : tol;
    const double swtol = absolute ? -kMinNormal : (tol < kMinNormal ? tol : kMinNormal);
    if (logdet) *logdet = 0.0;
    int32_t count = 0;
    for (int32_t round = lo; round <= hi; ++round) {
        int32_t best = -1;
        double bar = bar0;
        for (int32_t j = lo; j <= hi; ++j) {
            if (stat[j] != '0') continue;
            double ref = 1.0;
            if (refdiag) {
                ref = std::fabs(refdiag[j]);
                if (ref == 0.0) continue;
            }
            double r = a[rowstart(j) + j] / ref;
            if (absolute) r = std::fabs(r);
            if (r > bar) {
                best = j;
                bar = r + kRatioStep;
            }
        }
        if (best < 0) break;
        ++count;
        if (logdet) *logdet += std::log(a[rowstart(best) + best]);
        if (p)
            sweep(a, best, stat, swtol, p);
        else
            xsweep(a, best, n, stat, work, swtol);
    }
    if (has('z'))
        for (int32_t j = lo; j <= hi; ++j) {
            if (stat[j] != '0') continue;
            const int64_t rj = rowstart(j);
            for (int32_t i = 0; i < j; ++i) a[rj + i] = 0.0;
            for (int32_t i = j; i < n; ++i) a[rowstart(i) + j] = 0.0;
        }
    return count;
}
