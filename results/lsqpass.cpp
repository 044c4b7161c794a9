// The prediction passes of the linear model: one read of a data set that predicts every
// observation, writes its OUT= row, accumulates the fit statistics and stores them in the block
// of its role; and the driver that runs one pass per data-set role.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "codegen/zdec.h"
#include "design/desctx.h"
#include "design/desrec.h"
#include "design/desrow.h"
#include "design/lvutil.h"
#include "design/readers.h"
#include "fitting/fit.h"
#include "fitting/fitwork.h"
#include "frame/catalog/qmcatalog.h"
#include "frame/state/zstate.h"
#include "frame/support/textutil.h"
#include "numeric/blas_kernels.h"
#include "numeric/gamma_beta.h"
#include "numeric/packed.h"
#include "results/decpass.h"
#include "results/lsqfit.h"
#include "results/mlfitstat.h"
#include "results/report.h"
#include "zav/calls.h"

namespace {

using Reader = int32_t (*)(ZDESCTX*, double*, double*, double*);

// OUT= slots of the linear model.
enum : int { O_STEP, O_E, O_P, O_R, O_RS, O_RT, O_RD, O_RDS, O_RDT, O_COUNT };

using Sums = ZLSQSUMS;

// What one pass does.
struct Pass {
    ZSTATE* st;
    ZFITWORK* fw;
    ZROLE* role;
    ZDATASRC* src;
    const ZLSQMOD* fit;
    Reader reader;
    bool training;          // zlsqpass (the training variant of the residuals)
    bool out;               // OUT= rows
    int kind;               // output kind: 1 prediction, 2 and residuals, 3 and standardized
    bool stats;             // statistics wanted
    bool readsfreq;         // a secondary source whose frequency has its own get request
};

inline int64_t rowstart(int64_t i) { return i * (i + 1) / 2; }

// The class variables of the model on the level-note list: a listed (empty) level counts as a
// level training never had.
int32_t noted(ZSTATE* st, ZFITWORK* fw) {
    int32_t s = 0;
    if (!fw->modvarix || !fw->modvarent) return 0;
    for (int32_t k = 0; k < fw->modvarn; ++k) {
        const int32_t i = fw->modvarix[k];
        const ZNOTEENT* e = fw->modvarent[i];
        if (!e) continue;
        int32_t& l = st->desctx.levix[i];
        for (int32_t j = 0; j < e->nempty; ++j)
            if (e->emptylv[j] == l) {
                l = -2;
                s = ZOBS_UNUSABLE;
            }
    }
    return s;
}

// The design row of a usable observation: the intercept, then the columns of the effects in the
// model.
void buildrow(ZSTATE* st, double* row, int32_t p) {
    const ZDESREC* d = st->desctx.design;
    std::fill(row, row + p, 0.0);
    row[0] = st->noint ? 0.0 : 1.0;
    double* at = row + 1;
    for (int32_t e = 0; e < d->nmeff; ++e) {
        if (!zinmodel(st->effstat, e)) continue;
        zdeseff(&st->desctx, e, at);
        at += d->meff[e].mencol;
    }
}

// The signed root of d/v: missing when either is not usable.
double signedroot(double r, double d, double v) {
    if (!(v > 0) || !(d >= 0)) return ZMISSING;
    const double x = std::sqrt(d / v);
    return r < 0 ? -x : x;
}

// The squared leave-one-out residual of an observation of frequency x weight fw and residual r:
// r / (1 - fw q), q = x'(X'WX)^-1 x, the denominator floored at 1e-12; r itself when the row
// could not be built.
// The leave-one-out divisor of an observation with usable inputs: d = 1 - fw q, q = x'(X'WX)^-1 x
// and fw its frequency times weight (leaving the observation out leaves out all its copies),
// floored at 1e-12; the leave-one-out residual is r / d.
double loodiv(const ZLSQMOD* fit, const double* row, int32_t np, double fw, double* work) {
    double q = 0.0;
    zspquad(fit->inv, np, row, 1, &q, work, 0);
    const double d = 1.0 - fw * q;
    return d < ZLSQ_TINY ? 1e-12 : d;
}

// One pass over the source; the sums through sums.
void run(Pass& p, Sums& sums) {
    ZSTATE* st = p.st;
    ZFITWORK* fw = p.fw;
    ZDESCTX* x = &st->desctx;
    const ZLSQMOD* fit = p.fit;
    const int32_t np = fit->nparm;
    double* row = fw->xrow;
    double* o = fw->outrow;
    const bool classtarget = st->targetix >= 0;
    const int32_t L = classtarget && st->target ? st->target->nlev : 0;
    // The error variance of the fit; the two passes use different floors.
    const double floor = p.training ? 1.053671212772351e-08 : ZLSQ_TINY;
    const bool s2ok = fit->dfe > 0 && fit->sse > floor;
    const double s2 = s2ok ? fit->sse / fit->dfe : ZMISSING;
    double* work = st->swpwork;
    if (p.out && o) o[O_STEP] = st->stepno - 1;
    if (classtarget && p.out) zouttgtu(st);
    zdesbind(x, p.src, 0);
    auto* dec = (p.out || p.stats) && !classtarget ? static_cast<ZDEC*>(st->decision) : nullptr;
    sums.decisions = dec && dec->ndec > 0;
    if (dec) zdecpass(dec, st, p.src->ds);
    ZIOREC io{};
    io.ds = p.src->ds;
    xomode(p.src->ds, ZOM_READ);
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
        status |= noted(st, fw);
        // Prediction.
        double yhat;
        int32_t rm = 0;
        bool usable = true;
        if (!(status & ZOBS_UNUSABLE)) {
            buildrow(st, row, np);
            yhat = zddot(fit->est, row, np);
        } else {
            row[0] = st->noint ? 0.0 : 1.0;
            rm = zrowmiss(x, row + 1, st->effstat);
            if (rm == 0) {
                yhat = zddot(fit->est, row, np);
            } else {
                yhat = st->ymean;
                usable = false;
            }
        }
        if (classtarget) {
            const int32_t lev = x->levix[st->targetix];
            y = lev >= 0 ? (double)lev : ZMISSING;
        }
        int32_t predlev = 0;
        if (classtarget && std::isfinite(yhat)) {
            double t = yhat + 0.5;
            predlev = t < 0 ? 0 : t > (double)(L - 1) ? L - 1 : (int32_t)t;
        }
        std::memset(fw->outwarn, ' ', 4);
        if (rm == 1 || rm == 3) fw->outwarn[0] = 'M';
        if (rm == 2 || rm == 3) fw->outwarn[1] = 'U';
        const bool target = !(status & ZOBS_TARGET) && !std::isnan(y);
        const bool weights = !(status & ZOBS_WEIGHT) && !std::isnan(w) && !std::isnan(f);
        if (dec) zdecpred(dec, yhat, target ? y : ZMISSING, p.src->ds, fw->outwarn);
        if (p.out && o) {
            for (int i = O_E; i < O_COUNT; ++i) o[i] = ZMISSING;
            o[O_P] = yhat;
        }
        if (target) {
            const double r = y - yhat;
            if (p.out && o && p.kind >= 2) {
                o[O_E] = r * r;
                o[O_R] = r;
                o[O_RD] = weights ? r : 0.0;
            }
            // Leverage terms of the standardized and studentized residuals.
            if (p.out && o && p.kind == 3 && usable) {
                double q = 0.0;
                zspquad(fit->inv, np, row, 1, &q, work, 0);
                if (p.training) {
                    const double h = w * q;
                    if (weights && 1.0 - h > 1.110223024625157e-16) {
                        const double dd = w * r * r / (1.0 - h);
                        o[O_RS] = s2ok ? signedroot(r, dd, s2) : ZMISSING;
                        o[O_RDS] = std::isnan(o[O_RS]) ? ZMISSING : o[O_RS] * f * w;
                        if (fit->dfe > 1 && fit->sse - dd > 1e-12) {
                            const double s2d = (fit->sse - dd) / (fit->dfe - 1);
                            o[O_RT] = signedroot(r, dd, s2d);
                            o[O_RDT] = std::isnan(o[O_RT]) ? ZMISSING : o[O_RT] * f * w;
                        }
                    }
                } else if (s2ok && q > ZLSQ_TINY) {
                    const double v = (1.0 + q) * s2;
                    o[O_RS] = o[O_RT] = v > 0 ? r / std::sqrt(v) : ZMISSING;
                    o[O_RDS] = o[O_RDT] = weights && !std::isnan(o[O_RS]) ? o[O_RS] * f * w : 0.0;
                }
            }
            if (weights && p.stats) {
                const double fw2 = f * w * r * r;
                sums.n += f;
                sums.w += f * w;
                sums.s2 += fw2;
                sums.s4 += fw2 * r * r;
                sums.s6 += fw2 * r * r * r * r;
                sums.max = std::max(sums.max, std::fabs(r));
                if (classtarget && predlev == (int32_t)y) sums.ncor += f;
                if (dec && !std::isnan(dec->conseq)) {
                    sums.nd += f;
                    sums.prof += f * dec->conseq;
                }
                if (p.training && (st->choose == 7 || (st->choose == 8 && classtarget) || (st->choose == 11 && dec))) {
                    const double d = !(status & ZOBS_UNUSABLE) ? loodiv(fit, row, np, f * w, work) : 1.0;
                    if (st->choose == 11) {
                        // The decision at the leave-one-out prediction y - r / d; the row's own
                        // decision is made again for its OUT= columns.
                        char warn[4] = {' ', ' ', ' ', ' '};
                        zdecpred(dec, y - r / d, y, p.src->ds, warn);
                        if (!std::isnan(dec->conseq)) {
                            sums.xdec += f * w * dec->conseq;
                            sums.xdn += f * w;
                        }
                        if (p.out) zdecpred(dec, yhat, y, p.src->ds, fw->outwarn);
                    } else if (st->choose == 7) {
                        sums.press += f * w * (r / d) * (r / d);
                    } else {
                        // The level nearest the leave-one-out prediction y - r / d; the count of
                        // correct levels keeps fractional frequencies and weights.
                        const double t = y - r / d + 0.5;
                        const int32_t lev = !(t >= 0) ? 0 : t > (double)(L - 1) ? L - 1 : (int32_t)t;
                        sums.xn += f * w;
                        if (lev == (int32_t)y) sums.xcor += f * w;
                    }
                }
            }
        }
        if (classtarget && p.out && fw->outtgt && st->target) {
            // F_ the observed level, I_ the predicted level, U_ its unformatted value.
            const int32_t lw = st->target->keyw;
            // A missing target shows as its formatted missing value, never as the last row's.
            if (!p.role || p.role->src.role != ZROLE_SCORE) zfmttgt(x, st->targetix, fw->outtgt, lw);
            const char* lt = st->target->levtext && predlev < L ? st->target->levtext[predlev] : nullptr;
            zumovpad(lt, lt ? (uint32_t)lw : 0, fw->outtgt + lw, lw);
            if (fw->lvtextu && predlev < L && fw->lvtextu[predlev])
                std::memcpy(fw->outtgt + 2 * lw, fw->lvtextu[predlev], (size_t)std::max(0, fw->lvtextuw));
        }
        if (p.out && p.role && p.role->outreq && XVPUT(p.role->outreq, nullptr) == 0) xoaddstep(p.role->outds);
    }
}

}  // namespace

