// The block path of the training pass of the likelihood models and of least squares.
#include "frame/bygroup/passblock.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "design/desctx.h"
#include "design/desrec.h"
#include "design/desrow.h"
#include "design/lvutil.h"
#include "design/readers.h"
#include "fitting/blasone.h"
#include "fitting/mlrows.h"
#include "frame/bygroup/passfmt.h"
#include "frame/setup/setup.h"
#include "frame/state/zstate.h"
#include "frame/support/textutil.h"
#include "host/ext/support/faults.h"
#include "zav/calls.h"

namespace {

using RowFn = int32_t (*)(ZDESCTX*, const double*, const int32_t*, double*, const char*, void*,
                          const int32_t*, double**);

// The stored value of a numeric variable widened to a double.
inline double stored(const uint8_t* rec, int32_t off, int32_t len) {
    double v;
    if (len == 8)
        std::memcpy(&v, rec + off, 8);
    else
        zuputcnt(rec + off, len, &v);
    return v;
}

// n elements of T from a (zero-filled); null when a refuses them.
template <class T>
T* fromPool(ZALLOC* a, int64_t n) {
    return static_cast<T*>(xmalloc(a, (size_t)std::max<int64_t>(n, 1) * sizeof(T), ZALLOC_ZERO));
}

// Whether a design variable can be read from the stored records: present in the data set,
// numeric, stored in 1 to 8 bytes.
bool readable(const ZDESVAR* v) {
    const ZVARDESC* d = v ? v->vdesc : nullptr;
    return d && d->type == ZVT_NUM && d->number >= 1 && d->length >= 1 && d->length <= 8;
}

// Whether a class variable's formatted value, as the line read of a data set not coded by
// PROC TIRN gets it, is its stored text: a text variable without a format (or with the $ format
// of its own length) whose formatted width is its length.
bool plainText(const ZDESVAR* v) {
    const ZVARDESC* d = v ? v->vdesc : nullptr;
    if (!d || d->type != ZVT_CHAR || d->number < 1 || d->length < 1 || d->fwidth != d->length) return false;
    if (d->fmtlen == 0) return true;
    return d->fmtlen == 1 && d->fmtname[0] == '$' && (d->fmtw == 0 || d->fmtw == d->length);
}

// Whether the class values of a data set not coded by PROC TIRN can be found by the threads:
// the line read is the catalog's (formatted values looked up in its hash tables) and every class
// variable is a plain text with its hash table.
bool textClasses(const ZSTATE* st) {
    const ZDESREC* d = st->desctx.design;
    if (st->preindexed || !st->catalog || !st->clshash || !st->clskeyw || !st->clsmap ||
        st->rdobs != reinterpret_cast<void*>(&zobsreadf))
        return false;
    for (int32_t i = 0; i < d->nclass; ++i)
        if (!plainText(&d->classv[i]) || !st->clshash[i] || st->clskeyw[i] < 1) return false;
    return true;
}

// Whether the class values of a data set not coded by PROC TIRN can be found by the threads,
// each formatting them: without a summary catalog, the line read is the one of a design without
// a catalog (formatted values among the design's sorted levels); with one, the catalog's line
// read (formatted values looked up in its hash tables: numbers, or texts with formats of their
// own), unless IOMODE=BLOCK asks for the store of coded observations for such data; and every
// class variable can be read from the stored records.
bool formattedClasses(const ZSTATE* st) {
    const ZDESREC* d = st->desctx.design;
    if (st->catalog) {
        if (st->ufblock == 2 || st->preindexed || !st->clshash || !st->clskeyw || !st->clsmap ||
            st->rdobs != reinterpret_cast<void*>(&zobsreadf))
            return false;
        for (int32_t i = 0; i < d->nclass; ++i)
            if (!st->clshash[i] || !zpassfmtreadable(&d->classv[i], st->clskeyw[i])) return false;
        return true;
    }
    if (st->rdobs != reinterpret_cast<void*>(&zobsreadl)) return false;
    for (int32_t i = 0; i < d->nclass; ++i) {
        const ZDESVAR& v = d->classv[i];
        if (!zpassfmtreadable(&v, v.keyw) || v.nlev < 0 || (v.nlev > 0 && (!v.levsort || !v.levsortix)))
            return false;
    }
    return true;
}

// How the block read finds the group's class levels: the design has none; pre-indexed codes;
// stored texts the catalog finds; values the threads format, found among the design's levels (no
// catalog) or in the catalog; or the threads cannot find them.
enum class ClassRead { none, codes, catalogTexts, formatted, closed };

ClassRead classRead(const ZSTATE* st) {
    const ZDESREC* d = st->desctx.design;
    if (d->nclass == 0) return ClassRead::none;
    if (st->preindexed) return ClassRead::codes;
    if (textClasses(st)) return ClassRead::catalogTexts;
    if (formattedClasses(st)) return ClassRead::formatted;
    return ClassRead::closed;
}

// Whether the block path is open to the group: a threaded pass may run, the threads can find
// the class levels (pre-indexed, or the design has none: the records then hold the values the
// line read reads; or they are stored texts the catalog finds; or values the threads format)
// and every design variable can be read from the stored records.
bool pathOpen(const ZSTATE* st) {
    const ZDESCTX* x = &st->desctx;
    const ZDESREC* d = x->design;
    const ClassRead how = classRead(st);
    if (how == ClassRead::closed || !zpassthreadable(st)) return false;
    if (x->freqvar && !readable(x->freqvar)) return false;
    if (st->linear && !readable(&x->respvar[0])) return false;
    for (int32_t i = 0; i < d->nclass && how == ClassRead::codes; ++i)
        if (!readable(&d->classv[i])) return false;
    for (int32_t j = 0; j < d->ncontv; ++j)
        if (!readable(&d->contv[j])) return false;
    return true;
}

// The record offsets and stored lengths of n design variables v into off and len.
void layout(const ZBLKREQ& req, const ZDESVAR* v, int32_t n, int32_t* off, int32_t* len) {
    for (int32_t i = 0; i < n; ++i) {
        off[i] = req.offsets[v[i].vdesc->number];
        len[i] = v[i].vdesc->length;
    }
}

// The record offset of the first design column when the design row is the record's stored
// values (every effect one continuous variable, in the order of consecutive 8-byte values, the
// records 8-byte aligned in memory); -1 otherwise.
int32_t borrowOffset(const ZSTATE* st, const ZBLKREQ& req, const int32_t* contoff, const int32_t* contlen) {
    const ZDESREC* d = st->desctx.design;
    if (!req.records || req.reclen % 8 != 0 || d->nmeff != st->nresp || d->nmeff < 1) return -1;
    int32_t first = -1;
    for (int32_t e = 0; e < d->nmeff; ++e) {
        const ZMEFF& m = d->meff[e];
        if (m.menclass != 0 || m.mencont != 1 || m.mencol != 1 || m.mecol != e) return -1;
        const int32_t j = m.mecontl[0];
        if (contlen[j] != 8) return -1;
        if (e == 0) first = contoff[j];
        if (contoff[j] != first + 8 * e) return -1;
    }
    return ((uintptr_t)req.records + (uintptr_t)first) % 8 == 0 ? first : -1;
}

// The pass context of a block read and its T items (fmt: the threads' formatters of a design
// without a catalog, or null); false when the pool refuses a block.
bool build(ZSTATE* st, const ZBLKREQ& req, int32_t T, ZPASSSUMS* sums, ZMLROWS* rows, ZPASSCTX* ctx, ZPASSFMT* fmt) {
    ZALLOC* a = st->ufpool;
    const ZDESREC* d = st->desctx.design;
    if (!zpassctxinit(st, T, sums, rows, ctx)) return false;
    auto* classoff = fromPool<int32_t>(a, d->nclass);
    auto* classlen = fromPool<int32_t>(a, d->nclass);
    auto* contoff = fromPool<int32_t>(a, d->ncontv);
    auto* contlen = fromPool<int32_t>(a, d->ncontv);
    if (!classoff || !classlen || !contoff || !contlen) return false;
    layout(req, d->classv, d->nclass, classoff, classlen);
    layout(req, d->contv, d->ncontv, contoff, contlen);
    ctx->reclen = req.reclen;
    ctx->freqoff = st->desctx.freqvar ? req.offsets[st->desctx.freqvar->vdesc->number] : -1;
    ctx->freqlen = st->desctx.freqvar ? st->desctx.freqvar->vdesc->length : 0;
    ctx->classoff = classoff;
    ctx->classlen = classlen;
    ctx->contoff = contoff;
    ctx->contlen = contlen;
    ctx->respoff = st->linear ? req.offsets[st->desctx.respvar[0].vdesc->number] : -1;
    ctx->resplen = st->linear ? st->desctx.respvar[0].vdesc->length : 0;
    ctx->contwide = std::all_of(contlen, contlen + d->ncontv, [](int32_t l) { return l == 8; });
    if (fmt) {
        // Each thread formats the values and finds them among the design's levels or in the
        // catalog.
        ctx->fmtcls = fmt;
    } else if (!st->preindexed && d->nclass > 0) {
        // Stored texts: each thread makes the key of a value in a buffer of the widest key.
        ctx->textcls = 1;
        ctx->clshash = st->clshash;
        ctx->clskeyw = st->clskeyw;
        const int32_t kw = *std::max_element(st->clskeyw, st->clskeyw + d->nclass);
        for (int32_t t = 0; t < T; ++t)
            if (!(ctx->items[t].key = fromPool<char>(a, kw))) return false;
    }
    ctx->rowoff = rows ? borrowOffset(st, req, contoff, contlen) : -1;
    ctx->borrow = ctx->rowoff >= 0;
    if (rows && !zmlrowsreserve(rows, req.nrecs)) return false;
    return true;
}

}  // namespace

