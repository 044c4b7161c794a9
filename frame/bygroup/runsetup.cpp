// The set-up of a BY group and the least-squares training pass: the group's pool, the selection
// state, the crossproducts of the intercept, the design columns and the response over the
// group's training observations, the full-model sweep and the model-information tables.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "design/readers.h"
#include "fitting/aliasnote.h"
#include "fitting/cpaccum.h"
#include "fitting/fit.h"
#include "fitting/fitwork.h"
#include "fitting/mlrows.h"
#include "fitting/mlscale.h"
#include "fitting/pivrule.h"
#include "fitting/sweep.h"
#include "fitting/swpblock.h"
#include "frame/bygroup/lspush.h"
#include "frame/bygroup/mlpushpass.h"
#include "frame/bygroup/passblock.h"
#include "frame/bygroup/passcoded.h"
#include "frame/bygroup/passhuge.h"
#include "frame/bygroup/passsums.h"
#include "frame/setup/services.h"
#include "frame/setup/setup.h"
#include "frame/state/zstate.h"
#include "frame/support/dispatch.h"
#include "frame/support/messages.h"
#include "frame/support/textutil.h"
#include "frame/utilfile/ufrows.h"
#include "frame/utilfile/utilfiles.h"
#include "numeric/exp.h"
#include "numeric/packed.h"
#include "zav/calls.h"