namespace {

// The decisions' total PROF and average PROF / Nd of a pass into two fields (missing without
// decisions; the average missing without observations with a consequence).
void zlsqdecfields(const ZLSQSUMS& s, double* total, double* average) {
    *total = *average = ZMISSING;
    if (!s.decisions) return;
    *total = s.prof;
    if (s.nd >= ZLSQ_TINY) *average = s.prof / s.nd;
}

}  // namespace

void zlsqtrainblock(ZFITSTAT* fs, const ZLSQSUMS& s, double k, bool classtarget) {
    zfill(ZMISSING, &fs->aic, 22);
    if (!(s.n > 0)) return;
    const double N = s.n;
    fs->nobs = fs->dft = fs->div = N;
    fs->dfm = fs->nw = k;
    fs->sumw = s.w;
    fs->sse = fs->err = s.s2;
    fs->max = s.max;
    fs->ase = fs->averr = s.s2 / N;
    fs->rase = std::sqrt(fs->ase);
    fs->dfe = N - k;
    if (fs->dfe > 0) {
        fs->mse = fs->ase * N / fs->dfe;
        fs->rmse = std::sqrt(fs->mse);
        fs->fpe = fs->mse * (N + k) / N;
        fs->rfpe = std::sqrt(fs->fpe);
        if (s.s2 > 0) {
            fs->aic = N * std::log(s.s2 / N) + 2.0 * k;
            fs->sbc = N * std::log(s.s2 / N) + k * std::log(N);
        }
    }
    if (classtarget) fs->misc = 1.0 - s.ncor / N;
    zlsqdecfields(s, &fs->prof, &fs->aprof);
}

