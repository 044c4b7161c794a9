// The report of a likelihood fit (binary, ordinal or nominal target): the estimates row of the
// full design, GlobalTest, ParameterEstimates, the fit statistics of OUTEST= and its rows; a
// nominal target has one row per response function of each parameter in the tables.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "codegen/zdec.h"
#include "design/desrec.h"
#include "results/tabtemplates.h"
#include "fitting/fit.h"
#include "fitting/fitwork.h"
#include "fitting/mlfit.h"
#include "frame/select/selstep.h"
#include "frame/state/zstate.h"
#include "frame/support/textutil.h"
#include "numeric/exp.h"
#include "numeric/gamma_beta.h"
#include "results/lsqfit.h"
#include "results/mlreport.h"
#include "results/report.h"
#include "results/tabreq.h"
#include "zav/calls.h"

namespace {

inline int64_t rowstart(int64_t i) { return i * (i + 1) / 2; }

void setfield(char* field, int32_t w, const char* text) { zumovpad(text, (uint32_t)std::strlen(text), field, w); }

// ExpEst (OddsRatioEst) of an estimate: as the listing shows it, exp(b) up to b = 6.91 and 999
// above (t.expest), and the value itself for the JSON (t.expfull; +inf beyond the doubles).
void setexpest(ZTABSTATE& t, double b) {
    t.expest = !std::isfinite(b) ? b : b <= 6.91 ? zexp(b) : 999.0;
    t.expfull = std::isfinite(b) && b > 6.91 ? (b < 709.0 ? std::exp(b) : HUGE_VAL) : t.expest;
}

// The Response (Target) cell of the tables of a nominal target: the level of response function r.
void zmlresponsecell(ZSTATE* st, ZFITWORK* fw, int32_t r) {
    ZTABSTATE& t = fw->tab;
    if (!t.lvcell || t.lvwidth <= 0) return;
    const int32_t l = zmlresplevel(st, r);
    const char* text = st->targetlev ? st->targetlev[l] : st->target->levtext[l];
    const int32_t w = st->targetlev ? st->targetlevw : st->target->keyw;
    zumovpad(text, text ? (uint32_t)std::min<int64_t>(zulentrim(text, w), t.lvwidth) : 0, t.lvcell, t.lvwidth);
}

// GlobalTest: the likelihood-ratio test of the fitted columns.
void globaltest(ZSTATE* st, ZFITWORK* fw, const ZMLFIT* fit) {
    ZTABSTATE& t = fw->tab;
    if (!t.tabanova) return;
    double* r = t.tabrow;
    const double df = (double)fit->m * std::max(fit->nfun, 1);
    r[0] = 2.0 * st->objval0;
    r[1] = 2.0 * st->objval;
    r[3] = df;
    r[2] = r[4] = ZMISSING;
    if (std::isfinite(st->objval0)) {
        r[2] = std::max(0.0, 2.0 * (st->objval0 - st->objval));
        if (df != 0) r[4] = zchisqsdf(r[2], (int32_t)df);
    }
    ZOUTOBJ* h = ztreqopen(t.outmgr, t.tabanova, "Pelto.Korva.GlobalTest");
    ztreqrow(t.tabanova);
    ztreqend(t.outmgr, t.tabanova, h);
}

// The Wald test of each effect of the model: b'V^-1 b over its columns in the fit whose
// covariance pivots were taken, with as many degrees of freedom as the sweep of V takes pivots.
void waldeffects(ZSTATE* st, const ZMLFIT* fit, const ZMLEST& e, ZEFFTEST* out) {
    const ZDESREC* d = st->desctx.design;
    for (int32_t k = 0; k < d->nmeff; ++k) {
        out[k] = ZEFFTEST{0.0, ZMISSING, 0.0};
        if (!zinmodel(st->effstat, k)) continue;
        const ZMEFF& m = d->meff[k];
        std::vector<int32_t> p;
        for (int32_t j = 0; j < m.mencol; ++j)
            for (int32_t r = 0; r < e.R; ++r) {
                const int32_t q = zmlpos(e, m.mecol + j, r);
                if (e.pos[q] >= 0 && e.infit[q]) p.push_back(e.pos[q]);
            }
        const int32_t n = (int32_t)p.size();
        if (n == 0) continue;
        std::vector<double> v((size_t)rowstart(n)), work(2 * (size_t)n + 2);
        std::vector<char> piv((size_t)n, '0');
        for (int32_t i = 0; i < n; ++i)
            for (int32_t j = 0; j <= i; ++j) {
                const int32_t a = std::max(p[(size_t)i], p[(size_t)j]), b = std::min(p[(size_t)i], p[(size_t)j]);
                v[(size_t)(rowstart(i) + j)] = fit->cov[rowstart(a) + b];
            }
        int32_t df = 0;
        for (int32_t i = 0; i < n; ++i) {
            const double di = v[(size_t)(rowstart(i) + i)];
            xsweep(v.data(), i, n, piv.data(), work.data(), di > 0 ? di * 1e-9 : 1e-300);
            df += piv[(size_t)i] == '1';
        }
        double chi = 0.0;
        for (int32_t i = 0; i < n; ++i)
            for (int32_t j = 0; j < n; ++j)
                if (piv[(size_t)i] == '1' && piv[(size_t)j] == '1')
                    chi += fit->est[p[(size_t)i]] * v[(size_t)(i >= j ? rowstart(i) + j : rowstart(j) + i)] *
                           fit->est[p[(size_t)j]];
        out[k] = ZEFFTEST{chi, df > 0 ? zchisqsdf(chi, df) : ZMISSING, (double)df};
    }
}

// Type3Analysis: the Wald tests of the effects in the model.
void type3table(ZSTATE* st, ZFITWORK* fw, const ZEFFTEST* et) {
    ZTABSTATE& t = fw->tab;
    if (!t.tabtype3) return;
    const ZDESREC* d = st->desctx.design;
    double* r = t.tabrow;
    const int32_t w = std::min(std::max(st->effnamewidth, 8), 200);
    ZOUTOBJ* h = ztreqopen(t.outmgr, t.tabtype3, "Pelto.Korva.Type3Analysis");
    for (int32_t k = 0; k < d->nmeff; ++k) {
        if (!zinmodel(st->effstat, k)) continue;
        setfield(t.tabtext, w, d->meff[k].mename ? d->meff[k].mename : "");
        t.tabfull = zefffull(d, k);
        r[0] = et[k].stat;
        r[1] = et[k].prob;
        r[2] = et[k].df;
        ztreqrow(t.tabtype3);
    }
    ztreqend(t.outmgr, t.tabtype3, h);
}

// ParameterEstimates: the intercept, then every column of the effects in the model (a column
// left out of the fit shows DF 0 and estimate 0).
void parmtable(ZSTATE* st, ZFITWORK* fw, const ZMLEST& e) {
    ZTABSTATE& t = fw->tab;
    ZTABPE& pe = t.pe;
    if (!pe.tabparms || !pe.parmtext) return;
    const ZDESREC* d = st->desctx.design;
    const int32_t V = t.des ? t.des->classvalw : 0;
    const int64_t textw = (int64_t)pe.parmw + (int64_t)pe.nclassval * V;
    double* r = t.tabrow;
    OUTITEM level = outDouble(OUTK_VALUE, (1.0 - st->alpha) * 100.0);
    ZOUTOBJ* h = ztreqopen(t.outmgr, pe.tabparms, "Pelto.Korva.ParameterEstimates",
                           st->clparm ? xtlit("Confidence", -1) : nullptr, &level);
    // The standardized estimate of an effect of one interval input: the estimate times the
    // input's standard deviation over that of the link's latent law (logit pi/sqrt(3), probit 1,
    // cloglog pi/sqrt(6)); sd < 0: the effect has none.
    const double latent = st->link == 1 ? 1.0 : st->link == 2 ? 1.2825498301618639 : 1.8137993642342178;
    auto row = [&](int32_t q, double sd) {
        for (int i = 0; i < 8; ++i) r[i] = ZMISSING;
        r[4] = zmissval('_');
        r[0] = e.est[q];
        setexpest(t, e.est[q]);
        if (e.infit[q]) {
            r[1] = e.se[q];
            r[2] = e.chi[q];
            r[3] = e.prob[q];
            r[5] = 1;
            r[6] = e.lcl[q];
            r[7] = e.ucl[q];
            if (sd >= 0) r[4] = sd * e.est[q] / latent;
        } else {
            r[5] = e.est[q] == 0 || e.pos[q] < 0 ? 0 : 1;
            // A column out of the fit (a reference level's under CODING=GLM): no exponentiated
            // estimate.
            if (r[5] == 0) t.expest = t.expfull = ZMISSING;
        }
        ztreqrow(pe.tabparms);
    };
    for (int32_t i = 0; !st->noint && i < e.k; ++i) {
        std::memset(pe.parmtext, ' ', (size_t)textw);
        setfield(pe.parmtext, pe.parmw, "Intercept");
        pe.parmfull = nullptr;
        if (e.nominal) {
            zmlresponsecell(st, fw, i);
        } else if (e.k > 1 && pe.nclassval > 0) {
            // An ordinal target: the first class-value field shows the level the cut point closes.
            const char* t = st->targetlev ? st->targetlev[i] : st->target->levtext[i];
            const int32_t w = st->targetlev ? st->targetlevw : st->target->keyw;
            zumovpad(t, t ? (uint32_t)zulentrim(t, w) : 0, pe.parmtext + pe.parmw, V);
        }
        row(i, -1.0);
    }
    for (int32_t k = 0; k < d->nmeff; ++k) {
        if (!zinmodel(st->effstat, k)) continue;
        const ZMEFF& m = d->meff[k];
        for (int32_t j = 0; j < m.mencol; ++j) {
            std::memset(pe.parmtext, ' ', (size_t)textw);
            setfield(pe.parmtext, pe.parmw, m.mename ? m.mename : "");
            pe.parmfull = zefffull(d, k);
            const int32_t* lev = m.mecelltab ? m.mecelltab + (int64_t)j * m.mecellw : nullptr;
            for (int32_t i = 0; lev && i < m.menclass && i < pe.nclassval; ++i)
                zleveltext(st, m.meclassl[i], lev[i], pe.parmtext + pe.parmw + (int64_t)i * V, V, false);
            for (ZNOTEENT* n = static_cast<ZNOTEENT*>(st->emptylev); n; n = n->nextent)
                for (int32_t i = 0; i < m.menclass; ++i)
                    if (m.meclassl[i] == n->nvar) n->inmodel = 1;
            const double sd = m.menclass == 0 && m.mencont == 1 && fw->stdsd ? fw->stdsd[m.mecontl[0]] : -1.0;
            for (int32_t r = 0; r < e.R; ++r) {
                if (e.nominal) zmlresponsecell(st, fw, r);
                row(zmlpos(e, m.mecol + j, r), std::isfinite(sd) ? sd : -1.0);
            }
        }
    }
    ztreqend(t.outmgr, pe.tabparms, h);
}

// Another effect of the model than e has class variable v (class) or continuous variable x.
bool sharedmember(const ZSTATE* st, int32_t e, bool cls, int32_t var) {
    const ZDESREC* d = st->desctx.design;
    for (int32_t k = 0; k < d->nmeff; ++k) {
        if (k == e || !zinmodel(st->effstat, k)) continue;
        const ZMEFF& m = d->meff[k];
        const int32_t n = cls ? m.menclass : m.mencont;
        const int32_t* list = cls ? m.meclassl : m.mecontl;
        for (int32_t i = 0; i < n; ++i)
            if (list[i] == var) return true;
    }
    return false;
}

// OddsRatios (LINK=LOGIT): per main effect of one variable that no other effect of the model
// contains, the odds ratio of each level against the reference level, or of a unit step.
void zmlodds(ZSTATE* st, ZFITWORK* fw, const ZMLEST& e) {
    ZTABSTATE& t = fw->tab;
    ZTABPE& pe = t.pe;
    if (!pe.tabodds || !pe.oddstext) return;
    const ZDESREC* d = st->desctx.design;
    ZOUTOBJ* h = ztreqopen(t.outmgr, pe.tabodds, "Pelto.Korva.OddsRatios");
    const int32_t part = pe.oddsw - pe.oddsnamew;
    std::vector<char> a(256), b(256);
    for (int32_t k = 0; k < d->nmeff; ++k) {
        if (!zinmodel(st->effstat, k)) continue;
        const ZMEFF& m = d->meff[k];
        const bool cls = m.menclass == 1 && m.mencont == 0, cont = m.mencont == 1 && m.menclass == 0;
        if (!cls && !cont) continue;
        const int32_t var = cls ? m.meclassl[0] : m.mecontl[0];
        if (cls && d->classv[var].paramcode != ZPC_EFFECT && d->classv[var].paramcode != ZPC_REF) continue;
        if (sharedmember(st, k, cls, var)) continue;
        std::memset(pe.oddstext, ' ', (size_t)pe.oddsw);
        setfield(pe.oddstext, pe.oddsnamew, m.mename ? m.mename : "");
        int32_t ref = -1;
        std::vector<double> sums((size_t)e.R, 0.0);   // per response function under the effect coding
        if (cls) {
            const ZDESVAR& v = d->classv[var];
            ref = st->coding == 2 ? v.nlev - 1 : v.ref;
            bool refempty = false;
            for (ZNOTEENT* n = static_cast<ZNOTEENT*>(st->emptylev); n; n = n->nextent)
                if (n->nvar == var)
                    for (int32_t i = 0; i < n->nempty; ++i) refempty |= n->emptylv[i] == v.ref;
            if (st->coding != 2 && v.paramcode == ZPC_EFFECT && !refempty)
                for (int32_t j = 0; j < m.mencol; ++j)
                    for (int32_t r = 0; r < e.R; ++r) {
                        const int32_t q = zmlpos(e, m.mecol + j, r);
                        if (e.pos[q] >= 0) sums[(size_t)r] += e.est[q];
                    }
        }
        for (int32_t j = 0; j < m.mencol; ++j) {
            int32_t l = j;
            if (cls) {
                l = m.mecelltab ? m.mecelltab[(int64_t)j * m.mecellw] : j;
                const int32_t la = zleveltext(st, var, l, a.data(), (int32_t)a.size(), false);
                const int32_t lb = zleveltext(st, var, ref, b.data(), (int32_t)b.size(), false);
                std::vector<char> cmp(256 + 2 * 256 + 8, ' ');
                const int n = std::snprintf(cmp.data(), cmp.size(), " %.*s vs %.*s", la, a.data(), lb, b.data());
                // The comparison part is blanked first: a shorter text leaves nothing of the last.
                std::memset(pe.oddstext + pe.oddsnamew, ' ', (size_t)std::max(part, 0));
                std::memcpy(pe.oddstext + pe.oddsnamew, cmp.data(), (size_t)std::min(std::max(n, 0), part));
            }
            if (cls && l == ref) continue;
            // The JSON's Effect cell: the full effect name when NAMELEN= cut it, then the levels.
            std::string full;
            if (const char* f = zefffull(d, k)) {
                full = f;
                full.append(pe.oddstext + pe.oddsnamew, (size_t)part);
            }
            pe.oddsfull = full.empty() ? nullptr : full.c_str();
            for (int32_t r = 0; r < e.R; ++r) {
                const int32_t q = zmlpos(e, m.mecol + j, r);
                const double b0 = e.est[q], sum = sums[(size_t)r];
                if (e.nominal) zmlresponsecell(st, fw, r);
                setexpest(t, ZMISSING);
                if (e.pos[q] >= 0 && std::isfinite(b0)) setexpest(t, sum + b0);
                ztreqrow(pe.tabodds);
            }
            pe.oddsfull = nullptr;
        }
    }
    ztreqend(t.outmgr, pe.tabodds, h);
}

// The OUTEST= rows: PARMS, COV (COVOUT), T, P and the limits (CLPARM).
void outestrows(ZSTATE* st, ZFITWORK* fw, const ZMLEST& e, const ZMLFIT* fit) {
    if (!fw->outestph || !st->outest) return;
    const int32_t np = e.np;
    double* est = st->estbuf;
    auto put = [&](const char* type) {
        setfield(fw->esttype, 8, type);
        if (XVPUT(fw->outestph, nullptr) == 0) xoaddstep(st->outest);
    };
    const ZVARDESC* tv = ztargetdesc(st);
    zumovpad(tv ? tv->name : nullptr, tv ? tv->namelen : 0, fw->estname, 32);
    // The columns of effects out of the model have no estimate (a column the fit dropped from an
    // effect in the model has 0), as the least-squares rows have it.
    std::vector<uint8_t> inmodel((size_t)np, 0);
    const ZDESREC* d = st->desctx.design;
    for (int32_t q = 0; q < e.k && q < np; ++q) inmodel[(size_t)q] = 1;   // the intercepts
    for (int32_t k = 0; k < d->nmeff; ++k) {
        if (!zinmodel(st->effstat, k)) continue;
        for (int32_t j = 0; j < d->meff[k].mencol; ++j)
            for (int32_t r = 0; r < e.R; ++r) inmodel[(size_t)zmlpos(e, d->meff[k].mecol + j, r)] = 1;
    }
    for (int32_t q = 0; q < np; ++q) est[q] = inmodel[(size_t)q] ? e.est[q] : ZMISSING;
    std::memset(&est[np], ' ', sizeof(double));
    put("PARMS");
    auto* fs2 = static_cast<ZFITSTAT*>(st->fitstat2);
    if (fs2) zfill(ZMISSING, &fs2->aic, 55);
    std::memset(fw->estname, ' ', 32);
    if (st->covout) {
        for (int32_t i = 0; i < np; ++i) {
            if (e.pos[i] < 0) continue;
            const ZCTEXT* nm = fw->parname ? &fw->parname[i] : nullptr;
            zumovpad(nm ? nm->text : nullptr, nm ? nm->len : 0, fw->estname, 32);
            for (int32_t j = 0; j < np; ++j) {
                const int32_t a = e.pos[i], b = e.pos[j];
                est[j] = b < 0 ? ZMISSING : fit->cov[a >= b ? rowstart(a) + b : rowstart(b) + a];
            }
            put("COV");
        }
        std::memset(fw->estname, ' ', 32);
    }
    const double* blocks[] = {e.t, e.prob, e.lcl, e.ucl};
    static const char* const types[] = {"T", "P", "LCLPARMS", "UCLPARMS"};
    for (int32_t b = 0; b < (st->clparm ? 4 : 2); ++b) {
        // MINIMAL=2 leaves the T and P rows missing.
        for (int32_t q = 0; q < np; ++q) est[q] = st->minimal == 2 && b < 2 ? ZMISSING : blocks[b][q];
        put(types[b]);
    }
}

}  // namespace

