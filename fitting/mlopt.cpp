// The optimizer-bridge glue of the likelihood fits: the callbacks the bridge calls and the run
// of one optimization.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "fitting/fitwork.h"
#include "fitting/mlcache.h"
#include "fitting/mlfit.h"
#include "fitting/mlevaluator.h"
#include "fitting/mlrows.h"
#include "fitting/mlscale.h"
#include "frame/state/zstate.h"
#include "zav/calls.h"
#include "zav/nlobr.h"

namespace {

constexpr double kMinIncrement = 1.053671212772351e-8;   // the least step between two cut points
// Parameters below which a fit evaluated in the database takes Newton-Raphson by default: its
// Hessian pass costs the database about p^2 / 2 products a row, a quasi-Newton point p.
constexpr int32_t kDatabaseNewtonParms = 200;

// The procedure state a callback serves (the options' context) and the fit it runs.
ZSTATE* stateof(ZOPTBR* br) { return static_cast<ZSTATE*>(br->problem->values->ctx); }
ZMLFIT* fitof(ZOPTBR* br) { return static_cast<ZMLFIT*>(zfitwork(stateof(br))->mlfit); }

// The bridge works on increments of the cut points of an ordinal target.
bool ordinal(const ZMLFIT* fit) { return fit->nicpt > 1 && fit->nfun == 0; }

// The bridge's point (scaled columns) as parameters of the rows as read.
std::vector<double> rowsPoint(const ZMLFIT* fit, const double* z) {
    std::vector<double> x((size_t)fit->n);
    zmlunscale(fit, z, x.data());
    return x;
}

// The objective at the bridge's point.
int zoptfun(ZOPTBR* br) {
    NLBITER* it = br->problem->iter;
    it->evalflag = 1;
    it->fcalls += 1;
    double f = 0;
    const ZMLFIT* fit = fitof(br);
    const std::vector<double> x = rowsPoint(fit, it->x);
    if (zmlobjeval(stateof(br), fit, x.data(), &f, nullptr, nullptr, ordinal(fit)) != 0) return 1;
    br->problem->values->f = f;
    return 0;
}

// The objective and the gradient at the bridge's point.
int zoptgrad(ZOPTBR* br) {
    NLBITER* it = br->problem->iter;
    it->gcalls += 1;
    it->fcalls += 1;
    double f = 0;
    const ZMLFIT* fit = fitof(br);
    const std::vector<double> x = rowsPoint(fit, it->x);
    if (zmlobjeval(stateof(br), fit, x.data(), &f, br->problem->values->g, nullptr, ordinal(fit)) != 0) return 1;
    zmlscalederiv(fit, br->problem->values->g, nullptr);
    br->problem->values->f = f;
    return 0;
}

// The Hessian (the observed information) and the gradient at the bridge's point; techniques
// without Hessians get the gradient only.
int zopthess(ZOPTBR* br) {
    NLBITER* it = br->problem->iter;
    it->hcalls += 1;
    it->gcalls += 1;
    const int32_t tech = br->problem->techval;
    const bool exact = tech == NLB_TECH_TRUREG || tech == NLB_TECH_NEWRAP || tech == NLB_TECH_NRRIDG ||
                       tech == NLB_TECH_LEVMAR;
    double f = 0;
    const ZMLFIT* fit = fitof(br);
    double* h = exact ? br->problem->hess->h : nullptr;
    const std::vector<double> x = rowsPoint(fit, it->x);
    if (zmlobjeval(stateof(br), fit, x.data(), &f, br->problem->values->g, h, ordinal(fit)) != 0) return 1;
    zmlscalederiv(fit, br->problem->values->g, h);
    br->problem->values->f = f;
    return 0;
}

// The training misclassification rate of a nominal target at the bridge's point x: an
// observation is classified correctly when its level is the most probable (the reference level,
// log-odds 0, wins a tie; otherwise the first response function).
double nomMissrate(const ZMLFIT* fit, const double* x) {
    const ZMLROWS* r = fit->rows;
    const int32_t kf = fit->nfun, icpt = fit->nicpt > 0 ? 1 : 0;
    double correct = 0.0, total = 0.0;
    ZMLROWREADER rows(r);
    for (int64_t i = 0; i < r->nobs; ++i) {
        const double* row;
        int32_t y;
        double freq;
        if (!rows.row(i, &row, &y, &freq)) break;
        total += freq;
        int32_t best = kf;   // the reference level's response position
        double top = 0.0;
        for (int32_t j = 0; j < kf; ++j) {
            double eta = icpt ? x[j] : 0.0;
            for (int32_t c = 0; c < fit->m; ++c) eta += x[(size_t)(icpt + c) * kf + j] * row[fit->act[c]];
            if (eta > top) {
                top = eta;
                best = j;
            }
        }
        if (y >= 0 && y < fit->nlev && fit->resp[y] == best) correct += freq;
    }
    return total > 0 ? 1.0 - correct / total : 1.0;
}

// The training misclassification rate at the bridge's point x (an ordinal target's cut points as
// increments). A binary observation is classified correctly when its level has a probability
// above 0.5, an ordinal one when its level is the most probable (the lowest at a tie).
double missrate(const ZMLFIT* fit, const double* x) {
    if (fit->nfun > 0) return nomMissrate(fit, x);
    const ZMLROWS* r = fit->rows;
    const int32_t k = fit->nicpt, L = std::max(k, 1) + 1;
    std::vector<double> cut((size_t)std::max(k, 1), 0.0);
    for (int32_t i = 0; i < k; ++i) cut[(size_t)i] = ordinal(fit) && i > 0 ? cut[(size_t)i - 1] + x[i] : x[i];
    double correct = 0.0, total = 0.0;
    ZMLROWREADER rows(r);
    for (int64_t i = 0; i < r->nobs; ++i) {
        const double* row;
        int32_t y;
        double freq;
        if (!rows.row(i, &row, &y, &freq)) break;
        double s = 0.0;
        for (int32_t j = 0; j < fit->m; ++j) s += x[k + j] * row[fit->act[j]];
        total += freq;
        if (L == 2) {
            const double p0 = fit->link.cdf(cut[0] + s);
            if ((y == 0 ? p0 : 1.0 - p0) > 0.5) correct += freq;
            continue;
        }
        int32_t best = 0;
        double below = 0.0, pbest = -1.0;
        for (int32_t l = 0; l < L; ++l) {
            const double F = l < L - 1 ? fit->link.cdf(cut[(size_t)l] + s) : 1.0;
            if (F - below > pbest) {
                pbest = F - below;
                best = l;
            }
            below = F;
        }
        if (best == y) correct += freq;
    }
    return total > 0 ? 1.0 - correct / total : 1.0;
}

// The first iteration at which the early stop on the misclassification rate may fire.
int32_t missfirst(int32_t tech) {
    if (tech == NLB_TECH_TRUREG || tech == NLB_TECH_NEWRAP || tech == NLB_TECH_NRRIDG) return 3;
    if (tech == NLB_TECH_DBLDOG || tech == NLB_TECH_QUANEW) return 5;
    return 10;
}

// The iteration monitor: the bridge's own (it prints the history); under ESTITER=i every i-th
// iteration's record {iteration, -2 log L} and point go to the iteration store. The run's first
// call (iteration 0) starts the store afresh, so that it holds this run's records only.
int zoptmon(ZOPTBR* br) {
    int r = br->methods->nlbMonitor(br, br->problem->values, br->methods);
    auto* st = static_cast<ZSTATE*>(br->problem->values->ctx);
    ZMLFIT* fit = fitof(br);
    const NLBITER* it = br->problem->iter;
    if (!fit || !it || !it->x) return r;
    const double k = it->iteration;
    const std::vector<double> x = rowsPoint(fit, it->x);
    if (st->estiter > 0 && st->util4) {
        if (k == 0) {
            xrsseek(st->util4, 0);
            fit->nrecords = 0;
        }
        if ((int64_t)std::fmod(k, (double)st->estiter) == 0) {
            const double head[2] = {k, 2.0 * br->problem->values->f};
            if (xrswrite(st->util4, head, sizeof head) == 0 && xrswrite(st->util4, x.data(), (int64_t)fit->n * 8) == 0)
                fit->nrecords += 1;
        }
    }
    // MISCCONV=: the run stops once the training misclassification rate falls below it, from
    // iteration STARTMISC= on (by default one that depends on the technique).
    const int32_t first = st->startmisc >= 0 ? st->startmisc : missfirst(br->problem->techval);
    if (r != NLB_MONITOR_STOP && st->misccut > 0 && !st->miscdone && fit->rows && k >= first &&
        missrate(fit, x.data()) < st->misccut) {
        st->miscdone = 1;
        xmsgn(675, 811);
        r = NLB_MONITOR_STOP;
    }
    return r;
}

// Set a blank-padded 32-byte level of the bridge's template path.
void level(char* field, int32_t* len, const char* text) {
    std::memset(field, ' ', 32);
    const size_t n = std::strlen(text);
    std::memcpy(field, text, n);
    *len = (int32_t)n;
}

}  // namespace

