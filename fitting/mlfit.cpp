// The likelihood fit of a binary, ordinal or nominal target: the active columns, the start values, the run of the
// optimizer bridge and the covariance from the observed information at the estimates.
#include "fitting/mlfit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "design/desrec.h"
#include "fitting/aliasnote.h"
#include "fitting/fit.h"
#include "fitting/fitwork.h"
#include "fitting/mlcache.h"
#include "fitting/mlpack.h"
#include "fitting/mlrunner.h"
#include "fitting/mlglogit.h"
#include "fitting/mlevaluator.h"
#include "fitting/mlrows.h"
#include "fitting/mlsepcell.h"
#include "fitting/mlthread.h"
#include "fitting/pivrule.h"
#include "fitting/sweep.h"
#include "frame/state/zstate.h"
#include "numeric/elementary.h"
#include "numeric/exp.h"
#include "numeric/missing.h"
#include "results/lsqfit.h"
#include "results/mlreport.h"
#include "results/report.h"
#include "zav/calls.h"

namespace {

constexpr double kShareTiny = 1.110223024625157e-13;   // a share this close to 0 or 1 is moved
constexpr double kTie = 1e-7;   // linear predictors this close (relative to their range) touch


inline int64_t rowstart(int64_t i) { return i * (i + 1) / 2; }

}  // namespace

bool zmlsscp(ZSTATE* st, const int32_t* idx, int32_t s, double* a) {
    const int32_t order = st->desctx.design->ncols + 2;
    std::vector<double> row((size_t)order);
    int64_t end = 0;
    const int64_t bytes = 8 * rowstart(order);
    bool own = st->util1 && xrsseek(st->util1, ZRS_END) == 0 && xrstell(st->util1, &end) == 0 && end >= bytes;
    for (int32_t r = 0; own && r < s; ++r) {
        const int32_t i = idx[r];
        own = i >= 0 && i < order && (r == 0 || i > idx[r - 1]) &&
              xrsseek(st->util1, end - bytes + 8 * rowstart(i)) == 0 &&
              xrsread(st->util1, row.data(), 8 * ((int64_t)i + 1)) == 8 * ((int64_t)i + 1);
        for (int32_t q = 0; own && q <= r; ++q) a[rowstart(r) + q] = row[(size_t)idx[q]];
    }
    if (st->util1) xrsseek(st->util1, ZRS_END);
    return own;
}

