// The crossproducts request cache: the list of cached results, the request dispatch, the sweep of
// requests 1 and 12, and the model block of request 8.
#include "fitting/cpcache.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "design/dalloc.h"
#include "design/desctx.h"
#include "design/desrec.h"
#include "fitting/cpcachework.h"
#include "fitting/sweep.h"
#include "zav/calls.h"

using zcpc::rowstart;

namespace zcpc {

ZALLOC* owner(const ZDESCTX* x) {
    return x->bind && x->bind->alloc ? x->bind->alloc : zav_host->galloc;
}

bool fits(int64_t n) {
    if (4.0 * (double)n * ((double)n + 1.0) <= 2104533974.06) return true;
    xmsgn(172, 405);
    xsteprc(ZRC_FAIL, 0);
    return false;
}

double* doubles(ZALLOC* a, int64_t count) {
    return static_cast<double*>(zdalloc(a, std::max<int64_t>(count, 1), sizeof(double), ZA_ZERO));
}

WorkArray::WorkArray(int64_t count) : p_(doubles(zav_host->galloc, count)) {}
WorkArray::~WorkArray() { zdfree(zav_host->galloc, p_); }

double* copyPacked(ZDESCTX* x, const double* m, int64_t n) {
    double* c = doubles(owner(x), rowstart(n));
    if (c) std::memcpy(c, m, sizeof(double) * (size_t)rowstart(n));
    return c;
}

}  // namespace zcpc

