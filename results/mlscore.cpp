// The prediction pass of a likelihood fit (binary, ordinal or nominal target): for every role
// with an OUT= data set, the probability of each target level, the into level, the observed
// level and the residuals.
//
// The into level is the level of the largest probability; a later level must be larger by more
// than 1e-8, so near ties go to the first level in target order (the event level).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "codegen/zdec.h"
#include "design/desctx.h"
#include "design/desrec.h"
#include "design/desrow.h"
#include "design/readers.h"
#include "fitting/fitwork.h"
#include "fitting/mlfit.h"
#include "fitting/mlglogit.h"
#include "frame/catalog/qmcatalog.h"
#include "frame/state/zstate.h"
#include "frame/support/textutil.h"
#include "results/lsqfit.h"
#include "results/decpass.h"
#include "results/mlreport.h"
#include "results/report.h"
#include "zav/calls.h"

namespace {

using Reader = int32_t (*)(ZDESCTX*, double*, double*, double*);

// The design columns of the model effects for the current observation into row (one per design
// column).
void designcols(ZSTATE* st, double* row) {
    const ZDESREC* d = st->desctx.design;
    std::fill(row, row + d->ncols, 0.0);
    for (int32_t e = 0; e < d->nmeff; ++e)
        if (zinmodel(st->effstat, e)) zdeseff(&st->desctx, e, row + d->meff[e].mecol);
}

// The slope part of the linear predictor for the current observation: the design columns into
// row, then the active slopes.
double slopepart(ZSTATE* st, const ZMLFIT* fit, double* row) {
    designcols(st, row);
    double s = 0.0;
    for (int32_t j = 0; j < fit->m; ++j) s += fit->est[fit->nicpt + j] * row[fit->act[j]];
    return s;
}

// The probabilities of the L levels: F(c_l + s) - F(c_(l-1) + s) (a binary target without
// intercept: c_0 = 0). False when one is not finite.
bool levelprobs(const ZMLFIT* fit, double s, int32_t L, double* prob) {
    double below = 0.0;
    for (int32_t l = 0; l < L - 1; ++l) {
        const double c = fit->nicpt ? fit->est[l] : 0.0;
        const double F = fit->link.cdf(c + s);
        prob[l] = F - below;
        below = F;
    }
    prob[L - 1] = 1.0 - below;
    for (int32_t l = 0; l < L; ++l)
        if (!std::isfinite(prob[l])) return false;
    return true;
}

// The probabilities of the L levels of a nominal target for the current observation (the
// softmax of the response functions; 0 for a level without training observations). False when
// one is not finite.
bool nominalprobs(ZSTATE* st, const ZMLFIT* fit, double* row, int32_t L, double* prob) {
    designcols(st, row);
    const int32_t icpt = fit->nicpt > 0 ? 1 : 0;
    std::vector<double> x((size_t)(icpt + fit->m)), p((size_t)fit->nfun + 1);
    if (icpt) x[0] = 1.0;
    for (int32_t j = 0; j < fit->m; ++j) x[(size_t)(icpt + j)] = row[fit->act[j]];
    zglprobs(fit, fit->est, x.data(), p.data());
    for (int32_t l = 0; l < L; ++l) {
        const int32_t r = l < fit->nlev ? fit->resp[l] : -1;
        prob[l] = r >= 0 ? p[(size_t)r] : 0.0;
        if (!std::isfinite(prob[l])) return false;
    }
    return true;
}

// One role's pass.
void scorerole(ZSTATE* st, ZFITWORK* fw, const ZMLFIT* fit, ZROLE* role) {
    ZDESCTX* x = &st->desctx;
    ZDATASRC* src = role->src.kind != ZDK_TRAIN ? &role->src : &st->trainsrc;
    Reader reader = src->kind == ZDK_OTHER ? &zobsreadv
                    : src->kind == ZDK_TRAIN && src != &st->trainsrc ? &zobsread
                                                                     : reinterpret_cast<Reader>(st->rdobs);
    if (!reader || !src->ds) return;
    const int32_t L = st->target->nlev;
    double* o = fw->outrow;
    double* row = fw->xrow;   // one double per parameter position, at least one per design column
    const bool score = role->src.role == ZROLE_SCORE;
    if (!fw->lvtextu && st->catalog && st->targetcls >= 0) {
        auto* cat = static_cast<ZQMARENA*>(st->catalog);
        fw->lvtextuw = zoutptrs(&cat->clstab[st->targetcls], &fw->lvtextu, st->descending);
    }
    o[0] = st->stepno - 1;
    zdesbind(x, src, 0);
    ZIOREC io{};
    io.ds = src->ds;
    xomode(src->ds, ZOM_READ);
    std::vector<double> prob((size_t)L);
    auto* dec = static_cast<ZDEC*>(st->decision);
    if (dec) zdecpass(dec, st, src->ds);
    while (xoreadstep(&io)) {
        double y = ZMISSING, w = 1.0, f = 1.0;
        const int32_t status = reader(x, &y, &w, &f);
        if (status & ZOBS_READFAIL) break;
        std::memset(fw->outwarn, ' ', 4);
        // An observation with a missing input (M) or a class level training did not have (U) in
        // the model takes the training shares of the levels.
        const int32_t rm = (status & ZOBS_UNUSABLE) ? zrowmiss(x, row, st->effstat) : 0;
        bool usable = rm == 0;
        if (usable)
            usable = fit->nfun > 0 ? nominalprobs(st, fit, row, L, prob.data())
                                   : levelprobs(fit, slopepart(st, fit, row), L, prob.data());
        if (!usable) {
            if (rm == 1 || rm == 3 || rm == 0) fw->outwarn[0] = 'M';
            if (rm == 2 || rm == 3) fw->outwarn[1] = 'U';
            for (int32_t l = 0; l < L; ++l) prob[(size_t)l] = st->lvlfreq[l] / st->sumfreq;
        }
        // A later level is the into level only when its probability is larger by more than 1e-8.
        int32_t into = 0;
        for (int32_t l = 1; l < L; ++l)
            if (prob[(size_t)l] > prob[(size_t)into] + 1e-8) into = l;
        for (int32_t l = 0; l < L; ++l) o[2 + l] = prob[(size_t)l];
        const int32_t lev = st->targetix >= 0 ? x->levix[st->targetix] : -1;
        const bool target = !score && !(status & ZOBS_TARGET) && lev >= 0 && lev < L;
        if (dec) into = zdecobs(dec, prob.data(), target ? lev : -1, src->ds, into, fw->outwarn);
        o[1] = ZMISSING;
        for (int32_t l = 0; l < L; ++l) o[L + 2 + l] = target ? (lev == l ? 1.0 : 0.0) - prob[(size_t)l] : ZMISSING;
        if (target) o[1] = -std::log(prob[(size_t)lev]);
        if (fw->outtgt) {
            const int32_t lw = st->target->keyw;
            auto* cat = static_cast<ZQMARENA*>(st->catalog);
            // A missing target shows as its formatted missing value, never as the last row's.
            if (!score) zfmttgt(src, x, st->targetix, cat, st->targetcls, fw->outtgt, lw);
            const char* lt = st->target->levtext ? st->target->levtext[into] : nullptr;
            zumovpad(lt, lt ? (uint32_t)lw : 0, fw->outtgt + lw, lw);
            if (fw->lvtextu && fw->lvtextu[into])
                std::memcpy(fw->outtgt + 2 * lw, fw->lvtextu[into], (size_t)std::max(0, fw->lvtextuw));
        }
        if (role->outreq && XVPUT(role->outreq, nullptr) == 0) xoaddstep(role->outds);
    }
}

}  // namespace

void zmlscore(ZSTATE* st, const ZMLFIT* fit) {
    ZFITWORK* fw = zfitwork(st);
    if (!fw->outrow || !st->target) return;
    for (ZROLE* r = static_cast<ZROLE*>(st->roles); r; r = r->next)
        if (r->outds && r->outreq) scorerole(st, fw, fit, r);
}
