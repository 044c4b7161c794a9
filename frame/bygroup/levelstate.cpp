// The target levels of a BY group after the training pass of a likelihood model.
#include <algorithm>

#include "fitting/fit.h"
#include "fitting/fitwork.h"
#include "frame/setup/setup.h"
#include "frame/state/zstate.h"
#include "frame/support/textutil.h"
#include "zav/calls.h"

namespace {

// The text of target level l (the catalog's formatted text, else the level text) and its length.
const char* leveltext(const ZSTATE* st, int32_t l, int* len) {
    const char* t = st->targetlev ? st->targetlev[l] : st->target->levtext[l];
    const int32_t w = st->targetlev ? st->targetlevw : st->target->keyw;
    *len = t ? (int)zulentrim(t, w) : 0;
    return t ? t : "";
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
    if (L == 1) {
        xmsgn(675, 518);
        st->rc = std::max(st->rc, 4);
        fw->lvstat = 2;
    } else if (L - empty == 1) {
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
    if (L == 2) {
        int l0, l1;
        const char* t0 = leveltext(st, 0, &l0);
        const char* t1 = leveltext(st, 1, &l1);
        xmsgn(675, st->targetnum ? 342 : 343, nl, name, l0, t0, nl, name, l1, t1);
    }
}