zavx::FaultSwitch& zpassfaults() {
    static zavx::FaultSwitch f("korvamod", {"blockopen", "blockalloc", "rowsalloc", "storeopen", "storealloc", "storewrite",
                                            "formatopen", "formatvalue"});
    f.setFromEnvironmentOnce();
    return f;
}

bool zpassthreadable(const ZSTATE* st) {
    const ZDESCTX* x = &st->desctx;
    const ZDESREC* d = x->design;
    if (!st->threadson || !st->ufblock || !st->ufpool) return false;
    // A likelihood model of a class target, or least squares of one interval target.
    const bool classTarget = !st->linear && st->targetix >= 0 && x->nrespvar == 0;
    const bool intervalTarget = st->linear && st->targetix < 0 && x->nrespvar == 1;
    if (!classTarget && !intervalTarget) return false;
    if (st->rdrow != reinterpret_cast<void*>(&zrowcache) || !st->rowcellcache || !st->rowcellix || !d) return false;
    if (x->wgtvar) return false;
    if (st->perfforce) return true;
    int64_t nobs = 0;
    if (xoinfo(st->train, ZOI_NOBS, &nobs) != 0) return false;
    return nobs >= st->obscutoff && st->nresp >= st->parmscutoff;
}

bool zpassrowsfit(const ZSTATE* st, const ZMLROWS* rows) {
    if (!rows || !rows->over) return true;
    int64_t nobs = 0;
    return xoinfo(st->train, ZOI_NOBS, &nobs) == 0 && nobs <= rows->allow;
}