namespace {

using ReaderFn = int32_t (*)(ZDESCTX*, double*, double*, double*);
using RowFn = int32_t (*)(ZDESCTX*, const double*, const int32_t*, double*, const char*, void*,
                          const int32_t*, double**);

constexpr double kTinyTotal = 1.110223024625157e-16;   // a frequency total below it is zero

// A zero-filled block of the group's pool (freed with the pool when the next group starts).
template <class T>
T* groupAlloc(ZSTATE* st, int64_t n) {
    return zgroupalloc<T>(st, n);
}

// The class-variable use flags ('1' when some model effect uses the variable) and the longest
// level text of the used variables.
int32_t useFlags(ZSTATE* st, char* flags) {
    const ZDESREC* d = st->desctx.design;
    std::memset(flags, '0', (size_t)d->nclass);
    for (int32_t e = 0; e < d->nmeff; ++e)
        for (int32_t j = 0; j < d->meff[e].menall; ++j) flags[d->meff[e].meall[j]] = '1';
    int32_t maxw = 0;
    for (int32_t i = 0; i < d->nclass; ++i) {
        if (flags[i] != '1') continue;
        const ZDESVAR& v = d->classv[i];
        int32_t w = st->clswidth ? st->clswidth[i] : 0;
        if (v.paramcode != 0 && v.paramcode != 2) {
            w = 0;
            for (int32_t l = 0; l < v.nlev; ++l)
                if (v.levtext && v.levtext[l]) w = std::max<int32_t>(w, (int32_t)zulentrim(v.levtext[l], v.keyw));
        }
        maxw = std::max(maxw, w);
    }
    return maxw;
}

// An output note of the model-information part: key 371 = its lines (2 unless said), justified
// left unless said.
void groupNote(ZSTATE* st, ZTEXTOBJ* text, int lines = 2, char justify = 'l') {
    if (!st->outmgr || !text) return;
    OUTITEM it[3] = {outInt(371, lines), outChar(OUTK_JUSTIFY, justify), outTextObj(OUTK_TEXT, text)};
    int32_t rc = zudispatch(static_cast<ZOUTOBJ*>(st->outmgr), nullptr, OUTREQ_NOTE, 3, it);
    if (rc < 0) zrcchk(rc);
}

// -log L of the intercept-only likelihood model from the group's level sums (the used levels):
// without intercepts every observation has eta = 0.
double interceptOnly(const ZSTATE* st) {
    const int32_t L = st->target ? st->target->nlev : 0;
    const double W = st->sumfreq;
    auto xlogx = [](double v) { return v > 0 ? v * std::log(v) : 0.0; };
    if (st->noint && L == 2)
        return st->link == 2 ? -(st->lvlfreq[0] * std::log(1.0 - zexp(-1.0)) - st->lvlfreq[1]) : W * std::log(2.0);
    double s = 0.0;
    for (int32_t l = 0; l < L; ++l) s += xlogx(st->lvlfreq[l]);
    return -(s - xlogx(W));
}

// The columns of design levels that the group never saw under the effect coding: colexcl gets
// one byte per parameter position (zeroed: the intercept, then every design column), 1 for a
// column whose level-table row holds an empty level of its variable.
void emptyLevels(ZSTATE* st, const char* flags, double* const* clsfreq) {
    ZDESREC* d = st->desctx.design;
    const int32_t c = st->nresp;
    st->colexcl = groupAlloc<uint8_t>(st, (int64_t)c + 1);
    st->emptylev = nullptr;
    if (!clsfreq) return;
    ZEMPTYLEV* tail = nullptr;
    bool any = false;
    for (int32_t i = 0; i < d->nclass; ++i) {
        if (flags[i] != '1') continue;
        const ZDESVAR& v = d->classv[i];
        int32_t n = 0;
        for (int32_t l = 0; l < v.nlev; ++l) n += clsfreq[i][l] == 0.0;
        if (n == 0) continue;
        auto* rec = groupAlloc<ZEMPTYLEV>(st, 1);
        rec->nvar = i;
        rec->nempty = n;
        rec->emptylv = groupAlloc<int32_t>(st, n);
        for (int32_t l = 0, k = 0; l < v.nlev; ++l)
            if (clsfreq[i][l] == 0.0) rec->emptylv[k++] = l;
        if (tail)
            tail->nextent = rec;
        else
            st->emptylev = rec;
        tail = rec;
        any = true;
    }
    if (!any || st->coding != 0) return;
    for (int32_t e = 0; e < d->nmeff; ++e) {
        const ZMEFF& m = d->meff[e];
        const int32_t* table = m.mecelltab ? m.mecelltab : m.meredcells;
        if (m.menclass == 0 || !table) continue;
        const int32_t w = m.mecellw > 0 ? m.mecellw : m.menclass;
        for (int32_t j = 0; j < m.mencol; ++j) {
            const int32_t* row = table + (int64_t)j * w;
            for (int32_t k = 0; k < m.menclass; ++k) {
                const int32_t var = m.meclassl[k];
                if (row[k] >= 0 && row[k] < d->classv[var].nlev && clsfreq[var][row[k]] == 0.0) {
                    st->colexcl[1 + m.mecol + j] = 1;
                    break;
                }
            }
        }
    }
}

// The full-model sweep of the crossproducts (order c + 2): the intercept, then every design
// column not excluded; the least-squares work block receives the ranks and sums of squares.
// The pivots go through the step's threaded-sweep record (on threads from order 250, or with
// FORCE at any order).
void fullSweep(ZSTATE* st) {
    const int32_t c = st->nresp, n = c + 2;
    double* a = st->cpmat;
    ZANOVA* w = &zfitwork(st)->anova;
    ZPUDL rec{};
    const bool own = zswpstep(st, n, &rec) == 0;
    auto xsweep = [&](double* m, int32_t k, int32_t order, char* stat, double* work, double tol) {
        if (own)
            sweep(m, k, stat, tol, &rec);
        else
            ::xsweep(m, k, order, stat, work, tol);
    };
    // The intercept's tolerance from its diagonal; every column's from its diagonal after the
    // intercept's sweep (its spread about the mean), or without the intercept from its own.
    const double round = zpivround(st->nobsused);
    double* raw = zgroupalloc<double>(st, (int64_t)c + 1);
    for (int32_t k = 0; k <= c; ++k) raw[k] = a[zpackidx(k, k)];
    zfitwork(st)->rawdiag = raw;
    st->swptol[0] = zpivtol(raw[0], raw[0], false, st->singular, round);
    std::memset(st->swpstat, '0', (size_t)n);
    w->fullpiv = 0;
    if (!st->noint) {
        xsweep(a, 0, n, st->swpstat, st->swpwork, st->swptol[0]);
        w->fullpiv = st->swpstat[0] == '1';
    }
    for (int32_t k = 1; k <= c; ++k)
        st->swptol[k] = zpivtol(raw[k], a[zpackidx(k, k)], w->fullpiv == 1, st->singular, round);
    w->totdf = std::max(st->sumfreq - w->fullpiv, 0.0);
    w->tss = a[zpackidx(c + 1, c + 1)];
    if (st->forward || st->stepwise)
        for (int32_t k = 0; k <= c; ++k) st->swptol[n - 1 + k] = a[zpackidx(k, k)];
    int32_t swept = -1;
    if (n >= ZSWP_BLOCKED_ORDER) {
        // A large design (a class input of many levels) sweeps its pivots in panels.
        std::vector<int32_t> cand;
        for (int32_t k = 1; k <= c; ++k)
            if (st->colexcl[k] != 1) cand.push_back(k);
        swept = zswpblocked(a, n, cand.data(), (int32_t)cand.size(), st->swptol, st->swpstat,
                            st->threadson ? st->nthreads : 1);
    }
    if (swept < 0) {
        swept = 0;
        for (int32_t k = 1; k <= c; ++k) {
            if (st->colexcl[k] == 1) continue;
            xsweep(a, k, n, st->swpstat, st->swpwork, st->swptol[k]);
            swept += st->swpstat[k] == '1';
        }
    }
    w->fulldfe = std::max(w->totdf - swept, 0.0);
    w->fullsse = std::max(a[zpackidx(c + 1, c + 1)], 0.0);
    w->fullpiv += swept;
    if (own) zswpend(st, &rec);
}

// The line path of the training pass: every observation through the observation reader on the
// calling thread, its row built and added to sums and kept in rows (null: none kept). False when
// a read failed (completion code 1008 raised).
bool lineRead(ZSTATE* st, ZPASSSUMS* sums, ZMLROWS* rows) {
    ZDESCTX* x = &st->desctx;
    const int32_t c = st->nresp;
    double* row = st->rowbuf;
    row[0] = 1.0;
    xomode(st->train, ZOM_READ);
    auto reader = reinterpret_cast<ReaderFn>(st->rdobs);
    auto builder = reinterpret_cast<RowFn>(st->rdrow);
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
            if (!(s & (ZOBS_WEIGHT | ZOBS_TARGET))) ++sums->lost;
            continue;
        }
        const double f = st->hasfreq ? freq : 1.0;
        std::fill(row + 1, row + 1 + c, 0.0);
        builder(x, x->contval, x->levix, row + 1, nullptr, nullptr, st->rowcellix, st->rowcellcache);
        row[c + 1] = st->targetix >= 0 ? (double)x->levix[st->targetix] : y;
        const int32_t lev = st->targetix >= 0 ? x->levix[st->targetix] : 0;
        zpassadd(sums, x->contval, x->levix, lev, f, row);
        if (rows) zmlrowadd(rows, row + 1, lev, f);
    }
    return true;
}

}  // namespace

