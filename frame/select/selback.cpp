// One step of backward elimination: effects without estimable parameters are dropped, every
// removable effect is tested, and the least significant leaves when its p-value is at least
// SLSTAY=. The first call of a BY group records the starting model as step 0.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "design/desrec.h"
#include "fitting/fitwork.h"
#include "fitting/selecttest.h"
#include "frame/select/selstep.h"
#include "frame/setup/setup.h"
#include "frame/state/zstate.h"
#include "results/tabreq.h"
#include "zav/calls.h"

namespace {

// Step 0: the starting model, its notes and its saved record.
int32_t startingModel(ZSTATE* st) {
    // A failed record returns 2 with stepno still 0, so the next call would try the starting model
    // again.
    if (!zstepzero(st)) return 2;
    bool listed = false;
    if (st->include != 0) {
        zselnote(st, 1, xtmsg(675, 157));
        zsteplist(st, '<', '1');
        // The second list is printed only when start exceeds include. With include 2 and start 2,
        // note 158 replaces it.
        if (st->start <= st->include) {
            zselnote(st, 1, xtmsg(675, 158));
            listed = true;
        }
    }
    if (!listed) {
        zselnote(st, 1, xtmsg(675, 31));
        zsteplist(st, '<', '2');
    }
    // zselback branches on stepno 0, so this makes the next call a removal step.
    st->stepno = 1;
    return 0;
}

// Some effect of the model other than e contains e.
bool containedInModel(ZSTATE* st, int32_t e) {
    const int32_t E = st->desctx.design->nmeff;
    // Status '0' (forced in) and '1' (removable) both sort below '2', so a forced effect also
    // holds the effects it contains.
    for (int32_t f = 0; f < E; ++f)
        if (f != e && st->effstat[f] < '2' && zcontains(st, f, e)) return true;
    return false;
}

// Take effect e out of the model (status and parameters).
void takeOut(ZSTATE* st, int32_t e, char mark) {
    const ZMEFF& m = st->desctx.design->meff[e];
    st->effstat[e] = mark;
    // Design columns follow the nparm intercept positions: nparm 1, mecol 3 and mencol 2 mark
    // positions 4 and 5. The counts nineff and nparmin are left to the caller.
    std::memset(st->parmstat + st->nparm + m.mecol, '2', (size_t)m.mencol);
}

}  // namespace