// The copies past the first stay within kCopyBytes together. (A class input of 5,000 levels
// makes each copy 200 MB: eight threads took 1.3 GB and longer than one thread, the copies'
// adding up and first touch costing more than their rows.)
int32_t zpassthreads(int32_t threads, int32_t n) {
    constexpr int64_t kCopyBytes = int64_t(256) << 20;
    const int64_t copy = (int64_t)n * n * (int64_t)sizeof(double);
    const int64_t extra = copy > 0 ? kCopyBytes / copy : threads;
    return (int32_t)std::max<int64_t>(1, std::min<int64_t>(threads, 1 + extra));
}

namespace {

// Per design column the continuous variable it is, when every effect of the cached-row builder
// is one continuous variable of one column (its row is then those values); null otherwise or
// when a refuses the array.
const int32_t* plainColumns(const ZSTATE* st, ZALLOC* a) {
    const ZDESREC* d = st->desctx.design;
    if (st->rdrow != reinterpret_cast<void*>(&zrowcache) || d->nmeff != st->nresp || d->nmeff < 1) return nullptr;
    for (int32_t e = 0; e < d->nmeff; ++e) {
        const ZMEFF& m = d->meff[e];
        if (m.menclass != 0 || m.mencont != 1 || m.mencol != 1 || m.mecol != e) return nullptr;
    }
    auto* col = fromPool<int32_t>(a, d->nmeff);
    if (!col) return nullptr;
    for (int32_t e = 0; e < d->nmeff; ++e) col[e] = d->meff[e].mecontl[0];
    return col;
}

}  // namespace

