// The prediction passes of a likelihood fit (binary, ordinal or nominal target): one read of a
// data set that predicts every observation (the probability of each target level, the into level,
// the residuals, with CLP the confidence limits of the probabilities), writes its OUT= row when
// the role has one, and accumulates the fit statistics of the training, validation or test data
// for OUTFIT= and OUTEST=.
//
// The into level is the level of the largest probability (results/mlprobs.h).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "codegen/zdec.h"
#include "design/desctx.h"
#include "design/desrec.h"
#include "design/desrow.h"
#include "design/lvutil.h"
#include "design/readers.h"
#include "fitting/fitwork.h"
#include "fitting/mlfit.h"
#include "frame/catalog/qmcatalog.h"
#include "frame/state/zstate.h"
#include "frame/support/textutil.h"
#include "numeric/linkderiv.h"
#include "numeric/packed.h"
#include "results/lsqfit.h"
#include "results/decpass.h"
#include "results/mlclim.h"
#include "results/mlfitstat.h"
#include "results/mlprobs.h"
#include "results/mlrowsums.h"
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

// The m active design values of the current observation into x: the design columns of the model
// effects into row, then the active ones.
void activevals(ZSTATE* st, const ZMLFIT* fit, double* row, double* x) {
    designcols(st, row);
    for (int32_t j = 0; j < fit->m; ++j) x[j] = row[fit->act[j]];
}

// The leverage h = w x'Vx of a binary observation at level lev with the design row u of the fit
// (the intercept's 1 when the fit has one, then the active values), V the covariance of the
// estimates and w the observed information of the observation at its linear predictor: the
// second derivative of -log p_lev (p0 p1 for a nominal fit, the logistic one). Missing when the
// covariance has a parameter without pivot.
double leverage(const ZMLFIT* fit, const double* u, double eta, int32_t lev, const double* prob, double* work) {
    double q = 0.0;
    zspquad(fit->cov, fit->n, u, 1, &q, work, 0);
    double w = prob[0] * prob[1];
    if (fit->nfun == 0) {
        const double in[2] = {(fit->nicpt ? fit->est[0] : 0.0) + eta, 0.0};
        double d[5] = {0, 0, 0, 0, 0};
        if (fit->link.dnlp(lev == 0 ? ZLINK_LOWER : ZLINK_UPPER, in, nullptr, d) != 0) return ZMISSING;
        w = d[1];
    }
    return w * q;
}

// What one pass does.
struct Pass {
    ZDATASRC* src;          // the data read
    Reader reader;          // its observation reader
    ZROLE* role;            // the role whose OUT= rows are written, or null
    bool out;               // OUT= rows
    bool stats;             // statistics wanted
    bool readsfreq;         // the frequency has its own get request
    bool training;          // the training pass (its standardized residuals divide by sqrt(1 - h))
};