int zselback(ZSTATE* st) {
    if (st->stepno == 0) return startingModel(st);
    ZDESREC* d = st->desctx.design;
    const int32_t E = d->nmeff;
    // With backward off, the STOP= limit is not applied and most closing notes are withheld.
    const bool method = st->backward != 0;
    if (st->nineff == 0) {
        if (method) zselnote(st, 2, xtmsg(675, 22));
        return 2;
    }
    if (method && st->nineff <= st->stop) {
        zselnote(st, 1, xtmsga(675, 34, st->stop));
        return 2;
    }
    auto* tests = reinterpret_cast<ZEFFTEST*>(st->efftests);
    bool anyRemovable = false;
    // nineff also counts forced effects, so a model that is not empty may still have nothing to
    // remove.
    for (int32_t e = 0; e < E; ++e) anyRemovable |= st->effstat[e] == '1';
    if (!anyRemovable) {
        if (method) zselnote(st, 2, xtmsg(675, 30));
        return 2;
    }
    // Rule 0 ignores containment, except that coding 2 turns it into rule 1. Any other rule holds
    // contained effects in, and rule 2 also tests groups.
    const int32_t rule = st->hierrule == 0 && st->coding == 2 ? 1 : st->hierrule;
    // Effects without estimable parameters leave without a step of their own.
    for (bool dropped = true; dropped;) {
        // Another pass is needed because a drop can release an effect earlier in the order. If A
        // comes before A*B and both have df 0, the first pass drops A*B and the second drops A.
        dropped = false;
        for (int32_t e = 0; e < E; ++e) {
            if (st->effstat[e] != '1' || tests[e].df != 0) continue;
            if (rule != 0 && containedInModel(st, e)) continue;
            takeOut(st, e, '2');
            st->nineff -= 1;
            zselnote(st, 1, xtmsga(675, 26, d->meff[e].mename));
            xmsgn(675, 27, d->meff[e].mename, st->stepno - 1);
            dropped = true;
        }
    }
    if (zremovalprep(st) != 0) {
        // zselnote prints nothing while noprint is set, so it is lifted for this one note and then
        // restored.
        const uint8_t np = st->noprint;
        st->noprint = 0;
        zselnote(st, 1, xtmsg(675, 46));
        st->noprint = np;
        return 1;
    }
    const int32_t n = st->nparm + st->nresp;
    auto* table = static_cast<ZOUTOBJ*>(st->efftoremove);
    ZOUTOBJ* handle = nullptr;
    if (st->details && !st->noprint && table)
        handle = ztreqopen(static_cast<ZOUTOBJ*>(st->outmgr), table, "Pelto.Korva.EffectToRemove");
    int32_t best = -1;
    // Starting below zero lets a candidate with p-value 0 win.
    double bestp = -1.0;
    ZSELTEST bt{};
    bool bestGroup = false;
    auto row = [&](int32_t e, const ZSELTEST& t, bool group) { zseltestrow(st, handle ? table : nullptr, e, t, group); };
    auto compete = [&](int32_t e, const ZSELTEST& t, bool group, bool sequential) {
        // A missing p-value must be stopped here, because the sequential branch accepts a
        // candidate without comparing it.
        if (!t.compete || std::isnan(t.prob)) return;
        // In sequential order each testable effect replaces the one before, so the last in model
        // order leaves. Otherwise p-values within 1e-12 count as ties and keep the earlier
        // candidate.
        if (sequential || t.prob > bestp + 1e-12) {
            best = e;
            bestp = t.prob;
            bt = t;
            bestGroup = group;
        }
    };
    for (int32_t e = 0; e < E; ++e) {
        if (st->effstat[e] != '1') continue;
        if (rule != 0 && containedInModel(st, e)) continue;
        ZSELTEST t;
        zremovaltest(st, e, &t);
        row(e, t, false);
        compete(e, t, false, st->sequential != 0);
        if (rule != 2) continue;
        // The group of e: the effects it contains, unless one is forced in or held by another
        // effect of the model outside e.
        std::memset(st->colmask, 0, (size_t)n);
        zmarkeffect(st, e, st->colmask);
        int32_t joined = 0;
        bool ok = true;
        for (int32_t c = 0; c < E && ok; ++c) {
            if (c == e || st->effstat[c] > '1' || !zcontains(st, e, c)) continue;
            // For e = A*B*C and c = A, a model effect A*D outside e also contains A, so the whole
            // group is given up. A*B does not block it, since it leaves with e.
            if (st->effstat[c] == '0') ok = false;
            for (int32_t f = 0; f < E && ok; ++f)
                if (f != e && f != c && st->effstat[f] < '2' && zcontains(st, f, c) && !zcontains(st, e, f)) ok = false;
            if (ok) {
                zmarkeffect(st, c, st->colmask);
                ++joined;
            }
        }
        if (!ok || joined == 0) continue;
        // The group takes joined + 1 effects out. With STOP=3 and two joined, nineff 5 is refused,
        // while nineff 6 passes and leaves exactly 3.
        if (method && st->nineff - joined <= st->stop) {
            xmsgn(675, 470, d->meff[e].mename, st->stepno, st->stop);
            continue;
        }
        zremovalgroup(st, st->colmask, &t);
        row(e, t, true);
        compete(e, t, true, false);
    }
    if (handle) ztreqend(static_cast<ZOUTOBJ*>(st->outmgr), table, handle);
    // nineff can be 0 here only because the loop above dropped the last effects; otherwise no
    // candidate had a usable test.
    if (best < 0) {
        if (method) zselnote(st, 2, xtmsg(675, st->nineff == 0 ? 468 : 469));
        return 1;
    }
    if (bt.prob < st->slstay) {
        if (method) zselnote(st, 2, xtmsga(675, st->sequential ? 110 : 25, st->slstay));
        return 1;
    }

    // The removal of the best effect (with the effects it contains for a group).
    takeOut(st, best, '2');
    st->lastremove = best;
    // The new group is opened before the notes so that they are listed under this step.
    zstepgroup(st, st->stepno);
    uint8_t lemark = 0;
    if (bestGroup) {
        // 'X' is a temporary mark that lets zsteplist pick out just this group. It sorts above
        // '2', so these effects already count as out of the model.
        st->effstat[best] = 'X';
        for (int32_t c = 0; c < E; ++c)
            if (c != best && st->effstat[c] == '1' && zcontains(st, best, c)) {
                takeOut(st, c, 'X');
                st->nineff -= 1;
                st->nparmin -= d->meff[c].mencol;
            }
        // The offset tells a group removal from a single one: effect 4 is stored as 10004.
        st->lastremove += 10000;
        lemark = 1;
        zselnote(st, 1, xtmsga(675, 28, st->stepno));
        zsteplist(st, '=', 'X');
        for (int32_t c = 0; c < E; ++c)
            if (st->effstat[c] == 'X') st->effstat[c] = '2';
    } else {
        zselnote(st, 1, xtmsga(675, 24, st->stepno, d->meff[best].mename));
    }
    // This counts only the best effect, as the group loop has already subtracted the others.
    st->nineff -= 1;
    st->nparmin -= d->meff[best].mencol;
    // The record is made after the statuses and counts change, because zstepnew takes its effect
    // bits from effstat.
    ZSTEPREC* s = zstepnew(st);
    if (!s) return 2;
    s->lemark = lemark;
    s->stepnum = st->stepno;
    s->ninmodel = st->nineff;
    s->effix = best;
    s->waldchi = bt.stat;
    s->pvalue = bt.prob;
    s->entered = nullptr;
    s->removed = static_cast<ZEFFNAME*>(st->effnames) + best;
    s->df = (int32_t)bt.df;
    s->scorechi = st->linear ? bt.stat : zspecmiss('_');
    // The number advances last, so the fit that follows finds this step as stepno - 1.
    ++st->stepno;
    return 0;
}