bool zpassctxinit(ZSTATE* st, int32_t T, ZPASSSUMS* sums, ZMLROWS* rows, ZPASSCTX* ctx) {
    ZALLOC* a = st->ufpool;
    ZDESCTX* x = &st->desctx;
    const ZDESREC* d = x->design;
    const int32_t c = st->nresp;
    *ctx = ZPASSCTX{};
    ctx->items = fromPool<ZPASSITEM>(a, T);
    auto** itemp = fromPool<void*>(a, T);
    if (!ctx->items || !itemp) return false;
    ctx->blk = ZBLKCTX{&zpassthr, itemp};
    ctx->desctx = x;
    ctx->builder = st->rdrow;
    ctx->rowcellcache = st->rowcellcache;
    ctx->rowcellix = st->rowcellix;
    ctx->clsmap = st->clsmap;
    ctx->rows = rows;
    ctx->ncols = c;
    ctx->targetix = st->targetix;
    ctx->freqoff = -1;
    ctx->rowoff = -1;
    ctx->countbad = st->outest || st->choose == 1 || st->choose == 2;
    ctx->plaincont = plainColumns(st, a);
    for (int32_t e = 0; e < d->nmeff; ++e) ctx->cellcheck |= d->meff[e].menclass != 0;
    for (int32_t t = 0; t < T; ++t) {
        ZPASSITEM& it = ctx->items[t];
        it.ctx = ctx;
        it.values = fromPool<double>(a, d->ncontv);
        it.levix = fromPool<int32_t>(a, d->nclass);
        it.row = fromPool<double>(a, (int64_t)c + 2);
        if (!it.values || !it.levix || !it.row) return false;
        if (t == 0)
            it.sums = *sums;
        else if (!zpasssumsinit(&it.sums, *sums, a, sums->cp.n))
            return false;
        itemp[t] = &it;
    }
    return true;
}

