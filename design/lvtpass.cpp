// The levelize context (zlvtnew), the levelize pass in the calling thread (zlvtpass, zlvtrec)
// and the range of a continuous variable (zlvmid).
#include "design/lvtpass.h"

#include <cfloat>
#include <cstdint>
#include <cstring>

#include "design/desctx.h"
#include "design/lvtthr.h"
#include "design/lvrawix.h"
#include "design/lvtypes.h"
#include "design/lvutil.h"
#include "frame/support/textutil.h"
#include "zav/calls.h"

namespace {

// Whether the current observation is complete: no numeric class value missing, no character
// class value blank, no continuous value missing.
bool complete(const ZLVTCTX* c, const ZDESREC* d) {
    for (int32_t j = 0; j < c->nnum; ++j)
        if (zlvmiss(c->numvals[j])) return false;
    for (int32_t j = 0; j < c->nchr; ++j)
        if (zulentrim(c->chrvals[j].buf, c->chrvals[j].len) == 0) return false;
    for (int32_t i = 0; i < d->ncontv; ++i)
        if (zlvmiss(c->contvals[i])) return false;
    return true;
}

// The raw value of class variable i of the current observation (the key of its raw-value index).
const void* rawOf(const ZLVTCTX* c, const ZDESREC* d, int32_t i) {
    const int32_t k = c->kindpos[i];
    return d->classv[i].vdesc->type == ZVT_NUM ? static_cast<const void*>(&c->numvals[k]) : c->chrvals[k].buf;
}

// Levelize the current observation in the calling thread. A raw value seen before only counts its
// weight in its index, for the level it gave then (equal bytes format alike, and that level's raw
// value is no larger; zlvtplain hands the counts to the levels); only an observation with a new
// raw value is read again with its formatted values.
void zlvtrec(ZLVTCTX* c, ZDESREC* d) {
    const bool formatted = c->fetchfmt != 0;
    zlvtcvalue(c, d);
    c->fetchfmt = 0;
    if (!complete(c, d)) return;
    // A weight of 0 (a frequency below 1) still makes its levels, with frequency 0.
    const int64_t weight = d->freqv ? zfreqw(d->desfreqval) : 1;
    for (int32_t i = 0; i < d->nclass; ++i) zlvrxahead(&c->rawix[i], rawOf(c, d, i));
    bool unseen = false;
    for (int32_t i = 0; i < d->nclass; ++i) {
        c->slotof[i] = zlvrxfind(&c->rawix[i], rawOf(c, d, i));
        unseen |= c->slotof[i] < 0;
    }
    if (unseen && !formatted) {
        c->fetchfmt = 1;
        zlvtcvalue(c, d);
        c->fetchfmt = 0;
    }
    for (int32_t i = 0; i < d->nclass; ++i) {
        if (c->slotof[i] >= 0) {
            c->rawix[i].slots[c->slotof[i]].tally += weight;
            continue;
        }
        const ZDESVAR& v = d->classv[i];
        ZLVNODE* node = c->pending ? c->pending : zlvtnode(c);
        zlvkey(node->key, v.keyw, v.keyw, c->fmtvals[i], v.keyw);
        auto* got = static_cast<ZLVNODE*>(xavlins(reinterpret_cast<void**>(&c->roots[i]), node, v.keyw, c->keypos));
        const bool numeric = v.vdesc->type == ZVT_NUM;
        const int32_t k = c->kindpos[i];
        // An index that cannot grow has ended the step already (1016); the tree alone is right.
        zlvrxadd(&c->rawix[i], rawOf(c, d, i), got);
        if (got == node) {
            if (numeric) {
                node->raw.num = c->numvals[k];
            } else {
                node->rawlen = c->chrvals[k].len;
                node->raw.text = static_cast<char*>(zlvalloc(c->pool, node->rawlen, 0x3004));
                std::memcpy(node->raw.text, c->chrvals[k].buf, (size_t)node->rawlen);
            }
            node->freq = weight;
            node->first = c->nlev[i]++;
            c->pending = nullptr;
            continue;
        }
        c->pending = node;
        if (numeric) {
            if (c->numvals[k] < got->raw.num) got->raw.num = c->numvals[k];
        } else if (std::memcmp(c->chrvals[k].buf, got->raw.text, (size_t)got->rawlen) < 0) {
            std::memcpy(got->raw.text, c->chrvals[k].buf, (size_t)got->rawlen);
        }
        got->freq += weight;
    }
    for (int32_t i = 0; i < d->ncontv; ++i) {
        double x = c->contvals[i];
        if (x < c->minv[i] || zlvmiss(c->minv[i])) c->minv[i] = x;
        if (x > c->maxv[i] || zlvmiss(c->maxv[i])) c->maxv[i] = x;
    }
}

// The raw-value index's allocator in the context's pool: out of memory ends the step with 1016.
void* ixalloc(void* pool, int64_t n) { return zlvalloc(static_cast<ZALLOC*>(pool), n, 0x3006); }
void ixfree(void* pool, void* block) { xmfree(static_cast<ZALLOC*>(pool), block, -1, 0); }

}  // namespace

