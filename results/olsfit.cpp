// The least-squares fit of the linear model: sweep for the current model, statistics, estimates,
// effect tests and tables, the reduced model of the prediction passes, the passes, the saved
// step model and the OUTEST= rows.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "codegen/zdec.h"
#include "design/desrec.h"
#include "fitting/aliasnote.h"
#include "fitting/fit.h"
#include "fitting/fitwork.h"
#include "frame/select/selstep.h"
#include "frame/state/zstate.h"
#include "frame/support/messages.h"
#include "numeric/exp.h"
#include "numeric/noncentral.h"
#include "results/lsqfit.h"
#include "results/report.h"
#include "zav/calls.h"

namespace {

inline int64_t rowstart(int64_t i) { return i * (i + 1) / 2; }

// The unswept crossproducts of the BY group, the last matrix the training pass appended to the
// first utility member, back into a.
bool readsscp(ZSTATE* st, double* a, int64_t count) {
    return zrsreadlast(st->util1, a, count * (int64_t)sizeof(double));
}

// Whether pivot q (a design column) belongs to the current model's sweep.
bool modelpivot(const ZSTATE* st, int32_t q) {
    const int32_t k = st->nparm > 0 ? st->nparm : 1;
    if (st->parmstat && st->parmstat[k - 1 + q] >= '2') return false;
    // colexcl may be absent: then no pivot is held back.
    return !st->colexcl || st->colexcl[q] == 0;
}

// The current model from the sweep the last fit left in cpmat, when it holds a part of the
// model: the model's pivots not yet swept are swept in. This is the whole fit of a forward step,
// one pivot instead of the model's all. It stands only where it gives the sweep from scratch:
// every pivot of the model accepted, each with its residual on all the others above its
// tolerance (sweeping in column order then accepts every pivot too, each residual being on
// fewer columns). False leaves cpmat to be read again and swept from scratch.
bool extendsweep(ZSTATE* st, ZANOVA& an, int32_t* modeldf) {
    ZFITWORK* fw = zfitwork(st);
    if (!fw->lsqswept) return false;
    fw->lsqswept = 0;
    const int32_t c = st->desctx.design->ncols;
    const int32_t order = c + 2;
    double* a = st->cpmat;
    char* piv = st->swpstat;
    const double* tol = st->swptol;
    for (int32_t q = 1; q <= c; ++q)
        if (piv[q] == '1' && !modelpivot(st, q)) return false;   // a removal: swept afresh
    int32_t count = 0;
    for (int32_t q = 1; q <= c; ++q) {
        if (!modelpivot(st, q)) continue;
        if (piv[q] != '1' && xsweep(a, q, order, piv, st->swpwork, tol[q]) != 1) return false;
        const double inv = a[rowstart(q) + q];
        if (!(inv > 0) || !(inv * tol[q] < 1.0)) return false;
        ++count;
    }
    an.totdf = fw->swtotdf;
    an.tss = fw->swtss;
    an.dfe = std::max(an.totdf - count, 0.0);
    an.sse = std::max(a[rowstart(order) - 1], 0.0);
    *modeldf = (piv[0] == '1' ? 1 : 0) + count;
    fw->lsqswept = 1;
    return true;
}

// The sweep of the current model (with a selection method): the intercept, then every design
// pivot of the model that may be swept; or the pivots that the last fit's model lacks.
int32_t sweepmodel(ZSTATE* st, ZANOVA& an) {
    int32_t modeldf = 0;
    if (extendsweep(st, an, &modeldf)) return modeldf;
    const int32_t c = st->desctx.design->ncols;
    const int32_t order = c + 2;
    double* a = st->cpmat;
    char* piv = st->swpstat;
    if (!readsscp(st, a, rowstart(order))) {
        xlogf("%1zThe crossproducts of the BY group could not be read back from their utility file.");
        st->rc = std::max(st->rc, ZRC_UTILREAD);
    }
    std::memset(piv, '0', (size_t)order);
    const double* tol = st->swptol;
    double* work = st->swpwork;
    const int64_t corner = rowstart(order) - 1;
    if (!st->noint) xsweep(a, 0, order, piv, work, tol[0]);
    int32_t df = piv[0] == '1' ? 1 : 0;
    an.totdf = std::max(st->sumfreq - df, 0.0);
    an.tss = a[corner];
    int32_t count = 0;
    bool whole = st->noint || df == 1;
    for (int32_t q = 1; q <= c; ++q) {
        if (!modelpivot(st, q)) continue;
        xsweep(a, q, order, piv, work, tol[q]);
        if (piv[q] == '1')
            ++count;
        else
            whole = false;
    }
    an.dfe = std::max(an.totdf - count, 0.0);
    an.sse = std::max(a[corner], 0.0);
    // A sweep with every pivot of its model accepted is the start of the next step's.
    ZFITWORK* fw = zfitwork(st);
    fw->lsqswept = whole ? 1 : 0;
    fw->swtotdf = an.totdf;
    fw->swtss = an.tss;
    return df + count;
}

// The reduced model of the prediction passes: the intercept and the columns of the effects in
// the model, the columns that were not swept holding estimate 0 and a zero row of the inverse.
void reducedmodel(ZSTATE* st, ZFITWORK* fw, int32_t modeldf) {
    const ZDESREC* d = st->desctx.design;
    const int32_t c = d->ncols;
    const int32_t np = c + 1;
    const double* a = st->cpmat;
    const double* target = a + rowstart(np);
    ZLSQMOD& m = fw->lsqmod;
    m.modeldf = modeldf;
    m.sse = fw->anova.sse;
    m.dfe = fw->anova.dfe;
    if (modeldf >= np) {
        m.nparm = np;
        m.est = const_cast<double*>(target);
        m.inv = st->cpmat;
        return;
    }
    uint8_t* flag = st->colmask;
    std::memset(flag, 0, (size_t)np);
    flag[0] = 1;
    for (int32_t e = 0; e < d->nmeff; ++e)
        if (zinmodel(st->effstat, e))
            for (int32_t j = 0; j < d->meff[e].mencol; ++j) flag[1 + d->meff[e].mecol + j] = 1;
    for (int32_t q = 0; q < np; ++q)
        if (flag[q] && st->swpstat[q] == '1') flag[q] = 2;
    double* est = st->estfull;
    double* inv = st->cpcopy;
    int32_t n = 0;
    int64_t at = 0;
    for (int32_t q = 0; q < np; ++q) {
        if (!flag[q]) continue;
        est[n] = flag[q] == 2 ? target[q] : 0.0;
        for (int32_t j = 0; j <= q; ++j) {
            if (!flag[j]) continue;
            inv[at++] = flag[q] == 2 && flag[j] == 2 ? a[rowstart(q) + j] : 0.0;
        }
        ++n;
    }
    m.nparm = n;
    m.est = est;
    m.inv = inv;
}

// The effective effect status behind the effect status: '2' for an effect of the model none of
// whose columns was swept.
void effectivestatus(ZSTATE* st) {
    const ZDESREC* d = st->desctx.design;
    const int32_t E = d->nmeff;
    if (!st->effstat) return;
    std::memcpy(st->effstat + E, st->effstat, (size_t)E);
    for (int32_t e = 0; e < E; ++e) {
        if (!zinmodel(st->effstat, e)) continue;
        bool any = false;
        for (int32_t j = 0; j < d->meff[e].mencol; ++j)
            if (st->swpstat[1 + d->meff[e].mecol + j] == '1') any = true;
        if (!any) st->effstat[E + e] = '2';
    }
}

// Write the saved step model of a selection step into the step store.
void savestep(ZSTATE* st, ZFITWORK* fw) {
    ZSTEPREC* step = st->steptail;
    const ZLSQMOD& m = fw->lsqmod;
    auto* fs2 = static_cast<ZFITSTAT*>(st->fitstat2);
    if (step) {
        step->nparms = m.nparm;
        step->crit = zstepcrit(st);
    }
    void* store = st->util3;
    if (!store) return;
    int64_t pos = 0;
    xrsseek(store, ZRS_END);
    xrstell(store, &pos);
    if (step) step->storepos = (uint32_t)pos;
    xrswrite(store, m.est, (int64_t)m.nparm * 8);
    xrswrite(store, m.inv, rowstart(m.nparm) * 8);
    const int32_t E = st->desctx.design->nmeff;
    if (st->effstat) xrswrite(store, st->effstat, 2 * (int64_t)E);
    if (st->outest) {
        const int32_t np = st->desctx.design->ncols + 1;
        xrswrite(store, st->estbuf, (int64_t)((st->clparm ? 5 : 3) * np + 1) * 8);
        if (fs2) xrswrite(store, fs2, sizeof(ZFITSTAT));
    }
}

}  // namespace