namespace {

using Method = void* (*)(ZDESCTX*);
using EstMethod = void* (*)(ZDESCTX*, const ZT3L*, int32_t, const char*);

// The first node of the list, or null.
ZSSCPC* head(ZDESCTX* x) { return static_cast<ZSSCPC*>(x->sscp.sscphead); }

// The first node with the code, or null.
ZSSCPC* find(ZDESCTX* x, uint32_t code) {
    for (ZSSCPC* c = head(x); c; c = c->next)
        if (c->code == code) return c;
    return nullptr;
}

// Append a node {code, block} at the tail; null after completion code 1016.
ZSSCPC* append(ZDESCTX* x, uint32_t code, void* block) {
    auto* node = static_cast<ZSSCPC*>(zdalloc(zcpc::owner(x), sizeof(ZSSCPC), ZA_ZERO));
    if (!node) return nullptr;
    node->code = code;
    node->block = block;
    ZSSCPC** at = reinterpret_cast<ZSSCPC**>(&x->sscp.sscphead);
    while (*at) at = &(*at)->next;
    *at = node;
    return node;
}

// Free a cached block; the sweep record goes with its two arrays.
void release(ZDESCTX* x, uint32_t code, void* block) {
    ZALLOC* a = zcpc::owner(x);
    if (code == ZSSCP_SWPREC && block) {
        auto* rec = static_cast<ZSWPREC*>(block);
        zdfree(a, rec->swside);
        zdfree(a, rec->swflags);
    }
    zdfree(a, block);
}

// Request 3: free every block and node and empty the list.
void clear(ZDESCTX* x) {
    ZALLOC* a = zcpc::owner(x);
    for (ZSSCPC* c = head(x); c;) {
        ZSSCPC* next = c->next;
        release(x, c->code, c->block);
        zdfree(a, c);
        c = next;
    }
    x->sscp.sscphead = nullptr;
}

// Request 10: the block becomes the result of the code (a block there before is freed).
void* store(ZDESCTX* x, uint32_t code, void* block) {
    if (ZSSCPC* c = find(x, code)) {
        if (c->block != block) release(x, code, c->block);
        c->block = block;
        return block;
    }
    return append(x, code, block) ? block : nullptr;
}

// The method installed in slot, or the routine itself when none was installed.
Method method(void* slot, Method routine) { return slot ? reinterpret_cast<Method>(slot) : routine; }

// The square-root factor with its leading n_x rows inverted (request 5).
void* rootinv(ZDESCTX* x) {
    auto* root = static_cast<double*>(zsscpget(x, ZSSCP_ROOT));
    if (!root) return nullptr;
    const int32_t n = x->sscp.nx + x->sscp.ny;
    double* c = zcpc::copyPacked(x, root, n);
    if (!c) return nullptr;
    zcpc::WorkArray work(n);
    if (!work.get()) return nullptr;
    zpkinv(c, x->sscp.nx, work.get(), zcpc::kRelTol);
    return c;
}

// The model block of the responses (request 8): request 7 minus request 6.
void* modelblock(ZDESCTX* x) {
    auto* res = static_cast<double*>(zsscpget(x, ZSSCP_RESID, 0));
    auto* tot = static_cast<double*>(zsscpget(x, ZSSCP_TOTAL, 0));
    if (!res || !tot) return nullptr;
    const int64_t len = rowstart(x->sscp.ny);
    double* m = zcpc::doubles(zcpc::owner(x), len);
    if (!m) return nullptr;
    for (int64_t i = 0; i < len; ++i) m[i] = tot[i] - res[i];
    return m;
}

// A new sweep record over the design of x for order n: n pivot flags and a side matrix of n
// columns whose stride is the design's column total s (at least n rows, so that a column map
// that keeps fewer columns than the design has still finds every entry inside).
ZSWPREC* newrecord(ZDESCTX* x, int32_t n) {
    ZALLOC* a = zcpc::owner(x);
    auto* rec = static_cast<ZSWPREC*>(zdalloc(a, sizeof(ZSWPREC), ZA_ZERO));
    if (!rec) return nullptr;
    rec->swdesign = x->design;
    const int64_t s = std::max<int64_t>(x->design ? x->design->ncols : 0, n);
    rec->swside = static_cast<double*>(zdalloc(a, zdmul(s, n), sizeof(double), ZA_ZERO));
    rec->swflags = static_cast<int32_t*>(zdalloc(a, n, sizeof(int32_t), ZA_ZERO));
    rec->swtol = 1e-8;
    if (!rec->swside || !rec->swflags) {
        release(x, ZSSCP_SWPREC, rec);
        return nullptr;
    }
    return rec;
}

// Requests 1 and 12: the crossproducts with the X pivots swept, and the record of that sweep.
void* swept(ZDESCTX* x, uint32_t code) {
    auto* xpx = static_cast<double*>(zsscpget(x, ZSSCP_XPX));
    if (!xpx) return nullptr;
    const int32_t nx = x->sscp.nx, n = nx + x->sscp.ny;
    ZSSCPC* one = find(x, ZSSCP_SWEPT);
    double* a = nullptr;
    // With a request-1 block already there (request 12 asked after it), the sweep for the record
    // runs on a temporary copy.
    zcpc::WorkArray temporary(one ? rowstart(n) : 0);
    if (one) {
        a = temporary.get();
        if (!a) return nullptr;
        std::memcpy(a, xpx, sizeof(double) * (size_t)rowstart(n));
    } else if (x->sscp.sscpflags & ZSSCPF_INPLACE) {
        // The crossproducts become the swept matrix: a later request 0 reads the data again.
        find(x, ZSSCP_XPX)->code = ZSSCP_SWEPT;
        a = xpx;
    } else {
        a = zcpc::copyPacked(x, xpx, n);
        if (!a) return nullptr;
        if (!append(x, ZSSCP_SWEPT, a)) {
            zdfree(zcpc::owner(x), a);
            return nullptr;
        }
    }
    ZSWPREC* rec = nullptr;
    if (!find(x, ZSSCP_SWPREC)) {
        rec = newrecord(x, n);
        if (!rec || !append(x, ZSSCP_SWPREC, rec)) return nullptr;
    }
    // Each pivot's tolerance comes from its diagonal before the sweep.
    zcpc::WorkArray statw(n / 8 + 1), work(n), tolw(nx);
    char* stat = statw.text();
    double* tol = tolw.get();
    if (!stat || !work.get() || !tol) return nullptr;
    std::memset(stat, '0', (size_t)n);
    for (int32_t i = 0; i < nx; ++i) {
        tol[i] = std::min(a[rowstart(i) + i] * zcpc::kRelTol, 0.0001);
        if (x->sscp.sscpflags & ZSSCPF_MINTOL) tol[i] = std::max(tol[i], x->sscp.mintol);
    }
    for (int32_t i = 0; i < nx; ++i) {
        const int32_t done = zsweepk(a, i, n, stat, work.get(), tol[i], rec);
        if (rec && done) rec->swflags[i] = 1;
    }
    if (code == ZSSCP_SWPREC) return find(x, ZSSCP_SWPREC)->block;
    return find(x, ZSSCP_SWEPT)->block;
}

// The answer of a cached block for the code: row i of the coefficients, element (i, i) of a
// response block; null for an index at or above n_y.
void* answer(ZDESCTX* x, uint32_t code, void* block, int32_t i) {
    if (!block) return nullptr;
    if (i < 1) i = 0;
    auto* m = static_cast<double*>(block);
    switch (code) {
    case ZSSCP_COEF:
        return i < x->sscp.ny ? m + (int64_t)i * x->sscp.nx : nullptr;
    case ZSSCP_RESID:
    case ZSSCP_TOTAL:
    case ZSSCP_MODEL:
        return i < x->sscp.ny ? m + rowstart(i) + i : nullptr;
    default:
        return block;
    }
}

}  // namespace