namespace {

// The active design columns of the current model, in design order: the columns of the effects
// in the model whose pivots a sweep of the group's unswept crossproducts takes, the intercept
// first and then the model's columns effect by effect, so that a column is left out only when it
// depends on columns of the model before it (not on columns of effects outside the model). A
// column that rests on an empty class level is never active.
//
// Sweeping a pivot changes an element from the element, the pivot's row and column alone: the
// pivots of the intercept and the model's columns, swept in their own block of the
// crossproducts, are taken or left as in the whole matrix. Only that block is read (row by row
// from the group's last record of the crossproducts) and swept, whatever the columns out of the
// model.
int32_t activecols(ZSTATE* st, int32_t* act) {
    const ZDESREC* d = st->desctx.design;
    auto excluded = [&](int32_t col) { return st->colexcl && st->colexcl[1 + col] == 1; };
    // The pivots in the order of the sweep (the intercept's is 0, a column's 1 + col).
    std::vector<int32_t> idx;
    if (!st->noint) idx.push_back(0);
    for (int32_t e = 0; e < d->nmeff; ++e) {
        if (!zinmodel(st->effstat, e)) continue;
        for (int32_t j = 0; j < d->meff[e].mencol; ++j)
            if (!excluded(d->meff[e].mecol + j)) idx.push_back(1 + d->meff[e].mecol + j);
    }
    const int32_t s = (int32_t)idx.size();
    std::vector<double> a((size_t)rowstart(s) + 1);
    const bool own = zmlsscp(st, idx.data(), s, a.data());
    std::vector<char> piv((size_t)s + 1, '0');
    std::vector<double> work(2 * ((size_t)s + 1)), raw((size_t)s + 1);
    for (int32_t r = 0; r < s; ++r) raw[(size_t)r] = a[(size_t)rowstart(r) + r];
    int32_t m = 0;
    for (int32_t r = 0; r < s; ++r) {
        const int32_t i = idx[(size_t)r];
        if (own) xsweep(a.data(), r, s, piv.data(), work.data(), st->swptol[i]);
        // Without the crossproducts (no room for them) the group's full sweep decides.
        if (i > 0 && (own ? piv[(size_t)r] : st->swpstat[i]) == '1') act[m++] = i - 1;
    }
    // A NOTE for each column left out as a combination of the model's other columns.
    if (own) {
        std::vector<int32_t> col((size_t)s);
        for (int32_t r = 0; r < s; ++r) col[(size_t)r] = idx[(size_t)r] - 1;
        for (int32_t r = 0; r < s; ++r)
            if (idx[(size_t)r] > 0 && piv[(size_t)r] != '1')
                zaliasnote(st, a.data(), s, piv.data(), col.data(), raw.data(), r);
    }
    return m;
}

// The fit's copy of the effect status behind the status string: '2' for an effect of the model
// that keeps no active column (the prediction passes and the scoring code read it).
void keptstatus(ZSTATE* st, const ZMLFIT* fit) {
    const ZDESREC* d = st->desctx.design;
    const int32_t E = d->nmeff;
    if (!st->effstat) return;
    std::memcpy(st->effstat + E, st->effstat, (size_t)E);
    for (int32_t e = 0; e < E; ++e) {
        if (!zinmodel(st->effstat, e)) continue;
        bool any = false;
        for (int32_t j = 0; j < fit->m && !any; ++j)
            any = fit->act[j] >= d->meff[e].mecol && fit->act[j] < d->meff[e].mecol + d->meff[e].mencol;
        if (!any) st->effstat[E + e] = '2';
    }
}

// The start values of the intercepts (the link of the cumulative level shares) and -log L of
// the intercept-only model from the level sums.
void startvalues(ZSTATE* st, ZMLFIT* fit) {
    const double W = st->sumfreq;
    auto xlogx = [](double x) { return x > 0 ? x * std::log(x) : 0.0; };
    if (st->noint) {
        // Without intercept the intercept-only model has eta = 0 for every observation.
        const double w0 = st->lvlfreq[0], w1 = st->lvlfreq[1];
        fit->f0 = st->link == 2 ? -(w0 * std::log(1.0 - zexp(-1.0)) - w1) : W * std::log(2.0);
        return;
    }
    // The sums of the levels the fit has (the used levels in order under a level map).
    const int32_t L = st->target ? st->target->nlev : fit->nicpt + 1;
    std::vector<double> w;
    for (int32_t l = 0; l < L; ++l)
        if (!fit->lvmap || fit->lvmap[l] >= 0) w.push_back(st->lvlfreq[l]);
    double cum = 0.0, s = 0.0;
    for (int32_t i = 0; i < fit->nicpt; ++i) {
        cum += w[(size_t)i] / W;
        if (std::fabs(1.0 - cum) <= kShareTiny)
            cum = 0.9999;
        else if (cum < kShareTiny)
            cum = 0.0001;
        fit->est[i] = zlinkinv(st->link, cum);
    }
    for (double v : w) s += xlogx(v);
    fit->f0 = -(s - xlogx(W));
}

// The covariance: the inverse of the Hessian at the estimates by the pivoting sweep (through the
// step's threaded-sweep record). The intercept positions go first, each taken while its diagonal
// keeps more than SINGULAR= of its value; then the slopes, each judged by the pivot rule on its
// diagonal after the intercepts' sweep (fitting/pivrule.h), so that an input's offset does not
// decide. A pivot that cannot be taken leaves its row and column missing.
void covariance(ZSTATE* st, ZMLFIT* fit) {
    constexpr double kTinyDiag = 1.491668147e-154;   // a diagonal this small counts as 0
    const int32_t n = fit->n, h = std::min(fit->nicpt, n);
    const int64_t tri = (int64_t)n * (n + 1) / 2;
    std::memcpy(fit->cov, fit->hess, sizeof(double) * (size_t)tri);
    double* work = zgroupalloc<double>(st, 2 * (int64_t)n + 2);
    double* diag = zgroupalloc<double>(st, n);
    auto at = [&](int32_t k) { return fit->cov[(int64_t)k * (k + 1) / 2 + k]; };
    for (int32_t k = 0; k < n; ++k) {
        const double v = at(k);
        diag[k] = v > kTinyDiag ? v : 0.0;
    }
    std::memset(fit->piv, '0', (size_t)n);
    ZPUDL rec{};
    const bool own = zswpstep(st, n, &rec) == 0;
    int32_t rank = h > 0 ? zswpsolve(fit->cov, 0, h - 1, n, fit->piv, diag, work, st->singular, nullptr, nullptr,
                                     own ? &rec : nullptr, 0)
                         : 0;
    if (h < n) {
        const bool icpt = h > 0 && rank == h;
        const double round = zpivround(st->nobsused);
        double bar = st->singular;
        for (int32_t k = h; k < n; ++k) diag[k] = zpivref(diag[k], at(k), icpt, st->singular, round, &bar);
        rank += zswpsolve(fit->cov, h, n - 1, n, fit->piv, diag, work, bar, nullptr, nullptr, own ? &rec : nullptr, 0);
    }
    if (own) zswpend(st, &rec);
    fit->covsing = rank < n;
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j <= i; ++j)
            if (fit->piv[i] != '1' || fit->piv[j] != '1') fit->cov[(int64_t)i * (i + 1) / 2 + j] = ZMISSING;
}