void zlsqsecblock(ZFITSTAT* fs, const ZLSQSUMS& s, bool test, bool classtarget) {
    double* b = test ? &fs->tase : &fs->vase;
    zfill(ZMISSING, b, test ? 18 : 14);
    if (!(s.n > 0)) return;
    const double N = s.n;
    const double ase = s.s2 / N;
    // Field order of both blocks: ASE, AVERR, DIV, ERR, MAX, MSE, NOBS, RASE, RMSE, SSE, SUMW, MISC.
    b[0] = b[1] = ase;
    b[2] = N;
    b[3] = s.s2;
    b[4] = s.max;
    b[5] = ase;
    b[6] = N;
    b[7] = b[8] = std::sqrt(ase);
    b[9] = s.s2;
    b[10] = s.w;
    // A class target's test misclassification rate has its exact limits, as a likelihood
    // model's has.
    if (classtarget) {
        double lo = ZMISSING, up = ZMISSING;
        zbinomcl(N, s.ncor, &b[11], &lo, &up);
        if (test) {
            fs->tmisl = lo;
            fs->tmisu = up;
        }
    }
    zlsqdecfields(s, &b[12], &b[13]);   // _TPROF_ _TAPROF_ or _VPROF_ _VAPROF_
    if (!test || N < 200) return;
    // Limits of the average squared error from a chi-square with matched moments; they need a
    // positive variance of the squared errors.
    const double mu = ase, m2 = s.s4 / N, m3 = s.s6 / N;
    const double v = m2 - mu * mu;
    if (!(v > 0)) return;
    const double g = (m3 - 3.0 * mu * m2 + 2.0 * mu * mu * mu) / (v * std::sqrt(v));
    double a = mu * mu / v;
    if (g > 0 && 4.0 / (g * g) < a) a = 4.0 / (g * g);
    const double nu = 2.0 * a * N;
    double q = 0;
    if (zchisqquant(0.025, nu, &q) == 0) fs->tasel = q * mu / nu;
    if (zchisqquant(0.975, nu, &q) == 0) fs->taseu = q * mu / nu;
}