void zpassuse(ZPASSITEM* it, const double* cont, const int32_t* lev, double f, int64_t at, double y) {
    const ZPASSCTX& p = *it->ctx;
    const auto builder = reinterpret_cast<RowFn>(p.builder);
    const int32_t c = p.ncols;
    double* row = it->row;
    const int32_t k = p.targetix >= 0 ? lev[p.targetix] : 0;
    row[0] = 1.0;
    if (const int32_t* col = p.plaincont) {
        // What the builder makes of such a design: each column its variable's value.
        for (int32_t j = 0; j < c; ++j) row[1 + j] = cont[col[j]];
    } else {
        std::fill(row + 1, row + 1 + c, 0.0);
        builder(const_cast<ZDESCTX*>(p.desctx), cont, lev, row + 1, nullptr, nullptr, p.rowcellix, p.rowcellcache);
    }
    row[c + 1] = p.targetix >= 0 ? (double)k : y;
    zpassadd(&it->sums, cont, lev, k, f, row);
    if (p.borrow) {
        p.rows->level[at] = k;
        p.rows->freq[at] = f;
    } else if (p.rows) {
        zmlrowput(p.rows, at, row + 1, k, f);
    }
}

void zpassjoin(const ZPASSCTX* ctx, int32_t T, ZPASSSUMS* sums, double* cpmat) {
    *sums = ctx->items[0].sums;
    std::vector<ZCPACC*> cps((size_t)std::max(T, 1));
    cps[0] = &sums->cp;   // the caller's copy of thread 0's (its block is then empty)
    for (int32_t t = 1; t < T; ++t) {
        zpassmerge(sums, &ctx->items[t].sums);
        cps[(size_t)t] = &ctx->items[t].sums.cp;
    }
    zcpfinishall(cps.data(), std::max(T, 1), cpmat);
    auto* x = const_cast<ZDESCTX*>(ctx->desctx);
    for (int32_t t = 0; t < T; ++t) x->nunseen += ctx->items[t].unseen;
}

namespace {

// The design level of the stored text (len bytes) of class variable i, as the catalog's line
// read finds it: the value's non-blank part, cut to the key width and upper-cased, looked up in
// the variable's hash table; -1 for a blank value or a catalog level the design does not have,
// -2 (counted in the item's unseen) for a value the catalog does not hold.
int32_t textLevel(ZPASSITEM* it, int32_t i, const uint8_t* text, int32_t len) {
    const ZPASSCTX& p = *it->ctx;
    const ZDESVAR& v = p.desctx->design->classv[i];
    int32_t b = 0, e = len;
    while (b < e && text[b] == ' ') ++b;
    while (e > b && text[e - 1] == ' ') --e;
    if (e == b) return ZPF_NONE;
    const int32_t lev = zpasscatlevel(p.clshash[i], p.clskeyw[i], p.clsmap ? p.clsmap[i] : nullptr, v.nraw,
                                      reinterpret_cast<const char*>(text) + b, e - b, it->key);
    if (lev == ZPF_UNSEEN) ++it->unseen;
    return lev;
}

// The design level of the stored value (len bytes) of class variable i, as the line read finds
// it (the item's thread formats it); ZPF_FAILED when it cannot be formatted.
int32_t formattedLevel(ZPASSITEM* it, int32_t i, const uint8_t* value, int32_t len) {
    const ZPASSCTX& p = *it->ctx;
    const ZDESVAR* v = &p.desctx->design->classv[i];
    const auto* raw = reinterpret_cast<const char*>(value);
    double num;
    if (v->vdesc->type == ZVT_NUM) {
        num = stored(value, 0, len);
        raw = reinterpret_cast<const char*>(&num);
    }
    return zpassfmtlevel(p.fmtcls, (int32_t)(it - p.items), i, v, raw, len, &it->unseen);
}

}  // namespace