// One pass over the source; the statistics' sums through sums.
void run(ZSTATE* st, ZFITWORK* fw, const ZMLFIT* fit, const Pass& p, ZMLSUMS& sums) {
    ZDESCTX* x = &st->desctx;
    const int32_t L = st->target->nlev;
    double* o = p.out ? fw->outrow : nullptr;
    std::vector<double> rowbuf;
    double* row = fw->xrow;   // one double per parameter position, at least one per design column
    if (!row) {
        rowbuf.assign((size_t)x->design->ncols + 1, 0.0);
        row = rowbuf.data();
    }
    const bool score = p.role && p.role->src.role == ZROLE_SCORE;
    if (o) zouttgtu(st);
    if (o) o[0] = st->stepno - 1;
    zdesbind(x, p.src, 0);
    ZIOREC io{};
    io.ds = p.src->ds;
    xomode(p.src->ds, ZOM_READ);
    std::vector<double> prob((size_t)L), presp((size_t)fit->nfun + 1);
    // The design row of the fit: the intercept's 1, then the active values (x); a fit without
    // intercept starts at x.
    std::vector<double> urow((size_t)fit->m + 1);
    urow[0] = 1.0;
    double* xa = urow.data() + 1;
    const double* u = fit->nicpt == 0 ? xa : urow.data();
    // The confidence limits of the probabilities (CLP of the role).
    ZMLCLIM clim;
    const bool limits = o && p.role && p.role->clim && fw->outcl;
    if (limits) zclprep(&clim, fit, st->link, L, p.role->clalpha);
    // Standardized residuals (ADDITIONALRESIDUALS of the role): binary targets only.
    const bool stdres = o && p.role && p.role->stdres && !score;
    std::vector<double> levwork(stdres ? (size_t)fit->n + 1 : 0);
    ZDEC* dec = o || p.stats ? static_cast<ZDEC*>(st->decision) : nullptr;
    if (dec) zdecpass(dec, st, p.src->ds);
    while (xoreadstep(&io)) {
        double y = ZMISSING, w = 1.0, f = 1.0;
        int32_t status = p.reader(x, &y, &w, &f);
        if (status & ZOBS_READFAIL) break;
        if (p.readsfreq && p.src->frget) {
            // A frequency read by its own request (into the state's freqval) follows the readers'
            // rule: a missing, zero or negative frequency leaves the observation out.
            f = XVGET(p.src->frget, nullptr) == 0 ? st->freqval : 1.0;   // the request's cell
            f = zfreqfit(f);
            if (f == 0) status |= ZOBS_WEIGHT;
        }
        std::memset(fw->outwarn, ' ', 4);
        // An observation with a missing input (M) or a class level training did not have (U) in
        // the model takes the training shares of the levels.
        const int32_t rm = (status & ZOBS_UNUSABLE) ? zrowmiss(x, row, st->effstat) : 0;
        bool usable = rm == 0;
        double eta = 0.0;   // the slope part of a cumulative fit's predictor
        if (usable) {
            activevals(st, fit, row, xa);
            if (fit->nfun > 0) {
                usable = zmlnominalprobs(fit, u, L, presp.data(), prob.data());
            } else {
                eta = zmlslopepart(fit, xa);
                usable = zmllevelprobs(fit, eta, L, prob.data());
            }
        }
        if (!usable) {
            if (rm == 1 || rm == 3 || rm == 0) fw->outwarn[0] = 'M';
            if (rm == 2 || rm == 3) fw->outwarn[1] = 'U';
            for (int32_t l = 0; l < L; ++l) prob[(size_t)l] = st->lvlfreq[l] / st->sumfreq;
        }
        int32_t into = zmlintolevel(prob.data(), L);
        const int32_t lev = st->targetix >= 0 ? x->levix[st->targetix] : -1;
        const bool target = !score && !(status & ZOBS_TARGET) && lev >= 0 && lev < L;
        // Decisions (with the passes that write OUT= rows): with priors the into level is the
        // most probable level after the prior adjustment.
        if (dec) into = zdecobs(dec, prob.data(), target ? lev : -1, p.src->ds, into, fw->outwarn);
        // The limits, of the adjusted posteriors when the decision has priors; missing for an
        // observation predicted from the training shares.
        if (limits) {
            if (!usable)
                zclmissing(L, fw->outcl);
            else if (fit->nfun > 0)
                zclglogit(&clim, u, prob.data(), dec, fw->outcl);
            else
                zclord(&clim, xa, eta, prob.data(), dec, fw->outcl);
        }
        if (target && p.stats && !(status & ZOBS_WEIGHT) && !std::isnan(w) && !std::isnan(f)) {
            zmlsumadd(sums, prob.data(), L, lev, into, f, w);
            if (dec) zmldecadd(sums, dec, lev, f);
        }
        if (!o) continue;
        // With a decision record P_ shows its posterior row: the probabilities adjusted to the
        // priors (or normalised); E_ and R_ stay those of the model's probabilities.
        const double* shown = dec && dec->npostvar ? dec->post : prob.data();
        for (int32_t l = 0; l < L; ++l) o[2 + l] = shown[l];
        o[1] = ZMISSING;
        for (int32_t l = 0; l < L; ++l) o[L + 2 + l] = target ? (lev == l ? 1.0 : 0.0) - prob[(size_t)l] : ZMISSING;
        // E_ is the error function of the scoring code: -log p, on the tangent below p = 1e-10
        // (a level the group lacks has p = 0).
        if (target) o[1] = 0.0 - zmllogp(prob[(size_t)lev]);   // +0 at probability 1
        if (stdres) {
            double* rs = o + 2 * L + 2;
            std::fill(rs, rs + L, ZMISSING);
            if (L == 2 && target && usable) {
                const double h = leverage(fit, u, eta, lev, prob.data(), levwork.data());
                // Training: r / sqrt(1 - h), missing when 1 - h is not above the rounding of 1;
                // other data: r / sqrt(1 + h) (the observation is not in the fit).
                const double d = p.training ? (1.0 - h > 1.110223024625157e-16 ? std::sqrt(1.0 - h) : ZMISSING)
                                            : std::sqrt(1.0 + h);
                if (!std::isnan(d))
                    for (int32_t l = 0; l < L; ++l) rs[l] = o[L + 2 + l] / d;
            }
        }
        if (fw->outtgt) {
            const int32_t lw = st->target->keyw;
            // A missing target shows as its formatted missing value, never as the last row's.
            if (!score) zfmttgt(x, st->targetix, fw->outtgt, lw);
            const char* lt = st->target->levtext ? st->target->levtext[into] : nullptr;
            zumovpad(lt, lt ? (uint32_t)lw : 0, fw->outtgt + lw, lw);
            if (fw->lvtextu && fw->lvtextu[into])
                std::memcpy(fw->outtgt + 2 * lw, fw->lvtextu[into], (size_t)std::max(0, fw->lvtextuw));
        }
        if (p.role->outreq && XVPUT(p.role->outreq, nullptr) == 0) xoaddstep(p.role->outds);
    }
}