namespace {

// The output kind of a role: 1 prediction only (ROLE=SCORE), 3 with ADDITIONALRESIDUALS, else 2.
int outkind(const ZROLE* r) { return r->src.role == ZROLE_SCORE ? 1 : r->stdres ? 3 : 2; }

// The OUT= row is due: the role has one and the pass is its pass.
bool outdue(const ZSTATE* st, const ZROLE* r, int32_t passcode) {
    return r && r->outds && r->outreq && (st->selmethod == 0 || passcode != r->stepout);
}

void putfit(ZROLE* r) {
    if (XVPUT(r->fitreq, nullptr) == 0) xoaddstep(r->fitds);
}

}  // namespace

int32_t zscoreall(ZSTATE* st, int32_t* trainreq, int32_t* secreq, ZLSQMOD* fit, int32_t passcode) {
    for (ZROLE* r = static_cast<ZROLE*>(st->roles); r; r = r->next) {
        const bool training = zroletraining(st, r);
        if (st->linear) {
            if (training)
                zlsqpass(st, r, trainreq, fit, passcode);
            else
                zlsqpassv(st, r, secreq, fit, passcode);
        }
    }
    return 0;
}

int32_t zlsqpass(ZSTATE* st, ZROLE* role, int32_t* request, ZLSQMOD* fit, int32_t passcode) {
    ZFITWORK* fw = zfitwork(st);
    const bool outest = st->outest && passcode == 0;
    const bool out = outdue(st, role, passcode);
    const bool fitrow = role && role->fitds && role->fitreq && passcode == 0;
    if (*request == 0 && !outest && !fitrow && !out) return 1;
    Pass p{};
    p.st = st;
    p.fw = fw;
    p.role = role;
    p.fit = fit;
    p.src = role && role->src.kind != ZDK_TRAIN ? &role->src : &st->trainsrc;
    p.reader = p.src->kind == ZDK_OTHER ? &zobsreadv : reinterpret_cast<Reader>(st->rdobs);
    if (!p.reader || !p.src->ds) return 1;
    p.training = true;
    p.out = out;
    p.kind = role ? outkind(role) : 1;
    p.stats = outest || fitrow || *request == 1;
    auto* fs = static_cast<ZFITSTAT*>(st->fitstat);
    if (p.stats && fs) fs->step = st->stepno - 1;
    Sums sums;
    run(p, sums);
    if (p.stats && fs) {
        zlsqtrainblock(fs, sums, fit->modeldf, st->targetix >= 0);
        fs->xcrit = st->choose == 7 && sums.n > 0   ? sums.press
                    : st->choose == 8 && sums.xn > 0 ? 1.0 - sums.xcor / sums.xn
                    : st->choose == 11 && sums.xdn > 0 ? sums.xdec
                                                     : ZMISSING;
    }
    if (fitrow && fs) putfit(role);
    auto* fs2 = static_cast<ZFITSTAT*>(st->fitstat2);
    if ((outest || *request == 1) && fs && fs2) {
        std::memcpy(fs2, fs, 24 * sizeof(double));
        *request = 0;
    }
    return 0;
}

