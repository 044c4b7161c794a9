// The fit driver, the fit work arrays and the work record of fitting and results.
#include "fitting/fit.h"

#include <algorithm>
#include <cstring>

#include "design/desrec.h"
#include "fitting/fitwork.h"
#include "fitting/mlfit.h"
#include "frame/state/zstate.h"
#include "frame/support/messages.h"
#include "numeric/missing.h"
#include "results/report.h"
#include "zav/calls.h"
#include "zav/rt_data.h"

namespace {

// A zero-filled block of count elements of size bytes; null (after completion code 1016, which
// ends the step) when the allocator refuses it.
template <class T>
T* take(ZALLOC* a, int64_t count) {
    if (count <= 0) return nullptr;
    void* p = xmalloc(a, (size_t)count * sizeof(T), 0x3006);
    if (!p) xsteprc(ZRC_NOMEM, 0);
    return static_cast<T*>(p);
}

// The degenerate target (fewer than two used levels): the intercepts are the stored start values,
// every other estimate 0, the statistics missing; nothing is fitted.
int fitdegenerate(ZSTATE* st) {
    const int32_t q = st->nparm + st->nresp;
    zfill(0.0, st->gradvec, q);
    if (st->estvec && st->gradvec != st->estvec)
        std::memcpy(st->gradvec, st->estvec, (size_t)std::max(st->nparm, 0) * sizeof(double));
    if (st->swpstat) std::memset(st->swpstat, '0', (size_t)std::max(q, 0));
    zfill(ZMISSING, st->parmse, q);
    zfill(ZMISSING, st->parmchi, q);
    zfill(ZMISSING, st->fitvec4, q);
    zfill(ZMISSING, st->fitvec5, q);
    zmldegenerate(st);
    return 0;
}

}  // namespace

const ZVARDESC* ztargetdesc(const ZSTATE* st) {
    if (st->targetdesc && st->targetdesc->name) return st->targetdesc;
    if (st->targetvar && st->targetvar->name) return st->targetvar;
    return st->target && st->target->vdesc && st->target->vdesc->name ? st->target->vdesc : nullptr;
}

ZFITWORK* zfitwork(ZSTATE* st) {
    if (!st->fitwork) {
        st->fitwork = xmalloc(zav_host->alloc, sizeof(ZFITWORK), 0x3006);
        if (!st->fitwork) xsteprc(ZRC_NOMEM, 0);
    }
    return static_cast<ZFITWORK*>(st->fitwork);
}

int zfit(ZSTATE* st) {
    if (st->linear) return zolsfit(st);
    if (zfitwork(st)->lvstat >= 2) return fitdegenerate(st);
    return zmlfit(st);
}

void zfitalloc(ZSTATE* st, ZALLOC* a, int32_t k, int32_t p) {
    const int64_t n = st->nominal ? (int64_t)k * (p + 1) : (int64_t)k + p;
    if (0.5 * (double)(n + 1) * (double)(n + 2) * 8.0 >= 2147483647.0) {
        xmsgn(675, 566);
        xsteprc(ZRC_NOMEM, 0);
        return;
    }
    const int64_t N = (n + 1) * (n + 2) / 2;
    ZFITWORK* fw = zfitwork(st);
    const ZDESREC* d = st->desctx.design;
    const int64_t E = d ? d->nmeff : 0;
    const int64_t V = d ? d->ncontv : 0;
    st->fitpool = xpoolnew(0, 1024, 0x1004);
    if (!st->fitpool) {
        xsteprc(ZRC_NOMEM, 0);
        return;
    }
    st->swpstat = take<char>(a, 3 * n + 3);
    st->swpstat2 = st->swpstat ? st->swpstat + n + 1 : nullptr;
    st->colmask = take<uint8_t>(a, n);
    st->colidx = take<int32_t>(a, n);
    int64_t G = 0;
    if (st->nominal) G = (int64_t)(k + 1) * (k + 2) / 2 + 2 * k + (int64_t)(p + 1) * (p + 2) / 2 + 2;
    st->swpwork = take<double>(a, std::max(G, 4 * n + 4));
    st->swptol = st->swpwork ? st->swpwork + n + 1 : nullptr;
    fw->stdsd = take<double>(a, std::max(V, (int64_t)p + 1));
    // Every BY group's training pass accumulates its crossproducts in cpmat (the likelihood fits
    // too: their active columns come from its sweep), so both matrices are made whatever MINIMAL=.
    st->cpmat = take<double>(st->fitpool, N);
    st->cpcopy = take<double>(st->fitpool, N);
    st->estbuf = take<double>(a, 5 * n + 1);
    st->estfull = take<double>(a, 2 * n);
    st->estfull2 = st->estfull ? st->estfull + n : nullptr;
    st->estvec = take<double>(a, 5 * n);
    st->gradvec = st->estvec ? st->estvec + n : nullptr;
    st->parmse = take<double>(a, 3 * n);
    st->parmchi = st->parmse ? st->parmse + n : nullptr;
    st->parmprob = st->parmse ? st->parmse + 2 * n : nullptr;
    st->fitvec4 = take<double>(a, 2 * n);
    st->fitvec5 = st->fitvec4 ? st->fitvec4 + n : nullptr;
    st->parmstat = take<char>(a, 2 * n);
    st->effstat = take<char>(a, 2 * E);
    st->estslopes = st->estfull ? st->estfull + k : nullptr;
    fw->xrow = take<double>(a, n + 1);
}

void* zgroupblock(ZSTATE* st, int64_t bytes) {
    void* p = xmalloc(st->bypool, (size_t)std::max<int64_t>(bytes, 1), 0x3006);
    if (!p) xsteprc(ZRC_NOMEM, 0);
    return p;
}

void zfill(double value, double* v, int32_t n) {
    for (int32_t i = 0; i < n; ++i) v[i] = value;
}

bool zrsreadlast(void* store, void* buf, int64_t bytes) {
    int64_t end = 0;
    if (!store || xrsseek(store, ZRS_END) != 0 || xrstell(store, &end) != 0 || end < bytes) return false;
    if (xrsseek(store, end - bytes) != 0) return false;
    return xrsread(store, buf, bytes) == bytes;
}

int zafree(ZALLOC* a, void* block) {
    if (a && block) a->ops->free(a, block, -1, 4);
    return 0;
}
