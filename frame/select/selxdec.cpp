// CHOOSE=XDECDATA of a likelihood model of a binary target: one read of the BY group's training
// data that decides each observation on the posteriors the fit without it would give (one
// Newton step from the estimates, as for XERROR), and totals the consequences by observed level.
//
// An observation whose model inputs cannot be used, or whose one-step denominator is not
// positive, is decided on the training shares of the levels; one the fit did not use (an
// unusable input of another effect) on its fitted posteriors. The criterion is the total of the
// level averages weighed by the priors, or else by the training shares, as the decisions' profit
// of a prediction pass is; the consequences count with frequency times weight.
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

double zmlxdecdata(ZSTATE* st) {
    const ZMLFIT* fit = zfitwork(st)->mlfit;
    auto* dec = static_cast<ZDEC*>(st->decision);
    ZDATASRC* src = &st->trainsrc;
    if (!fit || fit->nicpt > 1 || !fit->cov || !dec || dec->ndec == 0 || dec->nlev != 2 || !src->ds ||
        !st->lvlfreq || !(st->sumfreq > 0))
        return ZMISSING;
    const double share[2] = {st->lvlfreq[0] / st->sumfreq, st->lvlfreq[1] / st->sumfreq};
    std::vector<double> xv((size_t)fit->n + 1, 0.0);
    double prof[2] = {0, 0}, cnt[2] = {0, 0};
    zdecpass(dec, st, src->ds);
    zxvread(st, [&](const ZXVOBS& o) {
        double post[2] = {share[0], share[1]};
        double loo = 0.0, den = 0.0;
        if (o.rowmiss == 0 && zmlloo(fit, o.row, o.lev, o.unusable ? 0.0 : o.fw, xv.data(), &loo, &den) &&
            den > kMlLooTiny) {
            const double p0 = fit->link.cdf(loo);
            if (std::isfinite(p0)) {
                post[0] = p0;
                post[1] = 1.0 - p0;
            }
        }
        char warn[4] = {' ', ' ', ' ', ' '};
        zdecobs(dec, post, o.lev, src->ds, 0, warn);
        if (std::isnan(dec->conseq)) return true;
        prof[o.lev] += o.fw * dec->conseq;
        cnt[o.lev] += o.fw;
        return true;
    });
    double total = ZMISSING, average = ZMISSING;
    zdecrule(prof, cnt, 2, dec->priors ? dec->priors : share, &total, &average);
    return total;
}