// The OUT= rows of a role are due.
// As for least squares: without a selection always; in a selection at every step with OUTSTEP,
// else in the final passes (pass code 1 the chosen model is the last step's, 2 an earlier one's,
// whose rows OUTSTEP already wrote at that step: none again for the last step's).
bool outdue(const ZSTATE* st, const ZFITWORK* fw, const ZROLE* r) {
    return r && r->outds && r->outreq && fw->outrow && (st->selmethod == 0 || fw->mlpass != r->stepout);
}

// The OUTFIT= row of a role is due: once per fit, at every step of a selection (the chosen
// model's row is its step's).
bool fitdue(const ZFITWORK* fw, const ZROLE* r) { return r && r->fitds && r->fitreq && fw->mlpass == 0; }

void putfit(ZROLE* r) {
    if (XVPUT(r->fitreq, nullptr) == 0) xoaddstep(r->fitds);
}

// The training pass: the role's OUT= rows and OUTFIT= row, and, when *request is set or OUTEST=
// is open, the training block of OUTEST='s statistics (the request is then cleared).
void trainpass(ZSTATE* st, ZFITWORK* fw, const ZMLFIT* fit, ZROLE* role, int32_t* request) {
    const bool out = outdue(st, fw, role);
    const bool fitrow = fitdue(fw, role);
    // A ROLE=SCORE pass of the training data reads no target: it cannot serve OUTEST=.
    const bool serve = (!role || role->src.role != ZROLE_SCORE) && (st->outest || *request != 0);
    if (!out && !fitrow && !serve) return;
    Pass p{};
    p.role = role;
    p.src = role && role->src.kind != ZDK_TRAIN ? &role->src : &st->trainsrc;
    p.reader = p.src->kind == ZDK_OTHER ? &zobsreadv
               : p.src->kind == ZDK_TRAIN && p.src != &st->trainsrc ? &zobsread
                                                                    : reinterpret_cast<Reader>(st->rdobs);
    if (!p.reader || !p.src->ds) return;
    p.out = out;
    p.stats = fitrow || serve;
    p.training = true;
    auto* fs = static_cast<ZFITSTAT*>(st->fitstat);
    ZMLSUMS sums;
    // Statistics alone: from the rows the fit keeps when they hold every observation the pass
    // would count, else from a pass over the data set.
    const bool cached = !out && p.src == &st->trainsrc && p.reader == reinterpret_cast<Reader>(st->rdobs) &&
                        zmlrowsumsok(st, fit);
    if (!cached)
        run(st, fw, fit, p, sums);
    else if (!zmlrowsums(st, fit, &sums))
        return;   // a row could not be read: the step ends
    if (!p.stats || !fs) return;
    fs->step = st->stepno - 1;
    zmltrainblock(fs, sums, st->target->nlev, fit->n, fw->lvstat == 0 || fw->lvstat == 1 ? fit->n : 0);
    if (fitrow) putfit(role);
    if (auto* fs2 = static_cast<ZFITSTAT*>(st->fitstat2); serve && fs2) {
        std::memcpy(fs2, fs, 24 * sizeof(double));
        *request = 0;
    }
}

