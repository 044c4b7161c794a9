// Quasi-complete separation within a part of the training data: by the class levels of the
// model's main effects, and by the information about each slope at the estimates.
#include "fitting/mlsepcell.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "design/desrec.h"
#include "fitting/fit.h"
#include "fitting/fitwork.h"
#include "fitting/mlfit.h"
#include "frame/state/zstate.h"
#include "frame/support/textutil.h"
#include "results/lsqfit.h"
#include "zav/calls.h"

namespace {

// The text of target level l and its length.
const char* targettext(const ZSTATE* st, int32_t l, int* len) {
    const char* t = st->targetlev ? st->targetlev[l] : st->target->levtext[l];
    const int32_t w = st->targetlev ? st->targetlevw : st->target->keyw;
    *len = t ? (int)zulentrim(t, w) : 0;
    return t ? t : "";
}

// The effect whose columns hold design column col; -1 for none.
int32_t effectof(const ZDESREC* d, int32_t col) {
    for (int32_t e = 0; e < d->nmeff; ++e)
        if (col >= d->meff[e].mecol && col < d->meff[e].mecol + d->meff[e].mencol) return e;
    return -1;
}

}  // namespace

int32_t zmlsepcells(ZSTATE* st, const ZMLFIT* fit, uint8_t* sep) {
    double** ft = zfitwork(st)->lvtarget;
    if (!ft || st->noint || !st->target || st->targetix < 0) return 0;
    const ZDESREC* d = st->desctx.design;
    const int32_t L = st->target->nlev;
    // The target levels the group has; a cumulative fit's lowest and highest of them.
    int32_t lo = -1, hi = -1;
    for (int32_t t = 0; t < L; ++t)
        if (st->lvlfreq[t] > 0) {
            if (lo < 0) lo = t;
            hi = t;
        }
    if (lo < 0 || lo == hi) return 0;
    const ZVARDESC* tv = ztargetdesc(st);
    const int tlen = tv ? tv->namelen : 0;
    const char* tname = tv ? tv->name : "";
    int32_t found = 0;
    std::vector<char> text(256);
    for (int32_t e = 0; e < d->nmeff; ++e) {
        const ZMEFF& m = d->meff[e];
        if (!zinmodel(st->effstat, e) || m.menclass != 1 || m.mencont != 0) continue;
        bool active = false;
        for (int32_t j = 0; j < fit->m && !active; ++j) active = effectof(d, fit->act[j]) == e;
        const int32_t v = m.meclassl[0];
        if (!active || !ft[v]) continue;
        const ZDESVAR& cv = d->classv[v];
        const int vlen = cv.vdesc ? cv.vdesc->namelen : 0;
        const char* vname = cv.vdesc ? cv.vdesc->name : "";
        for (int32_t l = 0; l < cv.nlev; ++l) {
            const double* c = ft[v] + (int64_t)l * (L + 1);
            const double total = c[L];
            if (!(total > 0)) continue;
            // The target level the observations of level l avoid (nominal), or the one they all
            // have (binary and ordinal); -1: none.
            int32_t missing = -1, all = -1;
            if (fit->nfun > 0) {
                for (int32_t t = lo; t <= hi && missing < 0; ++t)
                    if (st->lvlfreq[t] > 0 && c[t] == 0) missing = t;
            } else if (c[lo] == total) {
                all = lo;
            } else if (c[hi] == total) {
                all = hi;
            }
            if (missing < 0 && all < 0) continue;
            const int32_t w = zleveltext(st, v, l, text.data(), (int32_t)text.size() - 1, false);
            int len;
            const char* ttext = targettext(st, missing >= 0 ? missing : all, &len);
            xlogf("%2zThe training data are quasi-completely separated within level %*s of %*s: %s observation there "
                  "has %*s=%*s. The likelihood has no maximum; the estimates and their tests are not valid.",
                  (int)std::max(w, 0), text.data(), vlen, vname, missing >= 0 ? "no" : "every", tlen, tname, len, ttext);
            sep[e] = 1;
            ++found;
        }
    }
    if (found) st->rc = std::max(st->rc, 4);
    return found;
}

int32_t zmlsepinfo(ZSTATE* st, const ZMLFIT* fit, uint8_t* sep) {
    if (fit->nocov) return 0;
    const ZDESREC* d = st->desctx.design;
    const int32_t R = std::max(fit->nfun, 1);
    // The fit's parameter of slope j (active column) and response function r.
    const int32_t icpt = fit->nfun > 0 ? (fit->nicpt > 0 ? 1 : 0) : 0;
    auto param = [&](int32_t j, int32_t r) {
        return fit->nfun > 0 ? (icpt + j) * fit->nfun + r : fit->nicpt + j;
    };
    int32_t found = 0;
    for (int32_t j = 0; j < fit->m; ++j) {
        const int32_t e = effectof(d, fit->act[j]);
        if (e < 0 || sep[e]) continue;
        bool lost = false;
        for (int32_t r = 0; r < R && !lost; ++r) lost = fit->piv[param(j, r)] != '1';
        if (!lost) continue;
        sep[e] = 1;
        ++found;
        xlogf("%2zThe information about effect %s vanished at the estimates: the observations that carry it are "
              "predicted with probability near 1, as under quasi-complete separation. The likelihood has no maximum; "
              "the estimates and their tests are not valid.",
              d->meff[e].mename ? d->meff[e].mename : "");
    }
    if (found) st->rc = std::max(st->rc, 4);
    return found;
}
