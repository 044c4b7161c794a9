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
#include "numeric/linkderiv.h"
#include "numeric/missing.h"
#include "results/decpass.h"
#include "results/lsqfit.h"
#include "results/mlfitstat.h"
#include "results/report.h"
#include "zav/calls.h"

namespace {

using Reader = int32_t (*)(ZDESCTX*, double*, double*, double*);

inline int64_t rowstart(int64_t i) { return i * (i + 1) / 2; }

constexpr double kTinyDenominator = 1.491668147e-154;   // a denominator at or below fails

// P(first level) at the one-step leave-one-out predictor of an observation of level lev and
// frequency times weight fw with design columns row; false when the step has no denominator.
bool loopost(const ZMLFIT* fit, const double* row, int32_t lev, double fw, std::vector<double>& x, double* p0) {
    const int32_t n = fit->n, h = fit->nicpt;
    for (int32_t p = 0; p < h; ++p) x[(size_t)p] = 1.0;
    for (int32_t j = 0; j < fit->m; ++j) x[(size_t)(h + j)] = row[fit->act[j]];
    double eta = 0.0;
    for (int32_t p = 0; p < n; ++p) eta += fit->est[p] * x[(size_t)p];
    double q = 0.0;
    for (int32_t p = 0; p < n; ++p) {
        if (fit->piv[p] != '1') continue;
        double s = 0.0;
        for (int32_t c = 0; c < n; ++c)
            if (fit->piv[c] == '1') s += fit->cov[p >= c ? rowstart(p) + c : rowstart(c) + p] * x[(size_t)c];
        q += x[(size_t)p] * s;
    }
    double d[5] = {0, 0, 0, 0, 0};
    if (fit->link.dnlp(lev == 0 ? ZLINK_LOWER : ZLINK_UPPER, &eta, nullptr, d) != 0) return false;
    const double den = 1.0 - q * fw * d[1];
    if (!(den > kTinyDenominator)) return false;
    *p0 = fit->link.cdf(eta + q * fw * d[0] / den);
    return std::isfinite(*p0);
}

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
        double p0 = 0.0;
        if (rm == 0 && loopost(fit, row.data(), lev, f * w, xv, &p0)) {
            post[0] = p0;
            post[1] = 1.0 - p0;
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
