// The final model of a selection: the saved step model that CHOOSE= picks, restored as the
// current fit of the BY group, printed, scored, and written to OUTEST= and OUTTERMS=.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "codegen/codlist.h"
#include "codegen/zdec.h"
#include "design/desrec.h"
#include "fitting/fit.h"
#include "fitting/fitwork.h"
#include "frame/select/selstep.h"
#include "frame/setup/setup.h"
#include "frame/state/zstate.h"
#include "results/lsqfit.h"
#include "results/report.h"
#include "zav/calls.h"

namespace {

// CHOOSE= names of _CHOSEN_ by code, and the catalog label of each criterion.
const char* const kChosen[] = {"NONE", "AIC", "SBC", "VERROR", "VMISC", "VERROR", "VMISC",
                               "XERROR", "XMISC", "TDECDATA", "VDECDATA", "XDECDATA"};
int label(int choose, bool profit) {
    switch (choose) {
    case 1: return 77;
    case 2: return 78;
    case 5: return 49;
    case 6: return 58;
    case 7: return 59;
    case 8: return 60;
    case 9: return profit ? 61 : 62;
    case 10: return profit ? 63 : 64;
    case 11: return profit ? 65 : 66;
    default: return 0;
    }
}

// The decisions of the DECISION statement are profits or revenues (a larger value is better)
// rather than losses.
bool profitDecisions(const ZSTATE* st) {
    const auto* d = static_cast<const ZDEC*>(st->decision);
    return d && d->maximize == 1;
}

// The saved model of a step is complete: its refit reported it into the step store.
bool usable(const ZSTEPREC* s) { return s->storepos != UINT32_MAX; }

// The CHOOSE= value of a saved model, or missing when it may not be chosen. A criterion that
// could not be computed never wins; AIC and SBC are missing for a perfect fit, which wins.
double criterion(const ZSTATE* st, const ZSTEPREC* s) {
    if (!usable(s)) return ZMISSING;
    double v = s->crit;
    if ((st->choose == 1 || st->choose == 2) && std::isnan(v))
        return s->fitval <= ZLSQ_TINY ? -1.3407807929942596e+154 : ZMISSING;
    if (st->choose >= 9 && st->choose <= 11 && !std::isnan(v) && profitDecisions(st)) v = -v;
    return v;
}

}  // namespace

ZSTEPREC* zselchoose(const ZSTATE* st) {
    ZSTEPREC* chosen = nullptr;
    if (st->choose == 0) {
        // The last step whose model was completed.
        for (ZSTEPREC* s = st->stephead; s; s = s->next)
            if (usable(s)) chosen = s;
        return chosen;
    }
    double best = DBL_MAX;
    for (ZSTEPREC* s = st->stephead; s; s = s->next) {
        const double v = criterion(st, s);
        if (std::isnan(v)) continue;
        if (chosen && std::fabs(best - v) <= std::max(std::fabs(best), std::fabs(v)) * 1.110223024625157e-13) {
            if (s->nparms < chosen->nparms) chosen = s;
        } else if (v < best) {
            best = v;
            chosen = s;
        }
    }
    return chosen;
}

namespace {

// Read bytes of the step store at a position.
bool readAt(void* store, int64_t pos, void* buf, int64_t bytes) {
    return xrsseek(store, pos) == 0 && xrsread(store, buf, bytes) == bytes;
}

// OUTTERMS= and the scoring code of the chosen model: its refit appended the model's estimates
// block last to the BY group's utility file.
void chosenTermsAndCode(ZSTATE* st) {
    if (!st->util2 || (!st->outterms && !st->codehead)) return;
    // A nominal target's block has one estimate per intercept and per design column and
    // response function.
    const int64_t k = std::max(st->nparm, 1);
    const int64_t n = st->nominal ? k + k * st->nresp : k + st->nresp;
    if (zrsreadlast(st->util2, st->estbuf, 8 * (3 * n + 1))) {
        if (st->outterms) zoutterms(st);
        if (st->codehead) zcodeall(st);
    }
    xrsseek(st->util2, ZRS_END);
}

// The chosen likelihood model: refitted (the same start and the same run give the saved
// estimates), reported, scored and written to OUTEST= marked with the criterion.
void finalLikelihood(ZSTATE* st, const ZSTEPREC* s) {
    ZFITWORK* fw = zfitwork(st);
    if (zfit(st) != 0) return;
    const int32_t stepno = st->stepno;
    st->stepno = s->stepnum + 1;   // the passes stamp _STEP_ with stepno - 1
    if (auto* fs2 = static_cast<ZFITSTAT*>(st->fitstat2)) fs2->step = s->stepnum;
    const char* name = kChosen[std::clamp(st->choose, 0, 11)];
    std::memset(fw->chosen, ' ', sizeof fw->chosen);
    std::memcpy(fw->chosen, name, std::strlen(name));
    fw->mlpass = s == st->steptail ? 1 : 2;
    zprintres(st);
    fw->mlpass = 0;
    std::memset(fw->chosen, ' ', sizeof fw->chosen);
    st->stepno = stepno;
    chosenTermsAndCode(st);
}

}  // namespace