// Without a covariance (MINIMAL=2): every parameter counts as estimated, and no variance is
// known, so that the estimates are reported without standard errors or tests.
void nocovariance(ZMLFIT* fit) {
    const int64_t tri = (int64_t)fit->n * (fit->n + 1) / 2;
    std::fill(fit->cov, fit->cov + tri, ZMISSING);
    std::fill(fit->hess, fit->hess + tri, ZMISSING);
    std::memset(fit->piv, '1', (size_t)fit->n);
}

// Separation: the slope part s of the linear predictor at the estimates orders the target
// levels, every observation of a level on or above (in s) every observation of the levels after
// it; for a binary target, every observation of the event level above or on every other one.
// Strictly above everywhere is complete separation, touching somewhere is quasi-complete
// separation. The likelihood then has no maximum: the estimates grow without bound along that
// direction and their tests mean nothing. (Under P(level <= j) = F(c_j + s) a larger s means a
// lower level; an ordinal fit whose levels overlap in s somewhere, even if one cut of them is
// separated, has its maximum.)
void separation(ZSTATE* st, ZMLFIT* fit) {
    const ZMLROWS* r = fit->rows;
    if (fit->m == 0) return;
    // The fit's levels (a binary fit without intercepts has two), and per level the least and
    // the largest s of its observations of nonzero frequency; lo and hi over all of them.
    const int32_t L = std::max(fit->nicpt, 1) + 1;
    std::vector<double> mn((size_t)L, HUGE_VAL), mx((size_t)L, -HUGE_VAL);
    std::vector<uint8_t> has((size_t)L, 0);
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    // A binary fit's pass of the Hessian at the estimates kept its extremes (in the database,
    // its evaluation there); otherwise they take a pass over the rows.
    double sep[4] = {HUGE_VAL, -HUGE_VAL, HUGE_VAL, -HUGE_VAL}, f = 0;
    const ZMLEVALCACHE* c = fit->cache;
    bool known = false;
    if (L == 2 && c && zmlcachehit(c, fit, fit->est, false, &f, nullptr) && c->extremes) {
        std::copy(c->sep, c->sep + 4, sep);
        known = true;
    } else if (L == 2 && !r) {
        if (zmlevalextremes(st, fit, sep, 4) != 0) return;
        known = true;
    }
    if (known) {
        mn[0] = sep[0];
        mx[1] = sep[1];
        lo = sep[2];
        hi = sep[3];
        has[0] = has[1] = 1;
    } else {
        if (!r) return;
        ZMLROWREADER rows(r);
        for (int64_t i = 0; i < r->nobs; ++i) {
            const double* row;
            int32_t level;
            double freq;
            if (!rows.row(i, &row, &level, &freq)) return;
            if (freq == 0) continue;
            if (fit->lvmap) level = fit->lvmap[level];
            if (level < 0 || level >= L) continue;
            double eta = 0.0;
            for (int32_t j = 0; j < fit->m; ++j) eta += fit->est[fit->nicpt + j] * row[fit->act[j]];
            mn[(size_t)level] = std::min(mn[(size_t)level], eta);
            mx[(size_t)level] = std::max(mx[(size_t)level], eta);
            has[(size_t)level] = 1;
            lo = std::min(lo, eta);
            hi = std::max(hi, eta);
        }
    }
    const double tie = kTie * (hi - lo);
    if (!(hi > lo)) return;
    // Each level with observations against the next one with observations.
    bool strict = true;
    int32_t pairs = 0;
    for (int32_t y = 0, z; y < L; y = z) {
        z = y + 1;
        while (z < L && !has[(size_t)z]) ++z;
        if (!has[(size_t)y] || z >= L) continue;
        if (mx[(size_t)z] > mn[(size_t)y] + tie) return;
        strict = strict && mx[(size_t)z] < mn[(size_t)y] - tie;
        ++pairs;
    }
    if (pairs == 0) return;
    fit->separated = strict ? 2 : 1;
    if (fit->separated == 2)
        xlogf("%2zThe training data are completely separated: the target levels are predicted without error. "
              "The likelihood has no maximum; the estimates and their tests are not valid.");
    else
        xlogf("%2zThe training data are quasi-completely separated: some observations are predicted with "
              "probability 1. The likelihood has no maximum; the estimates and their tests are not valid.");
    st->rc = std::max(st->rc, 4);
}

}  // namespace

