// The saved step models of a selection: the CHOOSE= criterion of the model after a step, and the
// record of a likelihood fit in the step store (the least-squares fit writes its own).
#include <cstring>

#include "design/desrec.h"
#include "fitting/fitwork.h"
#include "fitting/mlfit.h"
#include "frame/select/selstep.h"
#include "frame/state/zstate.h"
#include "numeric/missing.h"
#include "zav/calls.h"

double zstepcrit(const ZSTATE* st) {
    const auto* fs2 = static_cast<const ZFITSTAT*>(st->fitstat2);
    if (!fs2) return ZMISSING;
    switch (st->choose) {
    case 1: return fs2->aic;
    case 2: return fs2->sbc;
    case 5: return fs2->verr;
    case 6: return fs2->vmisc;
    case 7:
    case 8:
    case 11: return fs2->xcrit;
    case 9: return fs2->prof;
    case 10: return fs2->vprof;
    default: return ZMISSING;
    }
}

void zmlstepsave(ZSTATE* st) {
    ZSTEPREC* step = st->steptail;
    const ZMLFIT* fit = zfitwork(st)->mlfit;
    if (!step || !fit || st->finalsel) return;
    auto* fs2 = static_cast<ZFITSTAT*>(st->fitstat2);
    if (fs2) {
        fs2->step = st->stepno - 1;
        if (st->choose == 7 || st->choose == 8 || st->choose == 11) fs2->xcrit = zmlxvalid(st);
    }
    step->nparms = fit->n;
    step->crit = zstepcrit(st);
    step->fitval = fit->f;
    void* store = st->util3;
    if (!store) return;
    int64_t pos = 0;
    xrsseek(store, ZRS_END);
    xrstell(store, &pos);
    const int64_t n = fit->n;
    if (n > 0 && xrswrite(store, fit->est, 8 * n) != 0) return;
    if (n > 0 && xrswrite(store, fit->cov, 8 * (n * (n + 1) / 2)) != 0) return;
    const int64_t E = st->desctx.design->nmeff;
    if (xrswrite(store, st->effstat, 2 * E) != 0) return;
    // Only a record written whole may be chosen.
    step->storepos = (uint32_t)pos;
}

void zstepxcrit(ZSTATE* st) {
    auto* fs2 = static_cast<ZFITSTAT*>(st->fitstat2);
    if (!fs2 || !(st->choose == 7 || st->choose == 8 || st->choose == 11)) return;
    for (const ZSTEPREC* s = st->stephead; s; s = s->next)
        if (s->stepnum == fs2->step) {
            fs2->xcrit = s->crit;
            return;
        }
}
