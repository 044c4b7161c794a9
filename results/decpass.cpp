// The decision columns of the prediction passes: costs from the scored data, the decision of
// one observation and the OUT= columns.
#include "results/decpass.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "codegen/zdec.h"
#include "frame/state/zstate.h"
#include "frame/support/prefix.h"
#include "results/outcols.h"
#include "results/report.h"
#include "zav/calls.h"
#include "zav/missing.h"
#include "zav/nnmsr.h"

namespace {

// Kinds of the decision columns: decision, expected, best and computed profit or loss,
// investment cost, return on investment.
enum : int { K_D = 27, K_EL = 29, K_BL = 30, K_CL = 31, K_EP = 32, K_BP = 33, K_CP = 34, K_IC = 35, K_ROI = 36 };

// zoutname writes the name and label into the local buffers and returns their lengths, which bound
// the views passed on. Only the decision column gives a width; the others keep 0.
void column(ZPUTREQ* put, int k, const ZNMTEXT* base, const ZNMTEXT* label, void* cell, int32_t w = 0) {
    char nbuf[32], lbuf[256];
    const ZOUTNAME n = zoutname(k, base, label, nbuf, lbuf, 0.95);
    zoutcol(put, std::string_view(nbuf, n.namelen), std::string_view(lbuf, n.labellen), 0, w, cell);
}

}  // namespace

void zdecpass(ZDEC* d, ZSTATE* st, ZDATASET* ds) {
    // Each old prior is the level's share of the total frequency: 30 out of 120 gives 0.25. This
    // happens before the cost checks, so it doesn't depend on there being cost variables.
    if (d->oldpriors && st->lvlfreq && st->target && st->sumfreq > 0)
        for (int32_t l = 0; l < d->nlev; ++l) d->oldpriors[l] = st->lvlfreq[l] / st->sumfreq;
    // The previous pass's read handle is released and cleared first, so that every early return
    // below leaves no handle to a former data set.
    if (d->costget) xvgett(d->costget);
    d->costget = nullptr;
    d->costds = ds;
    d->costbad = 0;
    const ZDECCOST* c = d->costrec;
    if (d->nocost || !c || c->nvars == 0 || !ds) return;
    if (xvgeti(ds, c->nvars, &d->costget) != 0 || !d->costget) {
        d->costget = nullptr;
        d->costbad = 1;
        return;
    }
    for (int32_t v = 0; v < c->nvars; ++v) {
        int num = 0;
        ZVARDESC* vd = nullptr;
        const ZDECCOST::Name& nm = c->names[v];
        if (xvfind(ds, nm.name, nm.len, &num, 0) != 0 || num <= 0 || xvname(ds, num, &vd) != 0 || !vd ||
            vd->type != ZVT_NUM) {
            // A cost variable the data set lacks leaves the costs missing: no decision is made.
            d->costbad = 1;
            continue;
        }
        // Binds the variable straight to its place in costs, so the XVGET in fillCosts delivers
        // the value there for each observation.
        xvgetd(d->costget, num, 0, &d->costs[c->varpos[v]], 8, ZGK_NUM, 0, 0);
    }
    xvgete(d->costget);
}

namespace {

// The investment costs of the current observation of ds: the numbers, then the variables.
void fillCosts(ZDEC* d, ZDATASET* ds) {
    // Variable costs are reset to missing before the read, so one that isn't bound, or an
    // observation from a data set other than the pass's, doesn't keep an earlier value.
    if (d->nocost || !d->costrec) return;
    const ZDECCOST* c = d->costrec;
    for (int32_t i = 0; i < c->n; ++i) d->costs[i] = c->isvar[i] ? zavmiss::value('.') : c->number[i];
    if (d->costget && ds == d->costds) XVGET(d->costget, nullptr);
}

}  // namespace

// Serves records with prediction variables, no posterior variables and at least two knots;
// otherwise nothing is changed. The inputs are stored in the record before zdeccal runs on it.
void zdecpred(ZDEC* d, double yhat, double y, ZDATASET* ds, char* warn) {
    if (!d->npredvar || d->npostvar || d->nknots < 2) return;
    fillCosts(d, ds);
    *d->pred = yhat;
    *d->obsval = y;
    d->obsflag = !std::isnan(y);
    d->chosen = -1;
    zdeccal(d);
    // Only non-blank letters are copied, so warnings already in warn survive.
    if (d->warn[2] != ' ') warn[2] = d->warn[2];
    if (d->warn[3] != ' ') warn[3] = d->warn[3];
}

// Without posterior variables the given into level comes back untouched. prob must hold nlev
// values.
int32_t zdecobs(ZDEC* d, const double* prob, int32_t lev, ZDATASET* ds, int32_t into, char* warn) {
    if (!d->npostvar) return into;
    fillCosts(d, ds);
    std::copy(prob, prob + d->nlev, d->post);
    d->chosen = -1;
    d->obsflag = lev >= 0;
    d->obslev = lev;
    // The observed level is passed by index in obslev, so the text field is blanked over its full
    // width.
    if (d->obstext) std::memset(d->obstext, ' ', (size_t)d->levw);
    zdeccal(d);
    if (d->warn[2] != ' ') warn[2] = d->warn[2];
    if (d->warn[3] != ' ') warn[3] = d->warn[3];
    // intoidx is read only after zdeccal has run for this observation.
    return d->priors ? d->intoidx : into;
}

// Declares 2 columns, or 4 when the target is present; costs add one more, or two with the target,
// up to the 6 of kDecCols. The cells are addresses inside d, and maximize selects the profit or
// the loss kinds.
int32_t zdeccols(ZDEC* d, ZPUTREQ* put, const ZNMTEXT* base, const ZNMTEXT* label, bool target) {
    if (!d || d->ndec == 0 || !(d->npostvar || d->npredvar)) return 0;
    const bool profit = d->maximize != 0;
    int32_t n = 0;
    column(put, K_D, base, label, d->decout, std::max(d->labelw, 1));
    column(put, profit ? K_EP : K_EL, base, label, &d->expected);
    n += 2;
    if (target) {
        column(put, profit ? K_BP : K_BL, base, label, &d->best);
        column(put, profit ? K_CP : K_CL, base, label, &d->conseq);
        n += 2;
    }
    if (d->costsused) {
        column(put, K_IC, base, label, &d->invcost);
        ++n;
        if (target) {
            column(put, K_ROI, base, label, &d->roi);
            ++n;
        }
    }
    return n;
}