int32_t zoptimize(ZSTATE* st, ZMLFIT* fit) {
    auto* br = static_cast<ZOPTBR*>(st->optbr);
    if (!br || !br->methods || !br->options || !br->callbacks) {
        xlogf("%1zThe optimizer bridge zavnlobr is not loaded: the likelihood model cannot be fitted.");
        st->rc = std::max(st->rc, (int)ZRC_FAIL);
        return 1;
    }
    NLBOPTIONS* o = br->options;
    const NLBOPTIONS saved = *o;   // the defaults of one fit do not outlive it
    const int32_t n = fit->n;

    // Iteration tables of the bridge.
    NLBTABNAMES* tn = br->holder ? br->holder->names : nullptr;
    if (tn && o->stamp == NLB_VERSION) {
        if (st->estiter == 0 || st->noprint) {
            std::memset(tn->names, 0, sizeof tn->names);
            tn->count = 1;
            tn->tablesoff = 1;
        } else {
            std::memset(tn->names, 0, sizeof tn->names);
            tn->names[NLB_TAB_ITERSTART] = "IterStart";
            tn->names[NLB_TAB_PROBLEM] = "ProblemDescription";
            tn->names[NLB_TAB_ITERHIST] = "IterHist";
            tn->names[NLB_TAB_ITERSTOP] = "IterStop";
            tn->names[NLB_TAB_CONVSTATUS] = "ConvergenceStatus";
            tn->tablesoff = 0;
            tn->count = 8;
        }
        tn->outmgr = st->outmgr;
        level(tn->level1, &tn->level1len, "Pelto");
        level(tn->level2, &tn->level2len, "Korva");
    }

    // Technique and tolerances not given. A fit whose evaluations run in the database pays a
    // pass over the table for each point: Newton-Raphson's few points with their Hessians cost
    // less there than the many cheaper points of a quasi-Newton run (on a 1,000,000-row table,
    // a four-level nominal model of 48 parameters: 6 points against 31).
    if (o->technique < 1)
        o->technique = n < 40 || (fit->indb && n < kDatabaseNewtonParms) ? NLB_TECH_NRRIDG
                       : n < 400                                          ? NLB_TECH_QUANEW
                                                                          : NLB_TECH_CONGRA;
    const bool absconvset = !std::isnan(o->absconv);
    if (std::isnan(o->absfconv)) {
        o->absfconv = 1e-4;
        o->absfconvn = 10;
    }
    if (std::isnan(o->absxconv)) o->absxconv = 1e-6;
    if (!absconvset && std::isfinite(fit->f0)) o->absconv = 0.001 * fit->f0;
    // Ordinal: the cut points become increments, each further one bounded below.
    const int32_t k = fit->nicpt;
    std::vector<double> lower, upper;
    if (ordinal(fit)) {
        for (int32_t i = k - 1; i >= 1; --i) fit->est[i] -= fit->est[i - 1];
        lower.assign((size_t)n, -DBL_MAX);
        upper.assign((size_t)n, DBL_MAX);
        for (int32_t i = 1; i < k; ++i) lower[(size_t)i] = kMinIncrement;
        o->bounds = 1;
        o->lower = lower.data();
        o->upper = upper.data();
    }
    // The optimizer works on the columns centred and scaled over the group's rows. A run that
    // leaves the start where it was (MAXITER=0) gives back the start as it came, not its round trip.
    zmlscaleprep(st, fit);
    const std::vector<double> rawStart(fit->est, fit->est + n);
    zmlscale(fit, fit->est, fit->est);
    const std::vector<double> scaledStart(fit->est, fit->est + n);
    o->sense = 1;
    o->ctx = st;
    o->n = n;
    o->start = fit->est;
    o->warm = 0;
    br->callbacks->objective = zoptfun;
    br->callbacks->gradient = zoptgrad;
    br->callbacks->hessian = zopthess;
    br->callbacks->monitor = zoptmon;

    int32_t rc = br->methods->nlbSetup(br);
    int32_t result = 0;
    if (rc != 0) {
        xlogf("%1zThe optimization of the likelihood could not be set up (code %i).", (int)rc);
        st->rc = std::max(st->rc, 112);
        result = 1;
    } else {
        const int32_t tech = br->problem->techval;
        // Newton-type techniques ask for the Hessian at every point they keep: passes take it along.
        if (fit->cache) fit->cache->hessahead = tech == NLB_TECH_NEWRAP || tech == NLB_TECH_NRRIDG || tech == NLB_TECH_TRUREG;
        if ((tech == NLB_TECH_DBLDOG || tech == NLB_TECH_QUANEW) && o->starthess == 1) {
            double f = 0;
            const std::vector<double> x = rowsPoint(fit, fit->est);
            if (zmlobjeval(st, fit, x.data(), &f, br->problem->values->g, br->problem->hess->h, ordinal(fit)) != 0)
                o->starthess = 0;
            else
                zmlscalederiv(fit, br->problem->values->g, br->problem->hess->h);
        }
        st->miscdone = 0;
        rc = br->methods->nlbRun(br);
        fit->status = rc;
        fit->iterations = br->problem->iter ? br->problem->iter->iteration : 0;
        if (rc == NLB_RC_STOPPED) {
            st->stopsel = 1;
        } else if (rc == NLB_RC_MAXITER || rc == NLB_RC_LIMIT) {
            st->rc = std::max(st->rc, 4);
        } else if (rc < 0) {
            st->rc = std::max(st->rc, 112);
            result = 1;
        }
    }
    // The run's storage goes back to the bridge whatever the outcome.
    br->methods->nlbFinish(br);
    *o = saved;
    if (std::equal(scaledStart.begin(), scaledStart.end(), fit->est))
        std::copy(rawStart.begin(), rawStart.end(), fit->est);
    else
        zmlunscale(fit, fit->est, fit->est);
    if (ordinal(fit))
        for (int32_t i = 1; i < k; ++i) fit->est[i] += fit->est[i - 1];
    return result;
}