int32_t zsscpreg(ZSSCP* s) {
    xmkcb(reinterpret_cast<void*>(&zsscpacc), &s->accfn, ztaskhandle(), zav_module);
    xmkcb(reinterpret_cast<void*>(&zsscpxx), &s->rootfn, ztaskhandle(), zav_module);
    xmkcb(reinterpret_cast<void*>(&zsscpxy), &s->coeffn, ztaskhandle(), zav_module);
    xmkcb(reinterpret_cast<void*>(&zsscpblk1), &s->resfn, ztaskhandle(), zav_module);
    xmkcb(reinterpret_cast<void*>(&zsscpblk0), &s->totfn, ztaskhandle(), zav_module);
    xmkcb(reinterpret_cast<void*>(&zsscpest), &s->estfn, ztaskhandle(), zav_module);
    return 0;
}

void* zsscpget(ZDESCTX* x, uint32_t code, ...) {
    va_list ap;
    va_start(ap, code);
    int32_t index = 0;
    const ZT3L* hyp = nullptr;
    const char* letters = nullptr;
    uint32_t storecode = 0;
    void* block = nullptr;
    switch (code) {
    case ZSSCP_COEF:
    case ZSSCP_RESID:
    case ZSSCP_TOTAL:
    case ZSSCP_MODEL:
        index = va_arg(ap, int32_t);
        break;
    case ZSSCP_EST:
        hyp = va_arg(ap, const ZT3L*);
        index = va_arg(ap, int32_t);
        letters = va_arg(ap, const char*);
        break;
    case ZSSCP_STORE:
        storecode = va_arg(ap, uint32_t);
        block = va_arg(ap, void*);
        break;
    default:
        break;
    }
    va_end(ap);

    ZSSCP& s = x->sscp;
    switch (code) {
    case ZSSCP_CLEAR:
        clear(x);
        return nullptr;
    case ZSSCP_STORE:
        return store(x, storecode, block);
    case ZSSCP_EST:
        return reinterpret_cast<EstMethod>(s.estfn ? s.estfn : reinterpret_cast<void*>(&zsscpest))(x, hyp, index,
                                                                                                 letters);
    case 11:
        return nullptr;
    default:
        if (code > ZSSCP_SWPREC) return nullptr;
        break;
    }
    if (ZSSCPC* c = find(x, code)) return answer(x, code, c->block, index);
    if (code == ZSSCP_SWEPT || code == ZSSCP_SWPREC) return swept(x, code);

    // The node goes in before its result is computed; a result that cannot be had stays null.
    ZSSCPC* node = append(x, code, nullptr);
    if (!node) return nullptr;
    void* result = nullptr;
    switch (code) {
    case ZSSCP_XPX: result = method(s.accfn, &zsscpacc)(x); break;
    case ZSSCP_COEF: result = method(s.coeffn, &zsscpxy)(x); break;
    case ZSSCP_ROOT: result = method(s.rootfn, &zsscpxx)(x); break;
    case ZSSCP_ROOTINV: result = rootinv(x); break;
    case ZSSCP_RESID: result = method(s.resfn, &zsscpblk1)(x); break;
    case ZSSCP_TOTAL: result = method(s.totfn, &zsscpblk0)(x); break;
    case ZSSCP_MODEL: result = modelblock(x); break;
    default: break;
    }
    node->block = result;
    return answer(x, code, result, index);
}