double zmissval(int letter) {
    (void)letter;
    return zavmiss::value('_');
}

double zfupper(double x, double df1, double df2) {
    double lo = 0, up = 0;
    if (zlogfprob(x, df1, df2, 0.0, &lo, &up) != 0) return ZMISSING;
    if (up < -708.3964185) return 0.0;
    return zexp(up);
}

void zlsqfinalpass(ZSTATE* st, int32_t passcode) {
    ZFITWORK* fw = zfitwork(st);
    const int32_t np = st->desctx.design->ncols + 1;
    int32_t modeldf = 0;
    for (int32_t q = 0; q < np; ++q) modeldf += st->swpstat[q] == '1';
    reducedmodel(st, fw, modeldf);
    effectivestatus(st);
    int32_t trainreq = 0, secreq = 0;
    zscoreall(st, &trainreq, &secreq, &fw->lsqmod, passcode);
}

int32_t zolsfit(ZSTATE* st) {
    ZFITWORK* fw = zfitwork(st);
    ZANOVA& an = fw->anova;
    ZDESREC* d = st->desctx.design;
    if (!d || !st->cpmat || !st->swpstat || !st->estbuf) return 0;
    const int32_t c = d->ncols;
    const int32_t np = c + 1;                 // parameter positions: the intercept and the columns
    const int64_t tr = rowstart(np);          // the target row
    const double* a = st->cpmat;
    const char* piv = st->swpstat;

    // 1. The table objects of the BY group (also while a selection defers its printing).
    if (st->stepno < 2 && st->outmgr) zlsqtabnew(st);

    // 2. The sweep of the current model.
    ZLSQSTATS s{};
    if (st->selmethod == 0) {
        s.modeldf = an.fullpiv;
        an.dfe = an.fulldfe;
        an.sse = an.fullsse;
    } else {
        s.modeldf = sweepmodel(st, an);
    }
    // A NOTE for each column of the model that the sweep set aside as a combination of others.
    if (fw->rawdiag) {
        std::vector<int32_t> col((size_t)np);
        for (int32_t q = 0; q < np; ++q) col[(size_t)q] = q - 1;
        for (int32_t q = 1; q <= c; ++q)
            if (modelpivot(st, q) && piv[q] != '1') zaliasnote(st, a, np, piv, col.data(), fw->rawdiag, q);
    }

    // 3. Statistics.
    const double n = st->sumfreq;
    s.mse = s.rsq = s.adjrsq = s.aic = s.bic = s.sbc = s.cp = ZMISSING;
    s.degen = an.dfe == 0 || !(an.sse >= ZLSQ_TINY) || !(an.tss >= ZLSQ_TINY);
    if (!s.degen) {
        const double p = s.modeldf;
        s.mse = an.sse / an.dfe;
        s.rsq = 1.0 - an.sse / an.tss;
        s.adjrsq = 1.0 - an.totdf * (an.sse / an.tss) / an.dfe;
        if (an.sse > ZLSQ_TINY && n > 0) {
            const double L = n * std::log(an.sse / n);
            s.aic = 2.0 * p + L;
            s.sbc = p * std::log(n) + L;
            if (an.fulldfe != 0 && an.fullsse > ZLSQ_TINY) {
                const double s2 = an.fullsse / an.fulldfe;
                s.cp = an.sse / s2 - n + 2.0 * p;
                const double q = n * s2 / an.sse;
                s.bic = 2.0 * q * ((p + 2.0) - q) + L;
            }
        }
    }

    // 4. Estimates, t tests and limits: values at 0..c, the mean square at np, t values from np+1,
    // p-values from 2np+1, limits from 3np+1 and 4np+1.
    double* est = st->estbuf;
    for (int32_t q = 0; q < np; ++q) est[q] = piv[q] == '1' ? a[tr + q] : ZMISSING;
    const int32_t blocks = st->clparm ? 4 : 2;
    zfill(ZMISSING, est + np + 1, blocks * np);
    if (!s.degen)
        for (int32_t q = 0; q < np; ++q) {
            const double dq = a[rowstart(q) + q];
            if (piv[q] != '1' || !(dq > 0)) continue;
            const double b = a[tr + q];
            const double se = std::sqrt(dq * s.mse);
            const double t = b / se;
            est[np + 1 + q] = t;
            est[2 * np + 1 + q] = zfupper(t * t, 1.0, an.dfe);
            if (st->clparm) {
                est[3 * np + 1 + q] = b - se * st->alphaz;
                est[4 * np + 1 + q] = b + se * st->alphaz;
            }
        }
    est[np] = s.degen ? ZMISSING : s.mse;
    if (st->util2 && (st->codehead || st->outterms)) {
        xrsseek(st->util2, ZRS_END);
        xrswrite(st->util2, est, (int64_t)(3 * np + 1) * 8);
    }

    // 5. The note list's in-model flags start clear.
    auto* notes = static_cast<ZNOTEENT*>(st->emptylev);
    for (ZNOTEENT* e = notes; e; e = e->nextent) e->inmodel = 0;

    // 6. Effect tests and tables.
    if (!st->noprint) {
        zlsqprint(st, s);
    } else {
        zolsftest(st, a, s.degen, s.mse, tr);
        zprtconv(st, 0, notes);
    }

    // 7. The note-list variables of the model (none when this BY group has no note list).
    if (notes)
        zmodvars(st);
    else
        fw->modvarn = 0;

    // 8. The final-model refit delivers the tables only.
    if (fw->finalfit) return 0;

    // 9. The reduced model of the passes.
    reducedmodel(st, fw, s.modeldf);
    if (st->steptail) {
        st->steptail->fitval = an.sse;
        st->steptail->errdf = an.dfe;
    }

    // 10. Fit-statistics passes.
    effectivestatus(st);
    // A selection step's training statistics serve CHOOSE=, OUTEST=, the validation pass and
    // the decisions: without any of them the step makes no pass over the training data.
    const auto* dec = static_cast<const ZDEC*>(st->decision);
    const bool stepstats = st->selmethod != 0 && (st->choose != 0 || st->validds || (dec && dec->ndec > 0));
    int32_t trainreq = st->outest || stepstats ? 1 : 0;
    int32_t secreq = trainreq == 1 && st->validds ? 2 : 0;
    zscoreall(st, &trainreq, &secreq, &fw->lsqmod, 0);
    if (trainreq) zlsqpass(st, nullptr, &trainreq, &fw->lsqmod, 0);
    if (secreq == 2) zlsqpassv(st, nullptr, &secreq, &fw->lsqmod, 0);
    if (st->outest && st->testds) {
        int32_t testreq = 1;
        zlsqpassv(st, nullptr, &testreq, &fw->lsqmod, 0);
    }
    if (st->outest)
        for (int32_t e = 0; e < d->nmeff; ++e)
            if (!zinmodel(st->effstat, e))
                for (int32_t j = 0; j < d->meff[e].mencol; ++j) est[1 + d->meff[e].mecol + j] = ZMISSING;

    // 11. The saved step model.
    if (st->selmethod != 0) savestep(st, fw);

    // 12. OUTEST= rows.
    if (st->outest) zlsqoutest(st, s);
    return 0;
}
