// The catalog made from the design's levels for a step without TIRNCAT=.
#include "frame/catalog/descat.h"

#include <algorithm>
#include <cstring>

#include "design/dalloc.h"
#include "design/desrec.h"
#include "fitting/fitwork.h"
#include "frame/catalog/qmcatalog.h"
#include "frame/state/zstate.h"
#include "zav/calls.h"

namespace {

// Blanks the whole field before copying, so short text ends in blanks and text longer than n is
// cut; no terminating null is written. "BEST" in a 32-byte field leaves 28 blanks.
void pad(char* dst, size_t n, const char* src, size_t len) {
    std::memset(dst, ' ', n);
    std::memcpy(dst, src, std::min(n, len));
}

// Class variable v's entry: the record as PROC TIRN would write it for the variable, its stored
// levels the design's levels in model order.
bool makeEntry(ZALLOC* a, const ZDESVAR& v, ZQMCLSENT* e) {
    const ZVARDESC* vd = v.vdesc;
    // Counts as success: the entry stays all zero, with no levels, and the later variables keep
    // their index.
    if (!vd) return true;
    const bool numeric = vd->type == ZVT_NUM;
    const int32_t n = std::max(v.nlev, 0), w = std::max(v.keyw, 1);
    QM_CLASSREC& r = e->rec;
    pad(r.name, 32, vd->name, vd->namelen);
    r.type = numeric ? 1 : 2;
    r.length = vd->length;
    r.nlevels = n;
    // Also the stride of lev1: 8 bytes hold one double, a character value takes the variable's
    // length.
    r.w1 = numeric ? 8 : std::max(vd->length, 1);
    r.w2 = r.w3 = w;
    if (vd->fmtlen > 0) pad(r.fmtname, 32, vd->fmtname, vd->fmtlen);
    else pad(r.fmtname, 32, numeric ? "BEST" : "$", numeric ? 4 : 1);
    r.fmtw = w;
    r.fmtd = vd->fmtd;
    r.exclevel = QM_NOEXCL;
    r.order = 1;
    r.f108[0] = 1;   // the keys keep their case
    // At least one byte is requested even without levels, so a null pointer below means a failed
    // allocation. lev2 needs no zeroing because pad fills each key completely.
    e->lev1 = static_cast<char*>(zdalloc(a, std::max<int64_t>((int64_t)n * r.w1, 1), ZA_ZERO));
    e->lev2 = static_cast<char*>(zdalloc(a, std::max<int64_t>((int64_t)n * w, 1), ZA_PLAIN));
    e->words1 = static_cast<int32_t*>(zdalloc(a, std::max(n, 1), 4, ZA_ZERO));
    e->words2 = static_cast<int32_t*>(zdalloc(a, std::max(n, 1), 4, ZA_ZERO));
    e->dbls = static_cast<double*>(zdalloc(a, std::max(n, 1), 8, ZA_ZERO));
    if (!e->lev1 || !e->lev2 || !e->words1 || !e->words2 || !e->dbls) return false;
    // Shared storage, not a copy, which is why w2 and w3 must stay equal.
    e->lev3 = e->lev2;
    for (int32_t u = 0; u < n; ++u) {
        char* key = e->lev2 + (int64_t)u * w;
        // Keys lie w bytes apart but only keyw bytes are copied: with keyw 0, w is 1 and the key
        // is a single blank.
        pad(key, (size_t)w, v.levtext && v.levtext[u] ? v.levtext[u] : "", v.levtext && v.levtext[u] ? (size_t)v.keyw : 0);
        char* raw = e->lev1 + (int64_t)u * r.w1;
        const ZLEVVAL& lv = v.levval[u];
        if (numeric) std::memcpy(raw, &lv.num, 8);
        else pad(raw, (size_t)r.w1, lv.text ? lv.text : "", lv.text ? (size_t)std::max(lv.len, 0) : 0);
        // zlvhash takes its values from words2, so zlvfind on a key of this entry returns the
        // design level u.
        e->words2[u] = u;
    }
    return true;
}

}  // namespace

const ZQMARENA* zdescat(ZSTATE* st) {
    if (st->catalog) return static_cast<const ZQMARENA*>(st->catalog);
    // A state without a design has no levels to describe.
    if (!st->desctx.design) return nullptr;
    ZFITWORK* fw = zfitwork(st);
    if (fw->descat) return fw->descat;
    const ZDESREC* d = st->desctx.design;
    ZALLOC* a = st->workpool ? st->workpool : zav_host->galloc;
    auto* arena = static_cast<ZQMARENA*>(zdalloc(a, 1, sizeof(ZQMARENA), ZA_ZERO));
    const int32_t nc = d->nclass;
    if (arena && nc > 0) arena->clstab = static_cast<ZQMCLSENT*>(zdalloc(a, nc, sizeof(ZQMCLSENT), ZA_ZERO));
    bool ok = arena && (nc == 0 || arena->clstab);
    for (int32_t i = 0; ok && i < nc; ++i) ok = makeEntry(a, d->classv[i], &arena->clstab[i]);
    if (!ok) {
        xsteprc(ZRC_NOMEM, 0);
        return nullptr;
    }
    arena->info.nclass = nc;
    arena->info.version = 1;
    // Stored only once every entry is built, so a failed attempt is not kept and a later call
    // starts again.
    fw->descat = arena;
    return arena;
}

const ZQMCLSENT* zdesclsent(ZSTATE* st, int32_t i) {
    const ZQMARENA* a = zdescat(st);
    if (!a || i < 0) return nullptr;
    // clscat maps design position to catalog position, negative when absent. Here i has no upper
    // check, so the caller must keep it within the design's class variables.
    if (st->catalog) return st->clscat && st->clscat[i] >= 0 ? &a->clstab[st->clscat[i]] : nullptr;
    return i < a->info.nclass ? &a->clstab[i] : nullptr;
}

// Without a catalog the levels were stored in model order, so u is its own answer. With a map of
// {2, 0, 1}, u = 0 gives 2.
int32_t zdesstored(const ZSTATE* st, int32_t i, int32_t u) {
    if (!st->catalog) return u;
    return st->clslevcat && st->clslevcat[i] ? st->clslevcat[i][u] : u;
}
