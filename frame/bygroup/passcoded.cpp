// The threaded training pass over the coded-observation store.
#include "frame/bygroup/passcoded.h"

#include <algorithm>

#include "design/desctx.h"
#include "design/desrec.h"
#include "design/readers.h"
#include "fitting/blasone.h"
#include "fitting/mlrows.h"
#include "fitting/poolwrap.h"
#include "frame/bygroup/codedstore.h"
#include "frame/bygroup/passblock.h"
#include "frame/bygroup/passsums.h"
#include "frame/setup/setup.h"
#include "frame/state/zstate.h"
#include "host/ext/support/faults.h"
#include "zav/calls.h"
#include "zav/rt_cat.h"

namespace {

using ReaderFn = int32_t (*)(ZDESCTX*, double*, double*, double*);

// One thread's block of a round.
struct Share {
    ZPASSITEM* item;       // the thread's item (its sums and row)
    ZCODEDBLK blk;         // the block (count 0: none this round)
    int64_t block;         // its number in the store (0: none)
    int64_t first;         // the row-cache position of its first record
    int32_t ncont;         // continuous values per record
    int32_t ncls;          // level indexes per record
};

// The pool's worker: the records of one block into the item's sums.
void shareWork(VQPDL*, void* p) {
    auto* s = static_cast<Share*>(p);
    const double* v = s->blk.vals;
    const int32_t* l = s->blk.levs;
    for (int32_t r = 0; r < s->blk.count; ++r, v += s->ncont + 1, l += s->ncls)
        zpassuse(s->item, v, l, v[s->ncont], s->first + r);
}

// The blocks of round r into shares (one per thread); false when a block cannot be read.
bool readRound(ZCODEDSTORE* cs, int64_t r, int32_t T, Share* shares) {
    for (int32_t t = 0; t < T; ++t) {
        Share& s = shares[t];
        s.block = 0;
        s.blk = ZCODEDBLK{};
        const int64_t b = r * T + t + 1;
        if (b > cs->nblocks) continue;
        if (b == 2 && zpassfaults().hit("storeread")) {
            xrcmsg(0, ZST_UTILIO);   // as the host reports a block it cannot read
            return false;
        }
        if (!zcsget(cs, b, &s.blk)) return false;
        s.block = b;
        s.first = (b - 1) * cs->perblk;
    }
    return true;
}

// Release the blocks of a round.
void releaseRound(ZCODEDSTORE* cs, int32_t T, Share* shares) {
    for (int32_t t = 0; t < T; ++t)
        if (shares[t].block > 0) zcsrel(cs, shares[t].block);
}

// Read and code every observation of the group into the store (skipped ones counted in sums).
// False when a read failed (ZRC_READFAIL); a store that cannot be written ends the step (1020).
bool fillStore(ZSTATE* st, ZCODEDSTORE* cs, ZPASSSUMS* sums) {
    ZDESCTX* x = &st->desctx;
    xomode(st->train, ZOM_READ);
    auto reader = reinterpret_cast<ReaderFn>(st->rdobs);
    const bool countBad = st->outest || st->choose == 1 || st->choose == 2;
    ZIOREC io{};
    io.ds = st->train;
    while (xoreadstep(&io)) {
        double y = 0, wgt = 1, freq = 1;
        const int32_t s = reader(x, &y, &wgt, &freq);
        if (s & ZOBS_READFAIL) return false;
        if (s != 0) {
            ++sums->skipped;
            if (countBad && (s & ZOBS_UNUSABLE)) ++sums->bad;
            continue;
        }
        if (!zcsput(cs, x->levix, x->contval, st->hasfreq ? freq : 1.0)) xsteprc(1020, 0);
    }
    if (!zcsend(cs)) xsteprc(1020, 0);
    return true;
}

// The store's blocks on T threads, a round of T blocks at a time: the next round is read while
// the threads work on this one. False when a block could not be read back.
bool runStore(ZCODEDSTORE* cs, ZPASSCTX* ctx, int32_t T, Share* shares) {
    const ZDESREC* d = ctx->desctx->design;
    for (int32_t k = 0; k < 2 * T; ++k) {
        shares[k].item = &ctx->items[k % T];
        shares[k].ncont = d->ncontv;
        shares[k].ncls = d->nclass;
    }
    ZBLASONE blas;
    ZPUDL pool{};
    zpudi(&pool, T, ZPUDI_REPORT, &shareWork);
    bool ok = readRound(cs, 0, T, shares);
    for (int64_t r = 0; ok && r * T < cs->nblocks; ++r) {
        Share* cur = shares + (r % 2) * T;
        Share* next = shares + ((r + 1) % 2) * T;
        for (int32_t t = 0; t < T; ++t)
            if (cur[t].block > 0) zpudleq(&pool, &cur[t]);
        ok = readRound(cs, r + 1, T, next);
        zpudlwt(&pool);
        releaseRound(cs, T, cur);
        if (!ok) releaseRound(cs, T, next);
    }
    zpudlt(&pool);
    return ok;
}

}  // namespace

int32_t zpasscoded(ZSTATE* st, ZPASSSUMS* sums, ZMLROWS* rows, double* cpmat) {
    st->ufgranted = 0;
    const int32_t T = std::min(std::max(st->ufthreads, 1), 64);
    if (st->preindexed || T < 2 || !zpassthreadable(st)) return ZPB_LINE;
    const ZDESREC* d = st->desctx.design;
    int64_t nobs = 0;
    if (xoinfo(st->train, ZOI_NOBS, &nobs) != 0) nobs = 0;
    ZCODEDSTORE cs{};
    if (zpassfaults().hit("storeopen") || !zcsopen(st, &cs, d->nclass, d->ncontv)) {
        zthroff(st);
        return ZPB_LINE;
    }
    ZPASSCTX ctx;
    auto* shares = static_cast<Share*>(xmalloc(st->ufpool, sizeof(Share) * 2 * (size_t)T, ZALLOC_ZERO));
    if (zpassfaults().hit("storealloc") || !shares || !zpassctxinit(st, T, sums, rows, &ctx) ||
        (rows && !zmlrowsreserve(rows, nobs))) {
        zcsclose(&cs);
        zthroff(st);
        return ZPB_LINE;
    }
    st->ufgranted = T;
    const double t0 = xtime();
    // Thread 0's sums are the caller's record: the skipped observations counted while the store
    // is filled go into its item.
    ZPASSSUMS* first = &ctx.items[0].sums;
    if (!fillStore(st, &cs, first)) {
        zcsclose(&cs);
        return ZRC_READFAIL;
    }
    const bool ok = runStore(&cs, &ctx, T, shares);
    st->readtime += xtime() - t0;
    const int64_t n = cs.nrecs;
    zcsclose(&cs);
    if (!ok) xsteprc(1020, 0);
    zpassjoin(&ctx, T, sums, cpmat);
    if (rows) rows->nobs = n;
    return ZPB_DONE;
}
