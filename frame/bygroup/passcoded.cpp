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
    ZCODEDBLK blk;         // the block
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

// The pass: the calling thread reads and codes the observations into the store; every round of
// T full blocks goes to the pool's threads (thread t the round's block t) while the calling
// thread fills the next round, and is written to the store once the threads are done with it.
struct Rounds {
    ZCODEDSTORE* cs;
    int32_t T;
    Share* shares;         // 2T: the round being filled and the round on the threads
    ZPUDL pool{};
    int64_t round = 0;     // the round being filled
    int32_t filled = 0;    // its blocks taken
    bool running = false;  // the other round is on the threads

    Share* of(int64_t r) { return shares + (r % 2) * T; }

    // Wait for the round on the threads and write its blocks; false when one cannot be written.
    bool finish() {
        if (!running) return true;
        zpudlwt(&pool);
        running = false;
        bool ok = true;
        Share* done = of(round - 1);
        for (int32_t t = 0; t < T; ++t) {
            if (done[t].block == 0) continue;
            if (ok && done[t].block == 2 && zpassfaults().hit("storewrite")) {
                xrcmsg(0, ZST_UTILIO);   // as the host reports a block it cannot write
                ok = false;
            }
            ok = ok && zcswrite(cs, done[t].block);
            done[t].block = 0;
        }
        return ok;
    }

    // The block being filled to the round; a full round to the threads. False after a failure.
    bool take() {
        Share& s = of(round)[filled];
        if (!zcstake(cs, &s.block, &s.blk)) return false;
        s.first = (s.block - 1) * cs->perblk;
        if (++filled == T) return launch();
        return true;
    }

    // The round being filled to the threads (the round before written first).
    bool launch() {
        if (!finish()) return false;
        Share* r = of(round);
        for (int32_t t = 0; t < filled; ++t) zpudleq(&pool, &r[t]);
        running = filled > 0;
        ++round;
        filled = 0;
        return true;
    }
};

// Read and code every observation of the group into the store on the calling thread, the full
// blocks on the threads, their rows into rows (null: none kept); the observations left out are
// counted in skipped, with an unusable input in bad, with a usable target and frequency in
// lost. False when a read failed
// (ZRC_READFAIL); a store that cannot be written ends the step (1020), rows that cannot be
// kept with 1016.
bool codedPass(ZSTATE* st, Rounds* rd, ZMLROWS* rows, int64_t* skipped, int64_t* bad, int64_t* lost) {
    ZDESCTX* x = &st->desctx;
    ZCODEDSTORE* cs = rd->cs;
    xomode(st->train, ZOM_READ);
    auto reader = reinterpret_cast<ReaderFn>(st->rdobs);
    const bool countBad = st->outest || st->choose == 1 || st->choose == 2;
    ZIOREC io{};
    io.ds = st->train;
    bool ok = true, readok = true, nomem = false;
    while (ok && xoreadstep(&io)) {
        double y = 0, wgt = 1, freq = 1;
        const int32_t s = reader(x, &y, &wgt, &freq);
        if (s & ZOBS_READFAIL) {
            readok = false;
            break;
        }
        if (s != 0) {
            ++*skipped;
            if (countBad && (s & ZOBS_UNUSABLE)) ++*bad;
            if (!(s & (ZOBS_WEIGHT | ZOBS_TARGET))) ++*lost;
            continue;
        }
        const double f = st->hasfreq ? freq : 1.0;
        if (rows && cs->nrecs == rows->cap) {
            // More rows than the room made for them: no thread writes rows once the round on
            // the threads is done, and the room can grow.
            ok = rd->finish();
            nomem = ok && !zmlrowsreserve(rows, 2 * rows->cap + 1024);
            ok = ok && !nomem;
        }
        if (ok && !zcsput(cs, x->levix, x->contval, f)) ok = rd->take() && zcsput(cs, x->levix, x->contval, f);
    }
    if (ok && readok && cs->fill > 0) ok = rd->take();
    if (ok && readok) ok = rd->launch();
    ok = rd->finish() && ok;
    zpudlt(&rd->pool);
    if (nomem) xsteprc(1016, 0);
    if (!readok) return false;
    if (!ok) xsteprc(1020, 0);
    return true;
}

}  // namespace

int32_t zpasscoded(ZSTATE* st, ZPASSSUMS* sums, ZMLROWS* rows, double* cpmat) {
    st->ufgranted = 0;
    const int32_t T = std::min(zpassthreads(std::max(st->ufthreads, 1), sums->cp.n), 64);
    // The calling thread reads and codes every observation, and the threads' first writes of the
    // row cache are bound by the memory's speed: on its own the pass costs more processor time
    // than the line read and saves none of its elapsed time (200,000 x 50 on 8 threads). It
    // runs when IOMODE=BLOCK asks for it.
    // Least squares stays on the line read: the store keeps no target value.
    if (st->ufblock != 2) return ZPB_LINE;
    if (st->preindexed || st->linear || T < 2 || !zpassthreadable(st) || !zpassrowsfit(st, rows)) return ZPB_LINE;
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
    Rounds rd{&cs, T, shares};
    const ZDESREC* dd = st->desctx.design;
    for (int32_t k = 0; k < 2 * T; ++k) shares[k] = Share{&ctx.items[k % T], {}, 0, 0, dd->ncontv, dd->nclass};
    bool read = false;
    int64_t skipped = 0, bad = 0, lost = 0;
    {
        ZBLASONE blas;
        zpudi(&rd.pool, T, ZPUDI_REPORT, &shareWork);
        read = codedPass(st, &rd, rows, &skipped, &bad, &lost);
    }
    st->readtime += xtime() - t0;
    const int64_t n = cs.nrecs;
    zcsclose(&cs);
    if (!read) return ZRC_READFAIL;
    zpassjoin(&ctx, T, sums, cpmat);
    sums->skipped += skipped;
    sums->bad += bad;
    sums->lost += lost;
    if (rows) rows->nobs = n;
    return ZPB_DONE;
}