int zpassthr(void* itemp, ZBLKSPAN* blk) {
    auto* it = static_cast<ZPASSITEM*>(itemp);
    const ZPASSCTX& p = *it->ctx;
    auto* x = const_cast<ZDESCTX*>(p.desctx);
    const ZDESREC* d = x->design;
    const auto* rec = static_cast<const uint8_t*>(blk->first);
    for (int64_t r = 0; r < blk->count; ++r, rec += p.reclen) {
        const int64_t at = blk->index + r;
        int32_t s = 0;
        if (p.contwide) {
            // The values as stored; a missing one (a NaN) or an infinity is noted on the way.
            bool miss = false;
            for (int32_t j = 0; j < d->ncontv; ++j) {
                uint64_t b;
                std::memcpy(&b, rec + p.contoff[j], 8);
                it->values[j] = std::bit_cast<double>(b);
                miss |= (b & ~(uint64_t{1} << 63)) >= 0x7FF0000000000000ull;
            }
            if (miss) s |= ZOBS_UNUSABLE;
        } else {
            for (int32_t j = 0; j < d->ncontv; ++j) it->values[j] = stored(rec, p.contoff[j], p.contlen[j]);
            if (zuanynotfinite(it->values, d->ncontv)) s |= ZOBS_UNUSABLE;
        }
        // The frequency rule of the line path's reader: a missing, zero, negative or too large
        // frequency leaves the observation out.
        double f = 1.0;
        if (p.freqoff >= 0) {
            f = zfreqfit(stored(rec, p.freqoff, p.freqlen));
            if (f == 0.0) s |= ZOBS_WEIGHT;
        }
        // Least squares: a missing target (or an infinite one) leaves the observation out.
        double y = 0.0;
        if (p.respoff >= 0) {
            y = stored(rec, p.respoff, p.resplen);
            if (!std::isfinite(y)) s |= ZOBS_TARGET;
        }
        for (int32_t i = 0; i < d->nclass; ++i) {
            const int32_t lev = p.fmtcls    ? formattedLevel(it, i, rec + p.classoff[i], p.classlen[i])
                                : p.textcls ? textLevel(it, i, rec + p.classoff[i], p.classlen[i])
                                            : zlevofcode(stored(rec, p.classoff[i], p.classlen[i]), d->classv[i].nraw,
                                                         p.clsmap ? p.clsmap[i] : nullptr);
            if (lev == ZPF_FAILED) return 1;
            it->levix[i] = lev;
            if (lev < 0) s |= i == x->clstarget ? ZOBS_TARGET : ZOBS_UNUSABLE;
        }
        if (p.cellcheck && !(s & ZOBS_UNUSABLE)) s |= zdesstatus(d, it->levix);
        if (s != 0) {
            ++it->sums.skipped;
            if (p.countbad && (s & ZOBS_UNUSABLE)) ++it->sums.bad;
            if (!(s & (ZOBS_WEIGHT | ZOBS_TARGET))) ++it->sums.lost;
            if (p.rows) p.rows->level[at] = -1;
            continue;
        }
        zpassuse(it, it->values, it->levix, f, blk->index + r, y);
    }
    return 0;
}

int zpassrows(void* itemp, ZBLKSPAN* blk) {
    const ZPASSCTX& p = *static_cast<ZPASSITEM*>(itemp)->ctx;
    ZMLROWS* r = p.rows;
    const size_t bytes = (size_t)r->cols * sizeof(double);
    const auto* rec = static_cast<const uint8_t*>(blk->first) + p.rowoff;
    int64_t k = p.upto[blk->index];
    for (int64_t i = blk->index; i < blk->index + blk->count; ++i, rec += p.reclen)
        if (r->level[i] >= 0) std::memcpy(r->x + k++ * r->width, rec, bytes);
    return 0;
}

