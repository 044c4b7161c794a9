// The class levels of a data set not coded by PROC TIRN on the block read's threads.
#include "frame/bygroup/passfmt.h"

#include <algorithm>
#include <cstring>

#include "design/desrec.h"
#include "design/fmtpool.h"
#include "design/lvobs.h"
#include "design/lvrawix.h"
#include "design/lvtypes.h"
#include "design/lvutil.h"
#include "frame/catalog/qmcatalog.h"
#include "frame/state/zstate.h"
#include "frame/support/textutil.h"
#include "zav/calls.h"

namespace {

// A zero-filled block of a thread's index pool, or null; and its release.
void* indexBlock(void* p, int64_t n) {
    return p && n > 0 ? poolAlloc(static_cast<VQPOOL*>(p), (size_t)n, VQPOOL_ZERO) : nullptr;
}
void indexFree(void* p, void* block) { poolFree(static_cast<VQPOOL*>(p), block); }

// What a raw value's slot keeps: its level code, offset so that no code is a null node.
constexpr intptr_t kCodeBase = 16;

// Whether the formatted text of a numeric value (left-justified, n characters) is that of a
// missing value, as the line read of a design without a catalog decides it: one character, the
// MISSING option's character, '.', '_' or a letter.
bool missingText(const char* t, int32_t n, char missch) {
    if (n != 1) return false;
    const char c = t[0];
    return c == '.' || c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (missch && c == missch);
}

// The level code of the formatted text (outlen bytes, in its format's width) of class variable
// i, v, in the catalog, as the catalog's line read finds it: the text as the reader's field of
// the variable's formatted width holds it (leading blanks dropped while it is too long, then cut
// to the field), its non-blank part cut to the key width and upper-cased, looked up in the
// variable's hash table; no level for a blank value, a missing number's text or a catalog level
// the design does not have.
int32_t catalogLevel(ZPASSFMT* f, int32_t t, int32_t i, const ZDESVAR* v, const char* out, int32_t outlen) {
    const int32_t fw = v->vdesc->fwidth;
    int32_t b = 0, e = outlen;
    if (fw > 0) {
        while (b < e && out[b] == ' ' && e - b > fw) ++b;
        e = std::min(e, b + fw);
    }
    while (b < e && out[b] == ' ') ++b;
    while (e > b && out[e - 1] == ' ') --e;
    const int32_t n = e - b;
    if (n == 0) return ZPF_NONE;
    const int32_t lev = zpasscatlevel(f->clshash[i], f->clskeyw[i], f->clsmap ? f->clsmap[i] : nullptr, v->nraw,
                                      out + b, n, f->key[t]);
    return lev == ZPF_UNSEEN && v->vdesc->type == ZVT_NUM && missingText(out + b, n, f->missch) ? ZPF_NONE : lev;
}

// The level code of the raw value of class variable i, v, formatted by thread t's formatter.
int32_t formatLevel(ZPASSFMT* f, int32_t t, int32_t i, const ZDESVAR* v, const char* raw, int32_t len) {
    ZFMTREC* r = &f->fmt->recs[t];
    const bool numeric = v->vdesc->type == ZVT_NUM;
    if (numeric)
        std::memcpy(&r->rawnum, raw, 8);
    else {
        r->rawtext = raw;
        r->rawlen = len;
    }
    if (f->testfail || zfmtval(r, i) != 0) return ZPF_FAILED;
    if (f->clshash) return catalogLevel(f, t, i, v, r->out, r->outlen);
    char* key = f->key[t];
    const int32_t w = v->keyw;
    zlvkey(key, w, w, r->out, r->outlen);
    const int32_t l = zlvtfind(nullptr, const_cast<ZDESVAR*>(v), key);
    if (l >= 0) return l;
    int32_t n = w;
    while (n > 0 && key[n - 1] == ' ') --n;
    if (n == 0 || (numeric && missingText(key, n, f->missch))) return ZPF_NONE;
    return ZPF_UNSEEN;
}

}  // namespace

int32_t zpasscatlevel(const void* hash, int32_t kw, const int32_t* map, int32_t nraw, const char* text, int32_t n,
                      char* key) {
    const int32_t m = std::min(n, kw);
    zumovpad(text, (uint32_t)m, key, kw);
    xupcase(key, m);
    const int num = zlvfind(static_cast<const ZLVHTAB*>(hash), key, kw);
    if (num < 0) return ZPF_UNSEEN;
    return num < nraw && map ? map[num] : ZPF_NONE;
}