double zmlcutpoint(const ZMLFIT* fit, int32_t l, int32_t* param) {
    *param = -1;
    if (!fit->lvmap) {
        if (fit->nicpt == 0) return 0.0;
        *param = l;
        return fit->est[l];
    }
    // The last level at or below l that the fit has.
    int32_t below = l;
    while (below >= 0 && fit->lvmap[below] < 0) --below;
    if (below < 0) return -1e30;
    const int32_t c = fit->lvmap[below];
    if (c >= fit->nicpt) return 1e30;
    *param = c;
    return fit->est[c];
}

int32_t zmlfit(ZSTATE* st) {
    ZFITWORK* fw = zfitwork(st);
    const ZDESREC* d = st->desctx.design;
    auto* fit = zgroupalloc<ZMLFIT>(st, 1);
    ZMLFIT* prev = fw->mlfit;
    fw->mlfit = fit;
    fit->rows = fw->mlrows;
    fit->link = zlinkof(st->link);
    fit->act = zgroupalloc<int32_t>(st, d->ncols);
    fit->m = activecols(st, fit->act);
    zmlpack(st, fit, prev);
    keptstatus(st, fit);
    if (st->nominal) {
        znomprep(st, fit);
    } else {
        // A level map leaves the empty target levels out: its first word is the used cut points.
        if (fw->lvstat == 1 && st->levmap) fit->lvmap = st->levmap + 2;
        fit->nicpt = st->noint ? 0 : fit->lvmap ? st->levmap[0] : st->nparm;
        fit->n = fit->nicpt + fit->m;
        fit->est = zgroupalloc<double>(st, fit->n);
    }
    fit->threads = zmlthreads(st, fit);
    // The fit's passes (start values, the optimizer's, those at the estimates) share one set of
    // threads: a selection's, or the fit's own.
    std::unique_ptr<ZMLRUNNER> runner;
    if (ZMLRUNNER* sel = fit->threads > 1 ? zmlselrunner(st) : nullptr)
        runner = std::make_unique<ZMLRUNNER>(sel, fit->threads);
    else if (fit->threads > 1)
        runner = std::make_unique<ZMLRUNNER>(fit->threads);
    struct Done {
        ZMLFIT* fit;
        ~Done() { fit->runner = nullptr; }
    } done{fit};
    fit->runner = runner.get();
    if (st->perfdetails && !st->noprint) ztabperf(st);
    // A nominal fit counts one intercept position (the block of its response functions).
    fw->nicpt = st->nominal ? (fit->nicpt > 0 ? 1 : 0) : fit->nicpt;
    fw->nactive = fit->m;
    fw->nparfit = fit->n;
    const int32_t n = fit->n;
    fit->grad = zgroupalloc<double>(st, n);
    fit->hess = zgroupalloc<double>(st, (int64_t)n * (n + 1) / 2);
    fit->cov = zgroupalloc<double>(st, (int64_t)n * (n + 1) / 2);
    fit->piv = zgroupalloc<char>(st, n);
    fit->cache = zmlcachenew(st, fit);
    fit->f = ZMISSING;
    if (!st->nominal) startvalues(st, fit);
    if (st->inest && zmlinest(st, fit) != 0) return 1;
    st->objval0 = fit->f0;
    if (!fit->link.nlp) return 1;
    // The evaluator the frame chose (the database's, for a TERADATA table) may take the fit; a
    // fit it does not take runs on the group's cached rows, which a training pass in the
    // database did not make.
    const int32_t taken = zmlprepeval(st, fit);
    if (taken == 1) return 1;
    fit->indb = taken == 0;
    if (taken < 0 && !fit->rows) {
        xlogf("%1zThe likelihood fit cannot be evaluated in the database, and the training rows were not read.");
        st->rc = std::max(st->rc, (int)ZRC_FAIL);
        xsteprc(ZRC_FAIL, 0);
        return 1;
    }
    if (n == 0) {
        // Nothing to estimate: the objective at the start is the fit.
        if (zmlobjeval(st, fit, fit->est, &fit->f, nullptr, nullptr, false) != 0) return 1;
        st->objval = fit->f;
        return 0;
    }
    if (zoptimize(st, fit) != 0) return 1;
    if (st->estiter > 0) zmliterrows(st, fit);
    // MINIMAL=2 asks for no covariance: the Hessian at the estimates is not evaluated either.
    fit->nocov = st->minimal == 2;
    if (zmlobjeval(st, fit, fit->est, &fit->f, fit->grad, fit->nocov ? nullptr : fit->hess, false) != 0) {
        xlogf("%1zThe likelihood cannot be computed at the estimates.");
        st->rc = std::max(st->rc, 112);
        return 1;
    }
    st->objval = fit->f;
    if (fit->nocov)
        nocovariance(fit);
    else
        covariance(st, fit);
    // Separation within a part of the data (a class level, a slope without information), then
    // of the whole data; a parameter without information needs no word of its own when the
    // whole data are separated.
    std::vector<uint8_t> sep((size_t)d->nmeff + 1, 0);
    zmlsepcells(st, fit, sep.data());
    if (st->nominal)
        znomseparation(st, fit);
    else
        separation(st, fit);
    if (!fit->separated) zmlsepinfo(st, fit, sep.data());
    return 0;
}

