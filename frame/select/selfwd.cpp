// One step of forward entry: every effect out of the model is tested, the most significant
// enters when its p-value is below SLENTRY=. The first call of a BY group records the starting
// model as step 0.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "design/desrec.h"
#include "fitting/selecttest.h"
#include "frame/select/selstep.h"
#include "frame/setup/setup.h"
#include "frame/state/zstate.h"
#include "results/tabreq.h"
#include "zav/calls.h"

namespace {

// Step 0: the starting model, its notes and its saved record.
int32_t startingModel(ZSTATE* st) {
    if (!zstepzero(st)) return 2;
    if (st->nparmin == 0) {
        zselnote(st, 1, xtmsg(675, st->noint ? 43 : st->nparm == 1 ? 32 : 38));
    } else {
        if (st->include != 0) {
            zselnote(st, 1, xtmsg(675, 157));
            zsteplist(st, '<', '1');
        }
        if (st->include < st->start) {
            zselnote(st, 1, xtmsg(675, 31));
            zsteplist(st, '<', '2');
        } else {
            zselnote(st, 1, xtmsg(675, 158));
        }
    }
    st->stepno = 1;
    return 0;
}

// RULE=SINGLE: an effect may enter only when every effect it contains is in the model.
bool heldBack(ZSTATE* st, int32_t e, int32_t rule) {
    if (rule != 1) return false;
    const int32_t E = st->desctx.design->nmeff;
    for (int32_t f = 0; f < E; ++f)
        if (f != e && st->effstat[f] > '1' && zcontains(st, e, f)) return true;
    return false;
}

}  // namespace

int zselfwd(ZSTATE* st) {
    if (st->stepno == 0) return startingModel(st);
    ZDESREC* d = st->desctx.design;
    const int32_t E = d->nmeff;
    if (st->nineff >= E) {
        zselnote(st, 2, xtmsg(675, 252));
        return 2;
    }
    if (st->stop > 0 && st->nineff >= st->stop) {
        zselnote(st, 2, xtmsga(675, 34, st->stop));
        return 2;
    }
    if (zentryprep(st) != 0) {
        zselnote(st, 1, xtmsg(675, 46));
        return 2;
    }
    const int32_t rule = st->forcemult ? 2 : st->hierrule;
    const int32_t n = st->nparm + st->nresp;
    auto* table = static_cast<ZOUTOBJ*>(st->efftoenter);
    ZOUTOBJ* handle = nullptr;
    if (st->details && !st->noprint && table)
        handle = ztreqopen(static_cast<ZOUTOBJ*>(st->outmgr), table, "Pelto.Korva.EffectToEnter");

    int32_t best = -1;
    double bestlog = std::log(2.0);
    ZSELTEST bt{};
    bt.prob = 2.0;
    bool bestGroup = false, seqOpen = true;
    // The mask is cleared once; each test clears what it marked (a design of thousands of
    // columns would otherwise clear all of them for every candidate).
    std::memset(st->colmask, 0, (size_t)n);
    for (int32_t e = 0; e < E; ++e) {
        if (st->effstat[e] != '2') continue;
        if (heldBack(st, e, rule)) {
            // In the sequential order nothing after a held-back effect may enter.
            if (st->sequential && seqOpen && best == -1) {
                seqOpen = false;
                best = -2;
            }
            continue;
        }
        zmarkeffect(st, e, st->colmask);
        bool group = false;
        auto containedOut = [&](int32_t f) { return f != e && st->effstat[f] > '1' && zcontains(st, e, f); };
        if (rule == 2)
            for (int32_t f = 0; f < E; ++f)
                if (containedOut(f)) {
                    zmarkeffect(st, f, st->colmask);
                    group = true;
                }
        ZSELTEST t;
        zentrytest(st, st->colmask, &t);
        zmarkeffect(st, e, st->colmask, 0);
        if (group)
            for (int32_t f = 0; f < E; ++f)
                if (containedOut(f)) zmarkeffect(st, f, st->colmask, 0);
        if (t.df == 0) {
            st->effstat[e] = '*';
            if (st->sequential && seqOpen) xmsgn(675, 156, d->meff[e].mename, st->stepno);
        }
        zseltestrow(st, handle ? table : nullptr, e, t, group);
        if (!t.compete || std::isnan(t.logp)) continue;
        if (st->sequential) {
            // Only the first testable effect in the order may enter.
            if (seqOpen && best == -1) {
                best = e;
                bestlog = t.logp;
                bt = t;
                bestGroup = group;
            }
            seqOpen = false;
            continue;
        }
        if (t.logp < bestlog - 1e-12) {
            best = e;
            bestlog = t.logp;
            bt = t;
            bestGroup = group;
        }
    }
    for (int32_t e = 0; e < E; ++e)
        if (st->effstat[e] == '*') st->effstat[e] = '2';
    if (handle) ztreqend(static_cast<ZOUTOBJ*>(st->outmgr), table, handle);

    if (best < 0 || !(bt.prob < st->slentry)) {
        if (!st->sequential)
            zselnote(st, 2, xtmsga(675, 37, st->slentry));
        else if (best < 0)
            zselnote(st, 2, xtmsg(675, 41));
        else
            zselnote(st, 2, xtmsga(675, 80, st->slentry));
        return 1;
    }

    // The entry of the best effect (with the out effects it contains under the multiple rule).
    const int32_t k = st->nparm;
    auto enter = [&](int32_t e, char mark) {
        std::memset(st->parmstat + k + d->meff[e].mecol, '1', (size_t)d->meff[e].mencol);
        st->effstat[e] = mark;
        st->nineff += 1;
        st->nparmin += d->meff[e].mencol;   // design columns, as the removal counts them
    };
    st->lastenter = best;
    enter(best, '1');
    zstepgroup(st, st->stepno);
    uint8_t lemark = 0;
    if (rule == 2 && bestGroup) {
        st->effstat[best] = 'X';
        for (int32_t f = 0; f < E; ++f)
            if (f != best && st->effstat[f] > '1' && st->effstat[f] != 'X' && zcontains(st, best, f)) enter(f, 'X');
        st->lastenter += 10000;
        lemark = 1;
        zselnote(st, 1, xtmsga(675, 44, st->stepno));
        zsteplist(st, '=', 'X');
        for (int32_t f = 0; f < E; ++f)
            if (st->effstat[f] == 'X') st->effstat[f] = '1';
    } else {
        zselnote(st, 1, xtmsga(675, 33, st->stepno, d->meff[best].mename));
    }
    ZSTEPREC* s = zstepnew(st);
    if (!s) return 2;
    s->lemark = lemark;
    s->stepnum = st->stepno;
    s->ninmodel = st->nineff;
    s->effix = best;
    s->pvalue = bt.prob;
    s->entered = static_cast<ZEFFNAME*>(st->effnames) + best;
    s->scorechi = bt.stat;
    s->removed = nullptr;
    s->df = (int32_t)bt.df;
    s->waldchi = zspecmiss('_');
    ++st->stepno;
    return 0;
}