void zselfinal(ZSTATE* st) {
    if (!st->stephead) return;
    ZFITWORK* fw = zfitwork(st);
    ZDESREC* d = st->desctx.design;
    const int32_t E = d->nmeff;
    ZSTEPREC* s = zselchoose(st);
    if (!s) {
        xmsgn(675, 97);
        st->rc = std::max(st->rc, (int)ZRC_FAIL);
        xsteprc(ZRC_FAIL, 0);   // ends the step
        return;
    }
    // The chosen model's effects from the step store.
    const int64_t p = s->nparms;
    int64_t pos = (int64_t)s->storepos + 8 * (p + p * (p + 1) / 2);
    if (!readAt(st->util3, pos, st->effstat, 2 * (int64_t)E)) {
        xlogf("%1zThe chosen model could not be read back from its utility file.");
        st->rc = std::max(st->rc, (int)ZRC_UTILREAD);
        xsteprc(ZRC_UTILREAD, 0);
        return;
    }
    pos += 2 * (int64_t)E;
    if (st->choose == 0) {
        zselnote(st, 2, xtmsga(675, 48, s->stepnum));
    } else {
        char text[257];
        const int n = xttext(xtmsg(675, label(st->choose, profitDecisions(st))), text, 256, 0);
        text[std::clamp(n, 0, 256)] = 0;
        zselnote(st, 2, xtmsga(675, 52, s->stepnum, text));
    }
    zsteplist(st, '<', '2');
    st->finalsel = 1;

    // The chosen model refitted for its tables, then scored.
    const int32_t k = st->nparm;
    std::memset(st->parmstat, '1', (size_t)k);
    if (st->noint) st->parmstat[0] = '3';
    for (int32_t e = 0; e < E; ++e)
        std::memset(st->parmstat + k + d->meff[e].mecol, st->effstat[e] < '2' ? '1' : '2', (size_t)d->meff[e].mencol);
    if (st->stepgrp) {
        zoutend(static_cast<ZOUTOBJ*>(st->stepgrp));
        st->stepgrp = nullptr;
    }
    if (!st->linear) {
        finalLikelihood(st, s);
        return;
    }
    fw->finalfit = 1;
    zolsfit(st);
    fw->finalfit = 0;
    const int32_t stepno = st->stepno;
    st->stepno = s->stepnum + 1;   // the passes stamp _STEP_ with stepno - 1
    zlsqfinalpass(st, s == st->steptail ? 1 : 2);

    // OUTEST=: the chosen step's rows, marked with the criterion.
    if (st->outest && fw->outestph) {
        const int32_t np = d->ncols + 1;
        const int64_t block = (int64_t)((st->clparm ? 5 : 3) * np + 1) * 8;
        auto* fs2 = static_cast<ZFITSTAT*>(st->fitstat2);
        if (readAt(st->util3, pos, st->estbuf, block) && fs2 && readAt(st->util3, pos + block, fs2, sizeof(ZFITSTAT))) {
            fs2->step = s->stepnum;
            const char* name = kChosen[std::clamp(st->choose, 0, 11)];
            std::memset(fw->chosen, ' ', sizeof fw->chosen);
            std::memcpy(fw->chosen, name, std::strlen(name));
            ZLSQSTATS ls{};
            ls.mse = st->estbuf[np];
            ls.degen = std::isnan(ls.mse);
            zlsqoutest(st, ls);
            std::memset(fw->chosen, ' ', sizeof fw->chosen);
        }
    }
    st->stepno = stepno;

    chosenTermsAndCode(st);
}