int32_t zmlreflevel(const ZSTATE* st) {
    const ZDESVAR* t = st->target;
    return t && t->ref >= 0 && t->ref < t->nlev ? t->ref : (t ? t->nlev - 1 : 0);
}

int32_t zmlresplevel(const ZSTATE* st, int32_t r) {
    const int32_t ref = zmlreflevel(st);
    return r >= ref ? r + 1 : r;
}

void zmlestimates(ZSTATE* st, const ZMLFIT* fit, ZMLEST* e) {
    const int32_t k = std::max(st->nparm, 1);
    const bool nominal = fit->nfun > 0;
    const int32_t np = nominal ? k * (1 + st->nresp) : k + st->nresp;
    e->np = np;
    e->k = k;
    e->R = nominal ? k : 1;
    e->nominal = nominal;
    e->est = zgroupalloc<double>(st, 7 * (int64_t)np);
    e->se = e->est + np;
    e->chi = e->se + np;
    e->prob = e->chi + np;
    e->t = e->prob + np;
    e->lcl = e->t + np;
    e->ucl = e->lcl + np;
    e->pos = zgroupalloc<int32_t>(st, np);
    e->infit = zgroupalloc<uint8_t>(st, np);
    for (int32_t q = 0; q < np; ++q) {
        e->pos[q] = -1;
        e->est[q] = 0.0;
        e->se[q] = e->chi[q] = e->prob[q] = e->t[q] = e->lcl[q] = e->ucl[q] = ZMISSING;
    }
    if (nominal) {
        // Response function r of the layout is a target level; the fit numbers the levels it
        // saw (fit->resp). A level without observations keeps -1e30 as intercept and 0 slopes;
        // the group's own reference level (when the target's has no observations) keeps 0.
        const int32_t icpt = fit->nicpt > 0 ? 1 : 0, kf = fit->nfun;
        for (int32_t r = 0; r < k; ++r) {
            const int32_t fr = fit->resp[zmlresplevel(st, r)];
            if (fr < 0 && icpt) e->est[zmlpos(*e, -1, r)] = -1e30;
            if (fr < 0 || fr >= kf) continue;
            if (icpt) e->pos[zmlpos(*e, -1, r)] = fr;
            for (int32_t j = 0; j < fit->m; ++j) e->pos[zmlpos(*e, fit->act[j], r)] = (icpt + j) * kf + fr;
        }
    } else if (fit->lvmap) {
        // A fit on the used levels: the cut point of an empty level repeats the one below it (or
        // is fixed at -1e30 or +1e30); it has standard error 0 and no test.
        for (int32_t i = 0; i < k; ++i) {
            const int32_t c = fit->lvmap[i];
            if (c >= 0 && c < fit->nicpt) {
                e->pos[i] = c;
                continue;
            }
            int32_t p;
            e->est[i] = zmlcutpoint(fit, i, &p);
            e->se[i] = 0.0;
        }
        for (int32_t j = 0; j < fit->m; ++j) e->pos[k + fit->act[j]] = fit->nicpt + j;
    } else {
        for (int32_t i = 0; i < fit->nicpt; ++i) e->pos[i] = i;
        for (int32_t j = 0; j < fit->m; ++j) e->pos[k + fit->act[j]] = fit->nicpt + j;
    }
    for (int32_t q = 0; q < np; ++q) {
        const int32_t p = e->pos[q];
        if (p < 0) continue;
        e->est[q] = fit->est[p];
        if (fit->piv[p] != '1') continue;
        e->infit[q] = 1;
        const double v = fit->cov[rowstart(p) + p];
        if (!(v > 0)) continue;
        const double se = std::sqrt(v), b = fit->est[p];
        e->se[q] = se;
        e->chi[q] = (b / se) * (b / se);
        e->prob[q] = zchisqsdf(e->chi[q], 1);
        e->t[q] = b / se;
        e->lcl[q] = b - st->alphaz * se;
        e->ucl[q] = b + st->alphaz * se;
    }
}

