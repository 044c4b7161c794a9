// The table state of the work record, kept up to date with the procedure state, and the table
// services in the procedure state's terms.
#include <algorithm>
#include <cstring>

#include "design/desrec.h"
#include "fitting/fitwork.h"
#include "frame/state/zstate.h"
#include "frame/support/messages.h"
#include "results/perftables.h"
#include "results/report.h"
#include "results/tabtemplates.h"
#include "zav/calls.h"
#include "zav/rt_data.h"

namespace {

// The design view of the table templates: effect names and members, class level widths.
void syncdesign(ZSTATE* st, ZFITWORK* fw) {
    const ZDESREC* d = st->desctx.design;
    ZTABDES& td = fw->tabdes;
    if (!d) {
        td = ZTABDES{};
        return;
    }
    // Both arrays are made at the first sync and again when the effect count differs from the one
    // kept in td.neff. The max with 1 keeps the requests above zero bytes when there are no
    // effects or class variables.
    if (!fw->tabeff || td.neff != d->nmeff) {
        fw->tabeff = static_cast<ZTABEFF*>(xmalloc(zav_host->alloc, sizeof(ZTABEFF) * (size_t)std::max(d->nmeff, 1), 0x3006));
        fw->tabvarw = static_cast<int32_t*>(xmalloc(zav_host->alloc, sizeof(int32_t) * (size_t)std::max(d->nclass, 1), 0x3006));
        if (!fw->tabeff || !fw->tabvarw) {
            xsteprc(ZRC_NOMEM, 0);
            return;
        }
    }
    for (int32_t e = 0; e < d->nmeff; ++e) {
        const ZMEFF& m = d->meff[e];
        // Refilled at every sync. A missing name becomes an empty string because ztabparms and
        // ztabodds take its length with strlen.
        fw->tabeff[e] = ZTABEFF{m.mename ? m.mename : "", m.menclass, m.meclassl, m.mencont, zefffull(d, e)};
    }
    int32_t widest = 0;
    for (int32_t i = 0; i < d->nclass; ++i) {
        fw->tabvarw[i] = std::max(d->classv[i].keyw, 1);
        widest = std::max(widest, fw->tabvarw[i]);
    }
    td.neff = d->nmeff;
    td.eff = fw->tabeff;
    td.varwidth = fw->tabvarw;
    // ztabparms lays its class value fields this far apart, so it must not be below any class
    // variable's width: clsfieldw 8 with widths 3 and 12 gives 12.
    td.classvalw = std::max(d->clsfieldw, widest);
    td.ninterval = d->ncontv;
}

}  // namespace

// Gives null for a null design, an index out of range, a missing label or name, or a label that
// merely repeats the name.
const char* zefffull(const ZDESREC* d, int32_t e) {
    if (!d || e < 0 || e >= d->nmeff) return nullptr;
    const ZMEFF& m = d->meff[e];
    return m.melabel && m.mename && std::strcmp(m.melabel, m.mename) != 0 ? m.melabel : nullptr;
}

// Copies from st to the table state, so a copied field changed only in the table state is
// overwritten at the next call.
void ztabsync(ZSTATE* st) {
    ZFITWORK* fw = zfitwork(st);
    ZTABSTATE& t = fw->tab;
    t.outmgr = static_cast<ZOUTOBJ*>(st->outmgr);
    t.linear = st->linear;
    t.noint = st->noint;
    t.nominal = st->nominal;
    t.clparm = st->clparm;
    t.link = st->link;
    t.hierrule = st->hierrule;
    t.nparm = st->nparm;
    t.effnamewidth = std::max(st->effnamewidth, 8);
    const ZVARDESC* tv = ztargetdesc(st);
    t.targetname = tv && tv->name ? tv->name : "";
    t.targetnamelen = tv && tv->name ? tv->namelen : 0;
    const int32_t lw = st->target && st->targetix >= 0 ? st->target->keyw : 0;
    // The cell also serves columns as wide as a name (at most 32 characters).
    if (lw > t.lvwidth || !t.lvcell) {
        // An lw of 12 gets 40 bytes, one of 60 gets 60. A later lw no wider than the last keeps
        // the cell and its address, to which columns are bound.
        t.lvcell = static_cast<char*>(xmalloc(zav_host->alloc, (size_t)std::max(lw, 40), 0x3006));
        if (!t.lvcell) xsteprc(ZRC_NOMEM, 0);
    }
    t.lvwidth = lw;
    syncdesign(st, fw);
    t.des = &fw->tabdes;
    if (!st->scorestat) {
        st->scorestat = static_cast<double*>(xmalloc(zav_host->alloc, 10 * sizeof(double), 0x3006));
        if (!st->scorestat) xsteprc(ZRC_NOMEM, 0);
    }
    // Columns are bound to addresses inside this array, so it is made once, and what is written to
    // scorestat is what the rows show.
    t.tabrow = st->scorestat;
    t.tabtext = st->namebuf;
    t.tabtype3 = static_cast<ZOUTOBJ*>(st->type3tab);
    t.tabenter = static_cast<ZOUTOBJ*>(st->efftoenter);
    t.tabremove = static_cast<ZOUTOBJ*>(st->efftoremove);
    t.thrdon = st->threadson;
    t.ufuse = st->ufon;
    t.ufsparse = st->ufsparse;
    t.perfalldet = st->perfall;
    t.nthreads = st->nthreads;
    t.hostcpus = st->hostcpus;
    t.ufreqn = st->ufthreads;
    t.ufused = st->ufused;
    t.blkthreads = st->ufgranted;
    t.blksecs = st->readtime;
    t.levthreads = st->desctx.lvthreads;
    t.levsecs = st->levtime;
    t.ubufsize = st->ubufsize;
    t.ubufno = st->ubufno;
    t.obscutoff = st->obscutoff;
    t.parmscutoff = st->parmscutoff;
    t.stepstart = st->stepstart;
}

void ztabglobal(ZSTATE* st) {
    ztabsync(st);
    ztabglobal(&zfitwork(st)->tab);
}

// The object is only returned. It has to be stored in type3tab, efftoenter or efftoremove of st,
// because the next ztabsync sets tabtype3, tabenter and tabremove from those.
ZOUTOBJ* ztabtype3(ZSTATE* st, int32_t kind) {
    ztabsync(st);
    return ztabtype3(&zfitwork(st)->tab, kind);
}

void ztabodds(ZSTATE* st) {
    ztabsync(st);
    // ztabsync leaves pe alone, so the widths and buffers set here outlast later syncs.
    ZTABSTATE& t = zfitwork(st)->tab;
    ztabodds(&t, &t.pe);
}

void ztiming(ZSTATE* st) {
    ztabsync(st);
    ztiming(&zfitwork(st)->tab);
}

void ztabperf(ZSTATE* st) {
    ztabsync(st);
    ztabperf(&zfitwork(st)->tab);
}
