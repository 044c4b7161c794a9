// CHOOSE=XDECDATA of a likelihood model of a binary target: one read of the BY group's training
// data that decides each observation on the posteriors the fit without it would give (one
// Newton step from the estimates, as for XERROR), and totals the consequences by observed level.
//
// An observation whose inputs cannot be used, or whose one-step denominator is not positive, is
// decided on the training shares of the levels. The criterion is the total of the level
// averages weighed by the priors, or else by the training shares, as the decisions' profit of a
// prediction pass is; the consequences count with frequency times weight.
#include <cmath>
#include <vector>

#include "codegen/zdec.h"
#include "design/desctx.h"
#include "design/desrec.h"
#include "design/desrow.h"
#include "design/readers.h"
#include "fitting/fitwork.h"
#include "fitting/mlfit.h"
#include "frame/select/selstep.h"
#include "frame/state/zstate.h"
#include "numeric/missing.h"
#include "results/decpass.h"
#include "results/lsqfit.h"
#include "results/mlfitstat.h"
#include "results/report.h"
#include "zav/calls.h"

namespace {

using Reader = int32_t (*)(ZDESCTX*, double*, double*, double*);

}  // namespace

double zmlxdecdata(ZSTATE* st) {
    const ZMLFIT* fit = zfitwork(st)->mlfit;
    auto* dec = static_cast<ZDEC*>(st->decision);
    auto reader = reinterpret_cast<Reader>(st->rdobs);
    ZDATASRC* src = &st->trainsrc;
    if (!fit || fit->nicpt > 1 || !fit->cov || !dec || dec->ndec == 0 || dec->nlev != 2 || !reader || !src->ds ||
        !st->lvlfreq || !(st->sumfreq > 0) || st->targetix < 0)
        return ZMISSING;
    ZDESCTX* x = &st->desctx;
    const ZDESREC* d = x->design;
    const double share[2] = {st->lvlfreq[0] / st->sumfreq, st->lvlfreq[1] / st->sumfreq};
    std::vector<double> row((size_t)d->ncols + 1, 0.0), xv((size_t)fit->n + 1, 0.0);
    double prof[2] = {0, 0}, cnt[2] = {0, 0};
    zdesbind(x, src, 0);
    zdecpass(dec, st, src->ds);
    ZIOREC io{};
    io.ds = src->ds;
    xomode(src->ds, ZOM_READ);
    while (xoreadstep(&io)) {
        double y = ZMISSING, w = 1.0, f = 1.0;
        const int32_t status = reader(x, &y, &w, &f);
        if (status & ZOBS_READFAIL) break;
        if (status & (ZOBS_WEIGHT | ZOBS_TARGET) || std::isnan(w) || std::isnan(f)) continue;
        const int32_t lev = x->levix[st->targetix];
        if (lev < 0 || lev > 1) continue;
        int32_t rm = 0;
        if (status & ZOBS_UNUSABLE) {
            rm = zrowmiss(x, row.data(), st->effstat);
        } else {
            std::fill(row.begin(), row.end(), 0.0);
            for (int32_t e = 0; e < d->nmeff; ++e)
                if (zinmodel(st->effstat, e)) zdeseff(x, e, row.data() + d->meff[e].mecol);
        }
        double post[2] = {share[0], share[1]};
        double loo = 0.0, den = 0.0;
        if (rm == 0 && zmlloo(fit, row.data(), lev, f * w, xv.data(), &loo, &den) && den > kMlLooTiny) {
            const double p0 = fit->link.cdf(loo);
            if (std::isfinite(p0)) {
                post[0] = p0;
                post[1] = 1.0 - p0;
            }
        }
        char warn[4] = {' ', ' ', ' ', ' '};
        zdecobs(dec, post, lev, src->ds, 0, warn);
        if (std::isnan(dec->conseq)) continue;
        prof[lev] += f * w * dec->conseq;
        cnt[lev] += f * w;
    }
    double total = ZMISSING, average = ZMISSING;
    zdecrule(prof, cnt, 2, dec->priors ? dec->priors : share, &total, &average);
    return total;
}