bool zpassfmtreadable(const ZDESVAR* v, int32_t keyw) {
    const ZVARDESC* d = v ? v->vdesc : nullptr;
    if (!d || d->number < 1 || d->length < 1 || keyw < 1) return false;
    return d->type == ZVT_CHAR || (d->type == ZVT_NUM && d->length <= 8);
}

bool zpassfmtopen(ZSTATE* st, int32_t T, ZPASSFMT* f) {
    *f = ZPASSFMT{};
    const ZDESREC* d = st->desctx.design;
    const int32_t nc = d->nclass;
    ZALLOC* a = st->ufpool;
    if (nc < 1 || T < 1 || !a) return false;
    f->nthr = T;
    f->nclass = nc;
    char buf[8];
    int len = (int)sizeof buf;
    f->missch = xoptget("MISSING", 0, buf, &len, ztaskhandle()) >= 0 && len >= 1 ? buf[0] : 0;
    f->mem = static_cast<VQPOOL**>(xmalloc(a, sizeof(VQPOOL*) * (size_t)T, ZALLOC_ZERO));
    f->ix = static_cast<ZLVRAWIX*>(xmalloc(a, sizeof(ZLVRAWIX) * (size_t)T * (size_t)nc, ZALLOC_ZERO));
    f->key = static_cast<char**>(xmalloc(a, sizeof(char*) * (size_t)T, ZALLOC_ZERO));
    auto* nums = static_cast<int32_t*>(xmalloc(a, sizeof(int32_t) * (size_t)nc, ZALLOC_ZERO));
    if (!f->mem || !f->ix || !f->key || !nums) return false;
    if (st->catalog) {
        f->clshash = st->clshash;
        f->clskeyw = st->clskeyw;
        f->clsmap = st->clsmap;
        if (!f->clshash || !f->clskeyw) return false;
    }
    int32_t kw = 1;
    for (int32_t i = 0; i < nc; ++i) {
        nums[i] = d->classv[i].vdesc->number;
        kw = std::max(kw, f->clshash ? f->clskeyw[i] : d->classv[i].keyw);
    }
    for (int32_t t = 0; t < T; ++t) {
        VQPOOLSPEC spec{0x90000001u, 0, 0};
        f->mem[t] = vqPoolCreate(ztoolkit(), &spec, nullptr, nullptr);
        f->key[t] = static_cast<char*>(xmalloc(a, (size_t)kw, ZALLOC_ZERO));
        if (!f->mem[t] || !f->key[t]) {
            zpassfmtclose(f);
            return false;
        }
        for (int32_t i = 0; i < nc; ++i) {
            const ZVARDESC* vd = d->classv[i].vdesc;
            const int32_t keylen = vd->type == ZVT_NUM ? 8 : vd->length;
            if (!zlvrxinit(&f->ix[(int64_t)t * nc + i], keylen, &indexBlock, &indexFree, f->mem[t])) {
                zpassfmtclose(f);
                return false;
            }
        }
    }
    int32_t status = 0;
    // With a catalog the values are keyed as the host's reader formats them for the line read.
    f->fmt = zfmtpool(st->train, nums, nc, T, &status, f->clshash != nullptr);
    if (!f->fmt) {
        zpassfmtclose(f);
        return false;
    }
    return true;
}

void zpassfmtclose(ZPASSFMT* f) {
    zfmtfree(&f->fmt);
    // The indexes' blocks go with their threads' pools.
    for (int32_t t = 0; f->mem && t < f->nthr; ++t)
        if (f->mem[t]) {
            poolDestroy(f->mem[t]);
            f->mem[t] = nullptr;
        }
    f->mem = nullptr;
    f->ix = nullptr;
}

int32_t zpassfmtlevel(ZPASSFMT* f, int32_t t, int32_t i, const ZDESVAR* v, const char* raw, int32_t len,
                      int64_t* unseen) {
    ZLVRAWIX* ix = &f->ix[(int64_t)t * f->nclass + i];
    int32_t code;
    if (const int64_t s = zlvrxfind(ix, raw); s >= 0) {
        code = (int32_t)(reinterpret_cast<intptr_t>(ix->nodes[s]) - kCodeBase);
    } else {
        code = formatLevel(f, t, i, v, raw, len);
        if (code == ZPF_FAILED) {
            __atomic_store_n(&f->failed, 1, __ATOMIC_RELAXED);
            return code;
        }
        // A value the index cannot take is formatted again when met again.
        zlvrxadd(ix, raw, reinterpret_cast<void*>(static_cast<intptr_t>(code) + kCodeBase));
    }
    if (code == ZPF_UNSEEN) ++*unseen;
    return code;
}