int32_t zmldegenerate(ZSTATE* st) {
    ZFITWORK* fw = zfitwork(st);
    const ZDESREC* d = st->desctx.design;
    auto* fit = zgroupalloc<ZMLFIT>(st, 1);
    fw->mlfit = fit;
    fit->link = zlinkof(st->link);
    fit->act = zgroupalloc<int32_t>(st, std::max(d->ncols, 1));
    fit->m = 0;
    keptstatus(st, fit);   // no effect keeps a column: the model uses no input
    const int32_t L = st->target ? st->target->nlev : 0;
    if (st->nominal) {
        // One response function per level but the group's reference, in level order, as the
        // start values are laid out.
        znommaps(st, fit, L, zmlreflevel(st), false);
        fit->nicpt = st->noint ? 0 : fit->nfun;
    } else {
        // A target of one level has no cut point: its one level has probability 1.
        fit->nicpt = st->noint || L < 2 ? 0 : std::max(st->nparm, 0);
    }
    const int32_t n = fit->n = fit->nicpt;
    const int64_t tri = (int64_t)n * (n + 1) / 2;
    fit->est = zgroupalloc<double>(st, std::max(n, 1));
    fit->grad = zgroupalloc<double>(st, std::max(n, 1));
    fit->hess = zgroupalloc<double>(st, std::max<int64_t>(tri, 1));
    fit->cov = zgroupalloc<double>(st, std::max<int64_t>(tri, 1));
    fit->piv = zgroupalloc<char>(st, std::max(n, 1));
    for (int32_t i = 0; i < n; ++i) fit->est[i] = st->estvec ? st->estvec[i] : 0.0;
    std::fill(fit->cov, fit->cov + tri, ZMISSING);
    std::fill(fit->hess, fit->hess + tri, ZMISSING);
    std::memset(fit->piv, '0', (size_t)n);
    // Every used observation is in one level, which the start values give probability 1: -log L
    // is 0 for the model and the intercept-only model alike. Without a used observation there is
    // no likelihood of the data.
    fit->f = 0.0;
    fit->f0 = fw->lvstat == 4 ? ZMISSING : 0.0;
    fit->threads = 1;
    fw->nicpt = st->nominal ? (fit->nicpt > 0 ? 1 : 0) : fit->nicpt;
    fw->nactive = 0;
    fw->nparfit = n;
    st->objval0 = fit->f0;
    st->objval = fit->f;
    return 0;
}