// A pass over validation, test or score data: the role's OUT= rows and OUTFIT= row; without a
// role (request 1 the test data, 2 the validation data) or for the role of the VALIDATA= data
// set with request 2, the test or validation block of OUTEST='s statistics (the request is then
// cleared).
void otherpass(ZSTATE* st, ZFITWORK* fw, const ZMLFIT* fit, ZROLE* role, int32_t* request) {
    bool serve = false;
    ZDATASRC* src = zpasssrc(st, role, *request, &serve);
    if (!src || !src->ds) return;
    const bool out = outdue(st, fw, role);
    const bool fitrow = fitdue(fw, role);
    if (!out && !fitrow && !serve) return;
    Pass p{};
    p.role = role;
    p.src = src;
    p.reader = src->kind == ZDK_TRAIN ? &zobsread : src->kind == ZDK_OTHER ? &zobsreadv : reinterpret_cast<Reader>(st->rdobs);
    if (!p.reader) return;
    p.out = out;
    p.stats = fitrow || serve;
    p.readsfreq = src->frflag == 2;
    ZMLSUMS sums;
    run(st, fw, fit, p, sums);
    auto* fs = static_cast<ZFITSTAT*>(st->fitstat);
    if (!p.stats || !fs) return;
    // The validation block for validation data (or the OUTEST= validation request), else the
    // test block.
    const bool valid = role ? role->src.role == ZROLE_VALID : *request == 2;
    fs->step = st->stepno - 1;
    zmlsecblock(fs, sums, st->target->nlev, !valid);
    if (fitrow) putfit(role);
    auto* fs2 = static_cast<ZFITSTAT*>(st->fitstat2);
    if (!serve || !fs2) return;
    if (*request == 1) {
        std::memcpy(&fs2->tase, &fs->tase, 18 * sizeof(double));
    } else {
        std::memcpy(&fs2->vase, &fs->vase, 14 * sizeof(double));
        st->validcrit = fs->vmisc;
    }
    *request = 0;
}

}  // namespace

void zmlscore(ZSTATE* st, const ZMLFIT* fit) {
    ZFITWORK* fw = zfitwork(st);
    if (!st->target) return;
    // Every role's pass, then the OUTEST= blocks that no role filled.
    int32_t trainreq = st->outest || st->selmethod != 0 ? 1 : 0;
    int32_t secreq = trainreq == 1 && st->validds ? 2 : 0;
    for (ZROLE* r = static_cast<ZROLE*>(st->roles); r; r = r->next) {
        const bool training = zroletraining(st, r);
        if (training)
            trainpass(st, fw, fit, r, &trainreq);
        else
            otherpass(st, fw, fit, r, &secreq);
    }
    if (trainreq) trainpass(st, fw, fit, nullptr, &trainreq);
    if (secreq == 2) otherpass(st, fw, fit, nullptr, &secreq);
    if (st->outest && st->testds) {
        int32_t testreq = 1;
        otherpass(st, fw, fit, nullptr, &testreq);
    }
}

void zmlrolepasses(ZSTATE* st, const ZMLFIT* fit) {
    ZFITWORK* fw = zfitwork(st);
    if (!st->target) return;
    for (ZROLE* r = static_cast<ZROLE*>(st->roles); r; r = r->next) {
        int32_t none = 0;
        const bool training = zroletraining(st, r);
        if (training)
            trainpass(st, fw, fit, r, &none);
        else
            otherpass(st, fw, fit, r, &none);
    }
}

void zmlstatpasses(ZSTATE* st, const ZMLFIT* fit) {
    ZFITWORK* fw = zfitwork(st);
    if (!st->target) return;
    int32_t req = 1;
    trainpass(st, fw, fit, nullptr, &req);
    if (st->validds) {
        req = 2;
        otherpass(st, fw, fit, nullptr, &req);
    }
    if (st->testds) {
        req = 1;
        otherpass(st, fw, fit, nullptr, &req);
    }
}