int32_t zmlreport(ZSTATE* st) {
    ZFITWORK* fw = zfitwork(st);
    const ZMLFIT* fit = fw->mlfit;
    if (!fit) return 0;
    // A degenerate target was not fitted: its model holds the start values, without tests.
    const bool degenerate = fw->lvstat >= 2;
    ztabsync(st);
    ZMLEST e{};
    zmlestimates(st, fit, &e);
    for (ZNOTEENT* n = static_cast<ZNOTEENT*>(st->emptylev); n; n = n->nextent) n->inmodel = 0;
    auto* et = reinterpret_cast<ZEFFTEST*>(st->efftests);
    // Without a covariance (MINIMAL=2, or a model that was not fitted) the effects have no tests.
    if (et && (fit->nocov || degenerate))
        std::fill(et, et + st->desctx.design->nmeff, ZEFFTEST{ZMISSING, ZMISSING, 0.0});
    else if (et)
        waldeffects(st, fit, e, et);
    // Under CODING=GLM the Type 3 tests come from the effects' hypothesis rows; a selection step
    // keeps the Wald tests of the effects' columns for its removal tests.
    std::vector<ZEFFTEST> type3;
    const ZEFFTEST* shown = et;
    if (et && st->coding == 2 && st->minimal != 2 && !degenerate) {
        const ZDESREC* d = st->desctx.design;
        type3.assign(et, et + d->nmeff);
        zmltype3(st, fit, e, type3.data());
        if (!st->anysel || st->finalsel)
            std::copy(type3.begin(), type3.end(), et);
        else
            shown = type3.data();
    }
    if (!st->noprint) {
        // Without a used observation there is no likelihood to test, nor odds to compare.
        if (fw->lvstat != 4) globaltest(st, fw, fit);
        // A model of interval inputs alone needs no Type 3 table (each effect's test is its
        // parameter's), unless the target is nominal: an effect then has a parameter per response
        // function, and its test is theirs together.
        if (et && (st->nominal || st->modelkind > 1) && st->minimal != 2) type3table(st, fw, shown);
        parmtable(st, fw, e);
        if (st->emptylev) zprtconv(st, 1, static_cast<ZNOTEENT*>(st->emptylev));
        if (st->link == 0 && fw->lvstat != 4) zmlodds(st, fw, e);
        if (st->covb || st->corrb) ztabcovbml(st, fit->cov, e.pos, e.infit, e.np);
    }
    // A selection step's CHOOSE= criterion reads the statistics of the training and validation
    // passes (so do OUTEST= and the decisions); a step that none of them reads makes no pass over
    // the data. The chosen model's passes run with its prediction passes below.
    if (st->anysel && !st->finalsel) {
        const auto* dec = static_cast<const ZDEC*>(st->decision);
        if (st->choose != 0 || st->outest || st->validds || st->testds || (dec && dec->ndec > 0)) zmlstatpasses(st, fit);
        zmlrolepasses(st, fit);
    }
    if (st->anysel) zmlstepsave(st);
    // The estimates row (estimates, separator, signed Wald roots, p-values) of the group's
    // scoring code and OUTTERMS=, read back when the group ends.
    if (st->util2 && (st->codehead || st->outterms) && st->estbuf) {
        double* row = st->estbuf;
        for (int32_t q = 0; q < e.np; ++q) {
            row[q] = e.est[q];
            row[e.np + 1 + q] = e.t[q];
            row[2 * e.np + 1 + q] = e.prob[q];
        }
        row[e.np] = ZMISSING;
        xrsseek(st->util2, ZRS_END);
        xrswrite(st->util2, row, (int64_t)(3 * e.np + 1) * 8);
    }
    // Under a selection only the chosen model is scored.
    if (!st->anysel || st->finalsel) zmlscore(st, fit);
    // The chosen model's row carries the criterion its step was chosen by.
    if (st->finalsel) zstepxcrit(st);
    if (st->fitstat2 && st->outest) outestrows(st, fw, e, fit);
    return 0;
}