int32_t zlsqpassv(ZSTATE* st, ZROLE* role, int32_t* request, ZLSQMOD* fit, int32_t passcode) {
    ZFITWORK* fw = zfitwork(st);
    bool serve = false;
    ZDATASRC* src = zpasssrc(st, role, *request, &serve);
    if (!src || !src->ds) return 1;
    const bool out = outdue(st, role, passcode);
    const bool fitrow = role && role->fitds && role->fitreq && passcode == 0;
    if (!out && !fitrow && !serve) return 1;
    Pass p{};
    p.st = st;
    p.fw = fw;
    p.role = role;
    p.fit = fit;
    p.src = src;
    p.reader = src->kind == ZDK_TRAIN ? &zobsread : src->kind == ZDK_OTHER ? &zobsreadv : reinterpret_cast<Reader>(st->rdobs);
    if (!p.reader) return 1;
    p.training = false;
    p.out = out;
    p.kind = role ? outkind(role) : 1;
    p.stats = fitrow || serve;
    p.readsfreq = src->frflag == 2;
    // The validation block for validation data (or the OUTEST= validation request), else the
    // test block.
    const bool valid = role ? role->src.role == ZROLE_VALID : *request == 2;
    auto* fs = static_cast<ZFITSTAT*>(st->fitstat);
    if (p.stats && fs) fs->step = st->stepno - 1;
    Sums sums;
    run(p, sums);
    if (p.stats && fs) zlsqsecblock(fs, sums, !valid, st->targetix >= 0);
    if (fitrow && fs) putfit(role);
    auto* fs2 = static_cast<ZFITSTAT*>(st->fitstat2);
    if (serve && fs && fs2) {
        if (*request == 1) {
            std::memcpy(&fs2->tase, &fs->tase, 18 * sizeof(double));
        } else {
            std::memcpy(&fs2->vase, &fs->vase, 14 * sizeof(double));
            st->validcrit = st->targetix >= 0 ? fs->vmisc : fs->vsse;
        }
        *request = 0;
    }
    return 0;
}
