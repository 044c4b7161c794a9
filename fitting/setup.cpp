// Fitting set-up: record layout and the reference level under the GLM coding.
#include "fitting/setup.h"

#include <cstring>

#include "design/desctx.h"
#include "frame/state/zstate.h"
#include "zav/calls.h"
#include "zav/missing.h"

// Lays out one observation's record as consecutive slots and declares to the host which variable
// fills each, then, separately, moves a class variable's reference level to the end. The layout
// runs on a single byte offset, so readers must walk the slots in the same order and widths. A
// null request tells the caller that none was made.
void zoutrec(ZDESCTX* x, ZDATASET* ds, ZGETREQ** get) {
    ZDESREC* d = x->design;
    *get = nullptr;
    if (!ds || !x->valbuf) return;
    ZGETREQ* req = nullptr;
    if (xvgeti(ds, x->nrespvar + d->ncontv + d->nclass + 2, &req) != 0 || !req) return;
    // With 2 continuous variables and 1 response, the slots start at 0, 8 and 16, weight at 24,
    // frequency at 32 and the first class value at 40.
    int64_t off = 0;
    // An absent variable is not declared, but the callers still advance the offset, so later slots
    // keep their places.
    auto defd = [&](const ZVARDESC* vd, int len, int kind) {
        if (vd && vd->number > 0) xvgetd(req, vd->number, off, nullptr, len, kind, 0, 0);
    };
    for (int32_t i = 0; i < d->ncontv; ++i, off += 8) defd(d->contv[i].vdesc, 8, ZGK_NUM);
    for (int32_t r = 0; r < x->nrespvar; ++r, off += 8) {
        const ZVARDESC* vd = x->respvar[r].vdesc;
        if (vd && vd->number > 0) defd(vd, 8, ZGK_NUM);
        else {
            // No get fills this slot, so the missing value is stored here once.
            double m = zavmiss::value('.');
            std::memcpy(x->valbuf + off, &m, 8);
        }
    }
    defd(x->wgtvar ? x->wgtvar->vdesc : nullptr, 8, ZGK_NUM);
    off += 8;
    defd(x->freqvar ? x->freqvar->vdesc : nullptr, 8, ZGK_NUM);
    off += 8;
    bool pre = x->state && x->state->preindexed;
    for (int32_t i = 0; i < d->nclass; ++i) {
        ZVARDESC* vd = d->classv[i].vdesc;
        if (pre) {
            if (vd && vd->number > 0) defd(vd, 8, ZGK_NUM);
            else {
                double m = zavmiss::value('.');
                std::memcpy(x->valbuf + off, &m, 8);
            }
            off += 8;
        } else {
            if (vd && vd->number > 0) {
                int32_t num = vd->number;
                xfmtres(ds, 'F', &num, 1);
            }
            int32_t w = vd ? vd->fwidth : 16;
            defd(vd, w, ZGK_FMT);
            off += w;
        }
    }
    xvgete(req);
    *get = req;
}

void zlvrefmove(ZDESVAR* v, int32_t* levcat, int32_t* clsmap, int32_t nraw) {
    int32_t n = v->nlev, r = v->ref;
    if (r < 0 || r >= n) return;
    if (r != n - 1) {
        if (v->levtext) {
            char* t = v->levtext[r];
            std::memmove(v->levtext + r, v->levtext + r + 1, sizeof(char*) * (size_t)(n - 1 - r));
            v->levtext[n - 1] = t;
        }
        if (levcat) {
            int32_t t = levcat[r];
            std::memmove(levcat + r, levcat + r + 1, sizeof(int32_t) * (size_t)(n - 1 - r));
            levcat[n - 1] = t;
        }
        // With 4 levels and r = 1, a map 0 1 2 3 becomes 0 3 1 2; negative entries match neither
        // branch and stay.
        for (int32_t i = 0; clsmap && i < nraw; ++i) {
            int32_t l = clsmap[i];
            if (l == r) clsmap[i] = n - 1;
            else if (l > r) clsmap[i] = l - 1;
        }
    }
    v->ref = n - 1;
}