namespace {

// The rows of the read in the row cache: borrowed from the records when the design row is their
// stored values and no record was left out; otherwise in the cache's own blocks, the rows of a
// borrowing read copied to their places by a second read on the threads (on the calling thread
// when the pool refuses the positions), then packed. ZPB_DONE, or ZRC_READFAIL.
int32_t keepRows(ZSTATE* st, ZBLKREQ* req, ZPASSCTX* ctx, int64_t skipped) {
    ZMLROWS* rows = ctx->rows;
    if (!rows) return ZPB_DONE;
    const int64_t n = req->nrecs;
    if (ctx->borrow && skipped == 0) {
        zmlrowsborrow(rows, reinterpret_cast<const double*>(static_cast<const uint8_t*>(req->records) + ctx->rowoff),
                      req->reclen / 8, n);
        return ZPB_DONE;
    }
    if (ctx->borrow) {
        auto* upto = zpassfaults().hit("rowsalloc") ? nullptr : fromPool<int64_t>(st->ufpool, n);
        if (upto) {
            for (int64_t i = 0, k = 0; i < n; ++i) {
                upto[i] = k;
                k += rows->level[i] >= 0;
            }
            ctx->upto = upto;
            ctx->blk.worker = &zpassrows;
            const double t0 = xtime();
            const int rc = xoblkrun(req, ctx);
            st->readtime += xtime() - t0;
            if (rc != 0) return ZRC_READFAIL;
        } else {
            const int64_t none = 0;
            ctx->upto = &none;
            ZBLKSPAN all{req->records, n, 0};
            zpassrows(ctx->items, &all);
        }
    }
    rows->nobs = n;
    if (skipped > 0) zmlrowpack(rows, n, !ctx->borrow);
    return ZPB_DONE;
}

}  // namespace

int32_t zpassblock(ZSTATE* st, ZPASSSUMS* sums, ZMLROWS* rows, double* cpmat) {
    st->ufgranted = 0;
    if (!pathOpen(st) || !zpassrowsfit(st, rows)) return ZPB_LINE;
    int32_t ok = 0;
    if (xoinfo(st->train, ZOI_BLOCKOK, &ok) != 0 || ok == 0) return ZPB_LINE;
    ZBLKREQ req{};
    req.flags = 0x20;
    req.wanted = zpassthreads(st->ufthreads, sums->cp.n);
    if (zpassfaults().hit("blockopen") || xoblkopen(st->train, &req) != 0) {
        st->ufblock = 0;
        return ZPB_LINE;
    }
    const int32_t T = std::max(req.granted, 1);
    // Threads that format the class values keep their formatters and indexes until the read
    // ends, however it ends.
    struct FormatScope {
        ZPASSFMT f{};
        ~FormatScope() { zpassfmtclose(&f); }
    } fmt;
    const bool formatted = classRead(st) == ClassRead::formatted;
    if (formatted) {
        if (zpassfaults().hit("formatopen") || !zpassfmtopen(st, T, &fmt.f)) {
            xoblkend(&req);
            return ZPB_LINE;
        }
        fmt.f.testfail = zpassfaults().hit("formatvalue");
    }
    ZPASSCTX ctx;
    if (zpassfaults().hit("blockalloc") || !build(st, req, T, sums, rows, &ctx, formatted ? &fmt.f : nullptr)) {
        xoblkend(&req);
        zpassfmtclose(&fmt.f);   // before its arrays go with the utility pool
        zthroff(st);
        return ZPB_LINE;
    }
    st->ufgranted = T;
    // Rows copied to the row cache as they are read: the records are not needed once their block
    // is worked, and the read holds the cache and a few blocks of the data set instead of both
    // whole. (Borrowed rows stay in the records.)
    if (rows && !ctx.borrow) req.flags |= ZBLK_RELEASE;
    const double t0 = xtime();
    int rc = 0;
    {
        ZBLASONE blas;
        rc = xoblkrun(&req, &ctx);
    }
    st->readtime += xtime() - t0;
    // A class value the threads could not format: the read failed, as the line read's does when
    // its reader cannot format a value.
    if (fmt.f.failed) xmsgn(174, 55);
    if (rc != 0 || fmt.f.failed) {
        xoblkend(&req);
        return ZRC_READFAIL;
    }
    // Thread 0's record is the caller's: its counts come back with it; then the other threads'
    // sums in thread order, and the crossproducts of each into cpmat in the same order.
    zpassjoin(&ctx, T, sums, cpmat);
    const int32_t out = keepRows(st, &req, &ctx, sums->skipped);
    xoblkend(&req);
    return out;
}