void* zlvalloc(ZALLOC* a, int64_t n, uint32_t flags) {
    if (n == 0) return nullptr;
    void* p = a && n > 0 ? xmalloc(a, (size_t)n, flags) : nullptr;
    if (!p) {
        xmsgn(172, 17, (long long)(n > 0 ? n : INT64_MAX));
        xerrset(n);
        xsteprc(ZRC_NOMEM, 0);
    }
    return p;
}

ZLVNODE* zlvtnode(ZLVTCTX* c) { return static_cast<ZLVNODE*>(zlvalloc(c->pool, c->nodesize, 0x3006)); }

ZLVTCTX* zlvtnew(ZDATASET*, ZDESREC* d) {
    ZALLOC* pool = xpoolnew(0, 1024, 0x1006);
    if (!pool) {
        zlvalloc(nullptr, 1024, 0);
        return nullptr;
    }
    auto* c = static_cast<ZLVTCTX*>(zlvalloc(pool, sizeof(ZLVTCTX), 0x3006));
    if (!c) return nullptr;
    c->pool = pool;
    const int32_t nc = d->nclass, nk = d->ncontv;
    auto arr = [&](int64_t n, int64_t size) { return zlvalloc(pool, n * size, 0x3006); };
    c->nlev = static_cast<int64_t*>(arr(nc, 8));
    c->roots = static_cast<ZTRENODE**>(arr(nc, sizeof(void*)));
    c->minv = static_cast<double*>(arr(nk, 8));
    c->maxv = static_cast<double*>(arr(nk, 8));
    c->contvals = static_cast<double*>(arr(nk, 8));
    c->fmtvals = static_cast<char**>(arr(nc, sizeof(char*)));
    c->kindpos = static_cast<int32_t*>(arr(nc, 4));
    c->numlist = static_cast<int32_t*>(arr(nc, 4));
    c->chrlist = static_cast<int32_t*>(arr(nc, 4));
    c->numvals = static_cast<double*>(arr(nc, 8));
    c->chrvals = static_cast<ZLVCHR*>(arr(nc, sizeof(ZLVCHR)));
    c->rawix = static_cast<ZLVRAWIX*>(arr(nc, sizeof(ZLVRAWIX)));
    c->slotof = static_cast<int64_t*>(arr(nc, 8));
    for (int32_t i = 0; i < nk; ++i) {
        c->minv[i] = DBL_MAX;
        c->maxv[i] = -DBL_MAX;
    }
    d->keylen = 0;
    d->maxkeyw = 0;
    for (int32_t i = 0; i < nc; ++i) {
        ZDESVAR& v = d->classv[i];
        v.keyoff = d->keylen;
        d->keylen += v.keyw;
        if (v.keyw > d->maxkeyw) d->maxkeyw = v.keyw;
        c->fmtvals[i] = static_cast<char*>(zlvalloc(pool, v.keyw > 0 ? v.keyw : 1, 0x3006));
        if (v.vdesc && v.vdesc->type != ZVT_NUM) {
            c->kindpos[i] = c->nchr;
            c->chrlist[c->nchr] = i;
            ZLVCHR& e = c->chrvals[c->nchr++];
            e.len = v.vdesc->length;
            e.buf = static_cast<char*>(zlvalloc(pool, e.len > 0 ? e.len : 1, 0x3006));
        } else {
            c->kindpos[i] = c->nnum;
            c->numlist[c->nnum++] = i;
        }
        if (v.ref == 0) v.ref = -2;
        const int32_t keylen = v.vdesc && v.vdesc->type != ZVT_NUM ? c->chrvals[c->kindpos[i]].len : 8;
        if (!zlvrxinit(&c->rawix[i], keylen, &ixalloc, &ixfree, pool)) return nullptr;
    }
    c->keypos = (int32_t)offsetof(ZLVNODE, key);
    c->nodesize = c->keypos + (d->maxkeyw > 8 ? d->maxkeyw : 8);
    return c;
}

void zlvtplain(ZLVTCTX* c, ZDESREC* d) {
    c->fetchfmt = 1;
    zlvtcstart(c);
    while (zlvtcnext(c)) zlvtrec(c, d);
    // The weights counted in the indexes go to their levels.
    for (int32_t i = 0; i < d->nclass; ++i)
        zlvrxflush(&c->rawix[i], [](void* node, int64_t w) { static_cast<ZLVNODE*>(node)->freq += w; });
}

void zlvtreset(ZLVTCTX* c, ZDESREC* d) {
    for (int32_t i = 0; i < d->nclass; ++i) {
        c->roots[i] = nullptr;
        c->nlev[i] = 0;
        zlvrxclear(&c->rawix[i]);
    }
    for (int32_t i = 0; i < d->ncontv; ++i) {
        c->minv[i] = DBL_MAX;
        c->maxv[i] = -DBL_MAX;
    }
    c->pending = nullptr;
}

void zlvtpass(ZDATASET*, ZLVTCTX* c, ZDESREC* d) {
    if (c->thr && c->thr->nthr >= 1 && zlvtthreaded(c, d)) return;
    zlvtplain(c, d);
}

int32_t zlvmid(ZALLOC*, ZLVTCTX* c, ZDESREC*, int32_t i, double* out) {
    if (c->minv[i] == DBL_MAX) return 0;
    out[0] = (c->maxv[i] + c->minv[i]) * 0.5;
    out[1] = (c->maxv[i] - c->minv[i]) * 0.5;
    return out[1] == 0 ? 1 : 2;
}
