// Sweep operations: one pivot with its record, the full least-squares sweep, the sweep through a
// threaded-sweep record and the pivoting solver.
#include "fitting/sweep.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "design/desrec.h"
#include "fitting/fit.h"
#include "fitting/fitwork.h"
#include "fitting/pivrule.h"
#include "fitting/swpstruct.h"
#include "fitting/threadopt.h"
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

int32_t zsweepk(double* a, int32_t k, int32_t n, char* stat, double* work, double tol, ZSWPREC* rec,
                double sidetol) {
    xsweep(a, k, n, stat, work, tol);
    if (sidetol < 0) sidetol = tol;
    const int64_t s = rec && rec->swdesign ? rec->swdesign->ncols : 0;
    if (stat[k] == '1') {
        if (rec) rec->swside[k + k * s] = 1.0;
        return 1;
    }
    const int64_t rk = rowstart(k);
    if (rec)
        for (int32_t j = 0; j < k; ++j)
            if (std::fabs(a[rk + j]) > sidetol) rec->swside[k + j * s] = a[rk + j];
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
    // The intercept first, judged on its diagonal; then every other pivot on its diagonal after
    // the intercept's sweep (without the intercept on its own), as the full-model sweep judges it.
    // A pivot left alone records in the side matrix (its general form, which the Type 3
    // hypotheses are built from) its coefficients above SINGULAR= times its unswept diagonal.
    const double c = st->singular > 0 ? st->singular : 1e-6;
    const double round = zpivround(st->nobsused);
    std::vector<double> tol(order), side(order);
    auto diag = [](const double* m, int64_t k) { return m[rowstart(k) + k]; };
    for (size_t k = 0; k < order; ++k) {
        const double dk = diag(xpx, (int64_t)k);
        side[k] = dk > c ? dk * c : c;
    }
    tol[0] = zpivtol(diag(xpx, 0), 0.0, false, c, round);
    int32_t swept = 0;
    if (!st->noint) {
        rec->swflags[0] = zsweepk(w, 0, (int32_t)order, stat, st->swpwork, tol[0], p > 0 ? rec : nullptr, side[0]);
        swept += rec->swflags[0];
    }
    for (size_t k = 1; k < order; ++k)
        tol[k] = zpivtol(diag(xpx, (int64_t)k), diag(w, (int64_t)k), swept == 1, c, round);
    std::vector<int32_t> cand;
    for (int32_t k = 1; k <= p;) {
        // The columns of a class input with many levels, up to the first pivot left alone, by
        // the structure of their block (a pivot left alone goes through zsweepk, which records
        // its row as it then stands).
        if (p - k >= ZSWP_STRUCT_MINRUN && swept <= ZSWP_STRUCT_MAXSWEPT) {
            cand.resize((size_t)(p - k));
            for (int32_t j = k; j < p; ++j) cand[(size_t)(j - k)] = j;
            const int32_t len = zswpsrun(w, (int32_t)order, cand.data(), p - k, stat);
            const int32_t pre = len >= ZSWP_STRUCT_MINRUN ? zswpsrunprefix(w, (int32_t)order, cand.data(), len, tol.data(), stat) : -1;
            if (pre >= ZSWP_STRUCT_MINRUN &&
                zswpsrunsweep(w, (int32_t)order, cand.data(), pre, tol.data(), stat) == pre) {
                const int64_t s = full->ncols;
                for (int32_t j = k; j < k + pre; ++j) {
                    rec->swflags[j] = 1;
                    rec->swside[j + j * s] = 1.0;
                }
                swept += pre;
                k += pre;
                continue;
            }
        }
        // The target's row holds the estimates, not a design column: it stays out of the side
        // matrix, whose stride is the column total and would take it for row 0 of the next column.
        rec->swflags[k] =
            zsweepk(w, k, (int32_t)order, stat, st->swpwork, tol[(size_t)k], k < p ? rec : nullptr, side[(size_t)k]);
        swept += rec->swflags[k];
        ++k;
    }
    std::memcpy(rec->swside + order * order, rec->swside, order * order * sizeof(double));
    std::memcpy(rec->swflags + order, rec->swflags, order * sizeof(int32_t));
    fw->swprec = rec;
}

namespace {

// The pool's worker: one item of a threaded pivot.
void sweepItem(VQPDL* pool, void* item) { zswptw(pool ? pool->context : nullptr, static_cast<ZSWPCHK*>(item)); }

// Row bounds of the items: b_0 = 0, b_(i+1) = floor(sqrt(i+1) * floor(sqrt(1/T) * n)), the last
// item ending at n, so that each item gets about the same number of elements of the triangle.
void splitRows(ZSWPCHK* items, int32_t T, int32_t n) {
    const double step = std::floor(std::sqrt(1.0 / T) * n);
    uint32_t first = 0;
    for (int32_t i = 0; i < T; ++i) {
        uint32_t end = i + 1 == T ? (uint32_t)n : (uint32_t)std::floor(std::sqrt((double)(i + 1)) * step);
        if (end > (uint32_t)n) end = (uint32_t)n;
        if (end < first) end = first;
        items[i].first = first;
        items[i].end = end;
        items[i].n = (uint32_t)n;
        first = end;
    }
}

}  // namespace