void zthroff(ZSTATE* st) {
    if (st->ufnfiles <= 1)
        xmsgn(675, 950);
    else
        xmsgn(675, 951, st->ufnfiles);
    st->ufnfiles = 0;
    st->ufon = 0;
    st->ufblock = 0;
    // The per-thread records came from the utility pool: they go with it, and nothing may
    // reach them after.
    if (st->ufpool) xpooldel(st->ufpool);
    st->ufpool = nullptr;
    zufrelease(st);   // the per-thread page files, their paths and extensions
}

int zrunsetup(ZSTATE* st) {
    // The group's pool: everything of the previous group goes with its pool.
    if (st->bypool) xpooldel(st->bypool);
    zfitwork(st)->scoresum = nullptr;   // it lived in the previous group's pool
    zfitwork(st)->rawdiag = nullptr;
    zaliasreset(st);
    st->bypool = xpoolnew(0, 1024, 2);
    if (!st->bypool) {
        xerrset(xerrget());
        return 116;
    }
    zselrestore(st);   // a degenerate group before this one turned selection off for itself only
    zselinit(st);
    ZDESCTX* x = &st->desctx;
    ZDESREC* d = x->design;
    st->targetdesc = st->target ? st->target->vdesc : nullptr;
    char* flags = groupAlloc<char>(st, d->nclass + 1);
    const int32_t maxw = useFlags(st, flags);
    ZFITWORK* fw = zfitwork(st);
    fw->mlrows = nullptr;   // the rows and the fit of the previous group went with its pool
    fw->lvtarget = nullptr;
    fw->mlfit = nullptr;
    fw->lvstat = 0;

    // The least-squares training pass.
    if (st->anysel) st->stepcnt2 = 0;
    const int32_t c = st->nresp, n = c + 2;
    const int32_t nstat = d->ncontv + 1;
    const bool wantStats = st->simple && !st->noprint;
    double* stats = groupAlloc<double>(st, 4 * (int64_t)nstat);
    for (int32_t j = 0; j < nstat; ++j) {
        stats[4 * j + 2] = DBL_MAX;
        stats[4 * j + 3] = -DBL_MAX;
    }
    double** clsfreq = nullptr;
    if (maxw != 0) {
        clsfreq = groupAlloc<double*>(st, 2 * (int64_t)d->nclass);
        for (int32_t i = 0; i < d->nclass; ++i) {
            if (flags[i] != '1') continue;   // a variable no effect uses has no frequencies
            clsfreq[i] = groupAlloc<double>(st, d->classv[i].nlev);
            clsfreq[d->nclass + i] = groupAlloc<double>(st, d->classv[i].nlev);
        }
    }
    const int32_t nl = st->targetix >= 0 ? st->target->nlev : 1;
    std::fill(st->lvlfreq, st->lvlfreq + nl + 1, 0.0);
    std::fill(st->lvlfreq2, st->lvlfreq2 + nl + 1, 0.0);
    std::fill(st->cpmat, st->cpmat + zpackidx(n, 0), 0.0);
    fw->lsqswept = 0;   // cpmat no longer holds the last fit's sweep
    d->desflags |= ZDF_ASREAD;

    zdesbind(x, &st->trainsrc, 0);
    ZPASSSUMS sums{};
    sums.design = d;
    sums.flags = flags;
    sums.nlevels = nl;
    sums.lvlfreq = st->lvlfreq;
    sums.lvlfreq2 = st->lvlfreq2;
    sums.clsfreq = clsfreq;
    sums.stats = wantStats ? stats : nullptr;
    // A class target's likelihood fit: the input statistics by target level (the standard
    // deviations of the standardized estimates, the SIMPLE tables by level) and, with SIMPLE,
    // the class-level frequencies by target level.
    const bool byLevel = !st->linear && st->targetix >= 0;
    if (byLevel) sums.levstats = zstatsnew(st->bypool, (int64_t)(nl + 1) * d->ncontv);
    // The frequencies by level and target level also serve the separation check of the fit.
    if (byLevel && maxw != 0) {
        sums.clsfreqt = groupAlloc<double*>(st, d->nclass);
        for (int32_t i = 0; i < d->nclass; ++i)
            if (flags[i] == '1') sums.clsfreqt[i] = groupAlloc<double>(st, (int64_t)d->classv[i].nlev * (nl + 1));
    }
    // A likelihood fit: each design column's extremes over the rows, for the optimizer's column
    // scaling (the pass finds them, on its threads where it has them).
    double* colext = nullptr;
    if (!st->linear && c > 0) {
        colext = groupAlloc<double>(st, 4 * (int64_t)c);
        for (int32_t j = 0; j < c; ++j) {
            colext[2 * j] = DBL_MAX;
            colext[2 * j + 1] = -DBL_MAX;
        }
        sums.colext = colext;
    }
    sums.huge = groupAlloc<int64_t>(st, (int64_t)d->ncontv + 2);
    zcpinit(&sums.cp, st->bypool, n);
    // The training pass of a TERADATA table runs in the database (without the SIMPLE
    // statistics, which need the data read here): the least-squares crossproducts, or all that a
    // likelihood fit whose evaluations run there needs of the rows (it then caches none).
    // A failure there ends the step (its messages are in the log).
    const int pushed = wantStats ? -1 : st->linear ? zlspush(st, &sums) : zmlpushpass(st, &sums);
    if (pushed == 1) return ZRC_FAIL;
    ZMLROWS* mlrows = nullptr;
    if (pushed < 0) {
        // The likelihood fits read the rows again at every evaluation: the pass keeps them.
        // The rows the data set delivers bound those of the group: the cache is made once.
        int64_t expect = 0;
        if (!st->linear && xoinfo(st->train, ZOI_NOBS, &expect) != 0) expect = 0;
        // Rows beyond the memory the utility files allow go to their page files.
        mlrows = st->linear ? nullptr : zmlrowsnew(st->bypool, c);
        if (mlrows && zufrowsover(st, mlrows)) expect = std::min(expect, mlrows->allow);
        if (mlrows && expect > 0 && !zmlrowsreserve(mlrows, expect)) xsteprc(ZRC_NOMEM, 0);
        fw->mlrows = mlrows;
        int32_t block = zpassblock(st, &sums, mlrows, st->cpmat);
        if (block == ZPB_LINE) block = zpasscoded(st, &sums, mlrows, st->cpmat);
        if (block == ZRC_READFAIL) return ZRC_READFAIL;
        if (block == ZPB_LINE) {
            // The rows are appended on this thread: their memory is first touched on the
            // step's threads.
            if (mlrows && st->threadson) zmlrowstouch(mlrows, st->nthreads);
            const double t0 = xtime();
            if (!lineRead(st, &sums, mlrows)) return ZRC_READFAIL;
            st->readtime += xtime() - t0;   // the timing table's training read, on this thread
        }
        if (mlrows) zmlrowsseal(mlrows);
        zcpfinish(&sums.cp, st->cpmat);
    }
    // The frequencies by level and target level, from the rows or from the database's sums.
    fw->lvtarget = sums.clsfreqt;
    const int64_t used = sums.used, skipped = sums.skipped, bad = sums.bad;
    fw->mllost = sums.lost;

    st->nbadinput = (int32_t)bad;
    if (skipped > 1) xmsgn(675, 9, (int)skipped);
    else if (skipped == 1) xmsgn(675, 10);
    if (const int r = zpassoverflow(st, sums, n); r != 0) return r;
    // A likelihood model's group without a usable observation takes its level shares and start
    // values from the catalog (the target-level state says so); any other such group cannot go on.
    const bool noneUsed = used == 0;
    if (noneUsed && (st->linear || st->targetix < 0 || !st->catalog || st->targetcls < 0)) {
        xmsgn(675, st->nbyvars > 0 ? 520 : 522);   // a step without BY has no groups to name
        return 112;
    }
    if (bad && st->outest && !st->noprint) {
        if (bad > 1)
            xmsgn(675, 524, (int)bad);
        else
            xmsgn(675, 523);
    }
    st->nobsused = (double)used;
    if (st->targetix >= 0) {
        for (int32_t l = 0; l < nl; ++l) {
            st->lvlfreq[nl] += st->lvlfreq[l];
            st->lvlfreq2[nl] += st->lvlfreq2[l];
        }
        st->sumfreq = st->lvlfreq[nl];
        st->sumwfreq = st->lvlfreq2[nl];
    } else {
        st->sumfreq = st->lvlfreq[0];
        st->sumwfreq = st->lvlfreq2[0];
    }
    if (!noneUsed && st->hasfreq && !(st->sumfreq >= kTinyTotal)) {
        xmsgn(675, st->nbyvars > 0 ? 521 : 527);
        return 112;
    }
    if (!noneUsed) st->ymean = st->cpmat[zpackidx(c + 1, 0)] / st->sumfreq;

    // The group's unswept crossproducts go to the end of the first utility member; the fit
    // reads them from the group's own position.
    if (st->util1) {
        xrsseek(st->util1, ZRS_END);
        int64_t pos = 0;
        xrstell(st->util1, &pos);
        st->sscppos = pos;
        xrswrite(st->util1, st->cpmat, 8 * zpackidx(n, 0));
    }
    if (st->coding == 2 && !noneUsed) zswpinit(st, st->cpmat);
    // A likelihood model without intercepts: one observation cannot be fitted, and only a
    // binary target (one intercept position) can go without them.
    if (!st->linear && st->noint && !noneUsed) {
        if (used == 1) {
            xmsgn(675, 12);
            return 112;
        }
        if (st->nparm > 1) {
            xmsgn(675, st->nominal ? 509 : 510);
            return 112;
        }
    }
    if (!st->linear) {
        zlevelstate(st);
        // The columns the optimizer centres and scales (the database's pass gave them already):
        // over the rows the fits read, whose extremes the pass found.
        if (pushed < 0) {
            st->colscale = nullptr;
            if (!noneUsed && mlrows) zmlcolscaleset(st, colext, true);
        }
    }
    if (noneUsed) {
        st->sumfreq = st->lvlfreq[nl];   // the catalog's total: the level shares rest on it
        st->sumwfreq = st->sumfreq;
    }
    emptyLevels(st, flags, noneUsed ? nullptr : clsfreq);
    if (!noneUsed) fullSweep(st);

    if (!st->noprint) {
        ztabminfo(st);
        if (st->targetix >= 0) ztabtprof(st);
        if (maxw != 0 && !st->nodesprint) ztablevinfo(st, d, st->coding, maxw, flags, st->bypool);
        if (st->simple && !noneUsed && !byLevel) {
            ztabsimple(st);
            ZLEVSTAT ls{stats, clsfreq, nullptr};
            ztablevfreq(st, &ls, maxw, flags);
        } else if (st->simple && !noneUsed) {
            ztabsimple(st);
            if (sums.clsfreqt) ztablevfreqt(st, sums.clsfreqt, flags, maxw);
            zsimstat(st, sums.levstats, 1);
        }
        if (!st->linear && c == 0 && fw->lvstat <= 1) groupNote(st, xtmsga(675, 243, 2.0 * interceptOnly(st)), 1, 'c');
        if (st->anysel) {
            groupNote(st, xtmsg(675, 171 + st->selmethod));
            if (st->nbadinput && (st->choose == 1 || st->choose == 2))
                groupNote(st, st->nbadinput > 1 ? xtmsga(675, 526, st->nbadinput) : xtmsg(0, 525));
        }
    }
    // The standard deviations of the inputs (the standardized estimates) without the tables.
    if (byLevel && !(st->simple && !st->noprint)) zsimstat(st, sums.levstats, 0);
    return 0;
}
