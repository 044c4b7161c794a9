// The target levels of a BY group after the training pass of a likelihood model: the empty levels,
// the group's target-level state with the start values of a degenerate group, and the selection
// a degenerate group cannot run.
#include <algorithm>
#include <cmath>

#include "fitting/fit.h"
#include "fitting/fitwork.h"
#include "frame/catalog/qmcatalog.h"
#include "frame/setup/setup.h"
#include "frame/state/zstate.h"
#include "frame/support/textutil.h"
#include "results/mlreport.h"
#include "results/report.h"
#include "zav/calls.h"

namespace {

constexpr double kBig = 1e30;   // the start value of a cut point or response function at infinity

// The text of target level l (the catalog's formatted text, else the level text) and its length.
const char* leveltext(const ZSTATE* st, int32_t l, int* len) {
    const char* t = st->targetlev ? st->targetlev[l] : st->target->levtext[l];
    const int32_t w = st->targetlev ? st->targetlevw : st->target->keyw;
    *len = t ? (int)zulentrim(t, w) : 0;
    return t ? t : "";
}

// One level used (state 3): a cumulative model puts every cut point below the used level at
// -infinity and the others at +infinity; a nominal model gives every response function -infinity.
void oneLevelStart(ZSTATE* st, int32_t L) {
    double* est = st->estvec;
    if (!est || L < 2) return;
    if (st->nominal) {
        zfill(-kBig, est, L - 1);
        return;
    }
    est[0] = st->lvlfreq[0] == 0.0 ? -kBig : kBig;
    for (int32_t i = 1; i <= L - 2; ++i) est[i] = st->lvlfreq[i] == 0.0 ? est[i - 1] : kBig;
}

// No usable observation (state 4): the level shares and start values come from the target's
// frequencies in the summary-database catalog.
void catalogStart(ZSTATE* st, int32_t L) {
    const auto* cat = static_cast<const ZQMARENA*>(st->catalog);
    const ZQMCLSENT& ce = cat->clstab[st->targetcls];
    const int32_t* stored = st->clslevcat[st->targetix];
    double F = 0.0;
    for (int32_t i = 0; i < L; ++i) {
        const double f = ce.dbls ? ce.dbls[stored[i]] : 0.0;
        st->lvlfreq[i] = std::isfinite(f) && f > 0 ? f : 0.0;
        F += st->lvlfreq[i];
    }
    st->lvlfreq[L] = F;
    int32_t r = -1;   // the highest level with a frequency: the reference of a nominal model
    for (int32_t i = 0; i < L; ++i) {
        st->lvlfit[i] = F > 0 ? st->lvlfreq[i] / F : 0.0;
        if (st->lvlfreq[i] > 0) r = i;
    }
    if (r < 0) {
        xmsgn(675, 513);
        xsteprc(ZRC_READFAIL, 0);
    }
    double* est = st->estvec;
    if (est && L >= 2 && r >= 0) {
        if (st->nominal) {
            // The response functions are the levels but the target's reference, or the highest
            // level with a frequency when the reference has none (groupReference moves it there):
            // levels below the reference keep their position, the levels above it move down one.
            const int32_t ref = st->lvlfreq[zmlreflevel(st)] > 0 ? zmlreflevel(st) : r;
            const double fr = st->lvlfreq[ref];
            for (int32_t i = 0, k = 0; i < L; ++i) {
                if (i == ref) continue;
                const double f = st->lvlfreq[i];
                est[k++] = f > 0 && fr > 0 ? std::log(f / fr) : -kBig;
            }
        } else {
            double s = 0.0;
            for (int32_t i = 0; i < L - 1; ++i) {
                s += st->lvlfreq[i];
                est[i] = s <= 0 ? -kBig : F - s <= 0 ? kBig : std::log(s) - std::log(F - s);
            }
        }
    }
    xmsgn(675, 511);
}

// A nominal target's reference level in this group: the step's when the group has observations of
// it, else the highest level that has some (the used level when only one has). The level the
// group takes is the target's reference until the next group puts the step's back, so that
// every layout of the group's parameters (names, tables, OUTEST=, scoring code) has the empty
// level among its response functions, with intercept -1e30 and slopes 0.
void groupReference(ZSTATE* st, ZFITWORK* fw, int32_t L) {
    ZDESVAR* t = st->target;
    const int32_t ref = zmlreflevel(st);
    if (L < 2 || st->lvlfreq[ref] != 0.0) return;
    int32_t used = -1;
    for (int32_t l = L - 1; l >= 0 && used < 0; --l)
        if (st->lvlfreq[l] != 0.0) used = l;
    if (used < 0) return;
    fw->refsaved = t->ref;
    fw->refgroup = used;
    fw->refmoved = 1;
    t->ref = used;
}

// The step's reference level of a nominal target back in place of the one the last group moved
// it to.
void stepReference(ZSTATE* st, ZFITWORK* fw) {
    if (!fw->refmoved) return;
    if (st->target && st->target->ref == fw->refgroup) st->target->ref = fw->refsaved;
    fw->refmoved = 0;
}

// A degenerate group cannot select effects: its selection is turned off (for this group; the
// next group starts with the step's method again).
void selectionOff(ZSTATE* st) {
    if (!st->anysel) return;
    if (st->forward) xmsgn(675, 515);
    if (st->backward) xmsgn(675, 514);
    if (st->stepwise) xmsgn(675, 516);
    st->forward = st->backward = st->stepwise = st->anysel = 0;
    st->selmethod = 0;
    zselinit(st);
}

}  // namespace