int32_t zswpti(int32_t T, int32_t n, int32_t threshold, uint8_t force, ZPUDL* p) {
    std::memset(p, 0, sizeof *p);
    p->pdlorder = n;
    p->pdlthreads = 1;
    p->pdlinline = 1;
    const int32_t cut = threshold > 0 ? threshold : kThreshold;
    if ((T < 2 || n < cut) && !force) {
        // Every pivot runs on the calling thread through the host sweep.
        p->pdlsingle = 1;
        if (n > 0) {
            p->pdlwork = static_cast<double*>(zpalloc(zav_host->galloc, n * 8, 0x3006));
            if (!p->pdlwork) return ZRC_NOMEM;
        }
        return 0;
    }
    const int32_t t = T < 1 ? 1 : T;
    p->pdlthreads = t;
    p->pdlchunks = static_cast<ZSWPCHK*>(zpalloc(zav_host->galloc, (int64_t)t * (int64_t)sizeof(ZSWPCHK), 0x3006));
    p->pdlwork = static_cast<double*>(zpalloc(zav_host->galloc, (int64_t)(2 * (int64_t)(n > 0 ? n : 1)) * 8, 0x3006));
    if (!p->pdlchunks || !p->pdlwork) {
        zswpte(p);
        return ZRC_NOMEM;
    }
    splitRows(p->pdlchunks, t, n);
    // A pool that cannot be had is reported; its items then run on this thread, with the same
    // bits.
    zpudi(p, t, ZPUDI_REPORT, &sweepItem, nullptr);
    return 0;
}

int32_t zswpstep(const ZSTATE* st, int32_t n, ZPUDL* p) {
    if (st->threadson) return zswpti(st->nthreads, n, 0, st->perfforce, p);
    return zswpti(0, n, 0, 0, p);
}

void zswpend(ZSTATE* st, ZPUDL* p) {
    if (!p->pdlsingle && st->timing) {
        ZTABSTATE& t = zfitwork(st)->tab;
        t.swpsecs += p->pdlsecs;
        t.fitthreads = p->pdlthreads;
    }
    zswpte(p);
}

void zswpte(ZPUDL* p) {
    if (!p->pdlsingle) zpudlt(p);
    if (p->pdlchunks) zpfree(zav_host->galloc, p->pdlchunks, -1, 4);
    p->pdlchunks = nullptr;
    if (p->pdlwork) zpfree(zav_host->galloc, p->pdlwork, -1, 4);
    p->pdlwork = nullptr;
}

void sweep(double* a, int32_t k, char* stat, double tol, ZPUDL* p) {
    if (k < 0 || k >= p->pdlorder) {
        xbug("sweep: invalid k: %i", k);
        return;
    }
    if (p->pdlsingle) {
        xsweep(a, k, p->pdlorder, stat, p->pdlwork, tol);
        return;
    }
    const int32_t n = p->pdlorder;
    const int64_t rk = rowstart(k);
    const double d = a[rk + k];
    // A pivot not above the tolerance (or not a number) is left alone, as the host sweep does.
    if (tol >= 0.0 ? !(d > tol) : !(std::fabs(d) > -tol)) {
        return;
    }
    const bool b = stat[k] == '1';
    stat[k] = b ? '0' : '1';
    a[rk + k] = 1.0 / d;
    double* w1 = p->pdlwork;
    double* w2 = p->pdlwork + n;
    for (int32_t j = 0; j < k; ++j) {
        const double x = a[rk + j];
        w1[j] = x;
        a[rk + j] = -x / d;
        w2[j] = ((stat[j] == '1') == b) ? x / d : -x / d;
    }
    w1[k] = 0.0;
    w2[k] = 0.0;
    for (int32_t i = k + 1; i < n; ++i) {
        const int64_t ik = rowstart(i) + k;
        const double x = a[ik];
        w1[i] = ((stat[i] == '1') == b) ? x : -x;
        a[ik] = x / d;
        w2[i] = x / d;
    }
    const double start = xtime();
    for (int32_t t = 0; t < p->pdlthreads; ++t) {
        ZSWPCHK* item = &p->pdlchunks[t];
        item->k = (uint32_t)k;
        item->a = a;
        item->w2 = w2;
        item->w1 = w1;
        zpudleq(p, item);
    }
    zpudlwt(p);
    p->pdlsecs += xtime() - start;
}

int32_t zswptw(void* ctx, ZSWPCHK* item) {
    (void)ctx;
    for (uint32_t i = item->first; i < item->end; ++i) {
        if (i == item->k) continue;
        double* row = item->a + rowstart(i);
        const double w2 = item->w2[i];
        const double* w1 = item->w1;
        uint32_t j = 0;
        for (; j + 8 <= i + 1; j += 8) {
            row[j] -= w1[j] * w2;
            row[j + 1] -= w1[j + 1] * w2;
            row[j + 2] -= w1[j + 2] * w2;
            row[j + 3] -= w1[j + 3] * w2;
            row[j + 4] -= w1[j + 4] * w2;
            row[j + 5] -= w1[j + 5] * w2;
            row[j + 6] -= w1[j + 6] * w2;
            row[j + 7] -= w1[j + 7] * w2;
        }
        for (; j <= i; ++j) row[j] -= w1[j] * w2;
    }
    return (int32_t)(item->end - item->first);
}

int32_t zswpsolve(double* a, int32_t lo, int32_t hi, int32_t n, char* stat, double* refdiag, double* work,
                  double tol, double* logdet, const char* opts, ZPUDL* p, int32_t threads) {
    // Larger problems without a record of the caller's get one of their own.
    ZPUDL own{};
    bool mine = false;
    if (!p && n > kThreshold) {
        int32_t count = threads >= 0 ? threads : zhostcpus();
        if (count > 1 && zswpti(count, n, 0, 0, &own) == 0) {
            p = &own;
            mine = true;
        }
    }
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
    if (mine) zswpte(&own);
    return count;
}