void zlevelstate(ZSTATE* st) {
    ZFITWORK* fw = zfitwork(st);
    const int32_t L = st->target ? st->target->nlev : 0;
    const ZVARDESC* tv = ztargetdesc(st);
    const int nl = tv ? tv->namelen : 0;
    const char* name = tv ? tv->name : "";
    int32_t empty = 0;
    for (int32_t l = 0; l < L; ++l) {
        if (st->lvlfreq[l] != 0.0) continue;
        int len;
        const char* t = leveltext(st, l, &len);
        xmsgn(675, 512, nl, name, len, t);
        ++empty;
    }
    fw->lvstat = 0;
    if (st->nominal) stepReference(st, fw);
    if (st->estvec && st->nparm > 0) zfill(0.0, st->estvec, st->nparm);
    if (empty == 0 && L == 1) {
        xmsgn(675, 518);
        st->rc = std::max(st->rc, 4);
        fw->lvstat = 2;
    } else if (L > 0 && empty == L) {
        catalogStart(st, L);
        st->rc = std::max(st->rc, 4);
        fw->lvstat = 4;
    } else if (L - empty == 1) {
        oneLevelStart(st, L);
        xmsgn(675, 517);
        st->rc = std::max(st->rc, 4);
        fw->lvstat = 3;
    }
    // Some levels empty, at least two used: the fit leaves the empty ones out. The map's first
    // word is the used levels - 1 (the cut points or response functions of the fit), the second
    // is the fit's, then per level its index among the used levels (-1 empty).
    st->levmap = nullptr;
    if (empty > 0 && L - empty >= 2) {
        fw->lvstat = 1;
        int32_t* map = zgroupalloc<int32_t>(st, (int64_t)L + 2);
        map[0] = L - empty - 1;
        map[1] = 0;
        for (int32_t l = 0, u = 0; l < L; ++l) map[2 + l] = st->lvlfreq[l] != 0.0 ? u++ : -1;
        st->levmap = map;
    }
    // With no observation at all (state 4) the catalog's frequencies stand for the group's.
    if (st->nominal && st->target) groupReference(st, fw, L);
    if (st->nominal) znomrefnames(st);
    if (fw->lvstat >= 2) selectionOff(st);
    if (L == 2) {
        int l0, l1;
        const char* t0 = leveltext(st, 0, &l0);
        const char* t1 = leveltext(st, 1, &l1);
        xmsgn(675, st->targetnum ? 342 : 343, nl, name, l0, t0, nl, name, l1, t1);
    }
}

void zselrestore(ZSTATE* st) {
    st->selmethod = st->stepselmethod;
    st->forward = st->stepselflags[0];
    st->backward = st->stepselflags[1];
    st->stepwise = st->stepselflags[2];
    st->anysel = st->stepselflags[3];
}

void zselkeep(ZSTATE* st) {
    st->stepselmethod = st->selmethod;
    st->stepselflags[0] = st->forward;
    st->stepselflags[1] = st->backward;
    st->stepselflags[2] = st->stepwise;
    st->stepselflags[3] = st->anysel;
}
