// The output side of the least-squares fit: the Anova and OlsFit tables, the Type3Analysis and
// ParameterEstimates rows, the fit-status notes, CovB/CorrB and the OUTEST= rows.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "design/desrec.h"
#include "fitting/fit.h"
#include "fitting/fitwork.h"
#include "fitting/setup.h"
#include "frame/catalog/qmcatalog.h"
#include "frame/state/zstate.h"
#include "frame/support/messages.h"
#include "frame/support/textutil.h"
#include "results/lsqfit.h"
#include "results/report.h"
#include "results/tabreq.h"
#include "results/tabtemplates.h"
#include "zav/calls.h"

namespace {

constexpr int kSet = 675;

// Symmetric matrices here are packed by rows of the lower triangle, so element (i, j) with j <= i
// sits at rowstart(i) + j. Row 3 starts at 6, after the 1 + 2 + 3 elements of rows 0 to 2.
inline int64_t rowstart(int64_t i) { return i * (i + 1) / 2; }

void numcol(ZOUTOBJ* t, const char* name, ZTEXTOBJ* label, double* cell) {
    // The column is tied to the address of a cell, not to a value. The row calls pass no values,
    // so a table's cells must be set before each ztreqrow.
    ztreqcol(t, ZTC_DOUBLE, xtlit(name, -1), label, 0, cell, nullptr);
}

// Put a text into a blank-padded field.
void setfield(char* field, int32_t w, const char* text) {
    zumovpad(text, (uint32_t)std::strlen(text), field, w);
}

// The standard error, t value and p-value of a swept parameter whose inverse diagonal is dq.
struct Test {
    double se = ZMISSING, t = ZMISSING, p = ZMISSING;
};
// The negated comparison also turns away a NaN diagonal, so the square root below only sees a
// positive dq. With b = 3, mse = 4 and dq = 0.25 the standard error is 1 and t is 3.
Test partest(double b, double dq, const ZLSQSTATS& s, double dfe) {
    Test r;
    // A degenerate fit has no error variance: its tests are missing, not 0.
    if (s.degen || !(dq > 0)) return r;
    r.se = std::sqrt(s.mse * dq);
    r.t = b / r.se;
    // The two-sided p-value of t equals the upper tail of t squared under F with 1 and dfe degrees
    // of freedom.
    r.p = zfupper(r.t * r.t, 1.0, dfe);
    return r;
}

void anovatable(ZSTATE* st, ZFITWORK* fw, const ZLSQSTATS& s) {
    ZTABSTATE& t = fw->tab;
    if (!t.tabanova) return;
    const ZANOVA& an = fw->anova;
    double* r = t.tabrow;
    char* src = t.tabtext;
    // Cells that do not apply to a row get this special missing value, which keeps them apart from
    // statistics that apply but could not be computed (ZMISSING).
    const double blank = zmissval('_');
    ZOUTOBJ* h = ztreqopen(t.outmgr, t.tabanova, "Pelto.Korva.Anova");
    // Model.
    setfield(src, 20, "Model");
    // The model line is the total less the error. With totdf 19, dfe 16, tss 100 and sse 40 it has
    // 3 degrees of freedom, a sum of squares of 60 and a mean square of 20; an mse of 2.5 then
    // gives F = 8.
    r[0] = an.totdf - an.dfe;
    r[1] = an.tss - an.sse;
    r[2] = r[3] = r[4] = ZMISSING;
    // A model without degrees of freedom would divide by zero, so its mean square, F and p-value
    // stay missing.
    if (an.totdf != an.dfe) {
        r[2] = r[1] / r[0];
        // A degenerate fit still shows the model mean square, but has no error variance to test it
        // against.
        if (!s.degen && std::isfinite(r[2])) {
            r[3] = r[2] / s.mse;
            r[4] = zfupper(r[3], r[0], an.dfe);
        }
    }
    ztreqrow(t.tabanova);
    // Error.
    setfield(src, 20, "Error");
    r[0] = an.dfe;
    r[1] = an.sse;
    r[2] = s.degen ? ZMISSING : s.mse;
    r[3] = r[4] = blank;
    ztreqrow(t.tabanova);
    // Total.
    setfield(src, 20, st->noint ? "Uncorrected Total" : "Corrected Total");
    r[0] = an.totdf;
    r[1] = an.tss;
    // The F and p cells are still blank from the Error row; only the mean square has to be blanked
    // here.
    r[2] = blank;
    ztreqrow(t.tabanova);
    ztreqend(t.outmgr, t.tabanova, h);
}

void olsfittable(ZFITWORK* fw, const ZLSQSTATS& s) {
    ZTABSTATE& t = fw->tab;
    if (!fw->tabolsfit) return;
    double* r = t.tabrow;
    char* c = t.tabtext;
    ZOUTOBJ* h = ztreqopen(t.outmgr, fw->tabolsfit, "Pelto.Korva.OlsFit");
    // Each printed row carries two statistics side by side. The labels take 8 characters each, at
    // offsets 0 and 8 of tabtext, where zlsqtabnew bound the two criterion columns.
    const struct {
        const char* a;
        double va;
        const char* b;
        double vb;
    } rows[] = {{"R-Square", s.rsq, "Adj R-Sq", s.adjrsq}, {"AIC", s.aic, "BIC", s.bic}, {"SBC", s.sbc, "C(p)", s.cp}};
    for (const auto& row : rows) {
        setfield(c, 8, row.a);
        setfield(c + 8, 8, row.b);
        r[0] = row.va;
        r[1] = row.vb;
        ztreqrow(fw->tabolsfit);
    }
    ztreqend(t.outmgr, fw->tabolsfit, h);
}

void type3table(ZSTATE* st, ZFITWORK* fw, const ZLSQSTATS& s) {
    ZTABSTATE& t = fw->tab;
    if (!t.tabtype3) return;
    const ZDESREC* d = st->desctx.design;
    const auto* et = reinterpret_cast<const ZEFFTEST*>(st->efftests);
    double* r = t.tabrow;
    const int32_t w = std::min(std::max(st->effnamewidth, 8), 200);
    ZOUTOBJ* h = ztreqopen(t.outmgr, t.tabtype3, "Pelto.Korva.Type3Analysis");
    for (int32_t e = 0; e < d->nmeff; ++e) {
        if (!zinmodel(st->effstat, e)) continue;
        setfield(t.tabtext, w, d->meff[e].mename ? d->meff[e].mename : "");
        t.tabfull = zefffull(d, e);
        const ZEFFTEST& x = et[e];
        r[2] = x.df;
        // In a regular fit the stored statistic is an F, and F * mse * df recovers the effect's
        // sum of squares: 8 * 2.5 * 3 = 60. In a degenerate fit the stored statistic goes unscaled
        // into that same cell, and F and p are missing.
        if (!s.degen) {
            r[0] = x.stat;
            r[1] = x.prob;
            r[4] = x.df != 0 && std::isfinite(x.stat) ? s.mse * x.stat * x.df : ZMISSING;
        } else {
            r[0] = r[1] = ZMISSING;
            r[4] = x.stat;
        }
        ztreqrow(t.tabtype3);
    }
    ztreqend(t.outmgr, t.tabtype3, h);
}

void parmtable(ZSTATE* st, ZFITWORK* fw, const ZLSQSTATS& s, bool coded) {
    ZTABSTATE& t = fw->tab;
    ZTABPE& pe = t.pe;
    if (!pe.tabparms || !pe.parmtext) return;
    const ZDESREC* d = st->desctx.design;
    const int32_t c = d->ncols;
    // Parameter 0 is the intercept and design column k is parameter k + 1. The target occupies row
    // np of the packed matrix, below all parameter rows, and after the sweep that row holds the
    // estimates. With two design columns np is 3 and the row starts at element 6.
    const int32_t np = c + 1;
    const double* a = st->cpmat;
    const double* target = a + rowstart(np);
    const char* piv = st->swpstat;
    const double* est = st->estbuf;
    const double dfe = fw->anova.dfe;
    double* r = t.tabrow;
    auto* et = reinterpret_cast<ZEFFTEST*>(st->efftests);
    const int32_t V = t.des ? t.des->classvalw : 0;
    const int64_t textw = (int64_t)pe.parmw + (int64_t)pe.nclassval * V;
    OUTITEM level = outDouble(OUTK_VALUE, (1.0 - st->alpha) * 100.0);
    ZOUTOBJ* h = ztreqopen(t.outmgr, pe.tabparms, "Pelto.Korva.ParameterEstimates",
                           st->clparm ? xtlit("Confidence", -1) : nullptr, &level);
    // All rows share these cells and this text buffer, so both are cleared first; otherwise an
    // unswept parameter would show the previous row's statistics or level names.
    auto start = [&]() {
        for (int i = 0; i < 8; ++i) r[i] = ZMISSING;
        std::memset(pe.parmtext, ' ', (size_t)textw);
    };
    // After the np estimates and one extra slot, estbuf holds blocks of np values: t, p, lower
    // limits, upper limits. With np = 3 the lower limits start at 10 and the upper ones at 13.
    auto limits = [&](int32_t q) {
        if (!st->clparm) return;
        r[6] = est[3 * np + 1 + q];
        r[7] = est[4 * np + 1 + q];
    };
    if (!st->noint) {
        start();
        setfield(pe.parmtext, pe.parmw, "Intercept");
        pe.parmfull = nullptr;
        const bool swept = piv[0] == '1';
        // A parameter that was not swept is reported with 0 degrees of freedom and an estimate of
        // 0, and its tests stay missing.
        r[0] = swept ? 1 : 0;
        r[1] = swept ? target[0] : 0.0;
        if (swept) {
            Test x = partest(target[0], a[0], s, dfe);
            r[2] = x.se;
            r[4] = x.t;
            r[5] = x.p;
            limits(0);
        }
        ztreqrow(pe.tabparms);
    }
    for (int32_t e = 0; e < d->nmeff; ++e) {
        if (!zinmodel(st->effstat, e)) continue;
        const ZMEFF& m = d->meff[e];
        for (int32_t j = 0; j < m.mencol; ++j) {
            const int32_t q = 1 + m.mecol + j;
            start();
            setfield(pe.parmtext, pe.parmw, m.mename ? m.mename : "");
            pe.parmfull = zefffull(d, e);
            // The cell table has one row of mecellw level indexes per design column of the effect.
            // An effect without a table gets no level texts.
            const int32_t* lev = m.mecelltab ? m.mecelltab + (int64_t)j * m.mecellw : nullptr;
            for (int32_t i = 0; lev && i < m.menclass && i < pe.nclassval; ++i)
                zleveltext(st, m.meclassl[i], lev[i], pe.parmtext + pe.parmw + (int64_t)i * V, V, coded);
            Test x;
            const bool swept = piv[q] == '1';
            if (!swept) {
                r[0] = 0;
                r[1] = 0.0;
            } else {
                r[0] = 1;
                r[1] = target[q];
                x = partest(target[q], a[rowstart(q) + q], s, dfe);
                r[2] = x.se;
                r[4] = x.t;
                r[5] = x.p;
                limits(q);
            }
            // Flag the empty-level notes whose class variable takes part in an effect of the
            // model. zlsqprint hands the list on after this table, so the flags must be set by
            // then.
            for (ZNOTEENT* n = static_cast<ZNOTEENT*>(st->emptylev); n; n = n->nextent)
                for (int32_t i = 0; i < m.menclass; ++i)
                    if (m.meclassl[i] == n->nvar) n->inmodel = 1;
            ztreqrow(pe.tabparms);
            // An effect with a single column has the same test as its parameter, so its entry is
            // replaced by t squared with the parameter's p-value and degrees of freedom. An
            // unswept one gets a statistic of 0 with 0 degrees of freedom.
            if (m.mencol == 1 && et) {
                if (!swept)
                    et[e] = ZEFFTEST{0.0, r[5], r[0]};
                else if (s.degen)
                    et[e] = ZEFFTEST{ZMISSING, r[5], r[0]};
                else
                    et[e] = ZEFFTEST{x.t * x.t, r[5], r[0]};
            }
        }
    }
    ztreqend(t.outmgr, pe.tabparms, h);
}

// An OUTEST= row from the bound cells.
void putrow(ZSTATE* st, ZFITWORK* fw, const char* type) {
    // The remaining values come from the bound cells, so the caller fills estname and the front of
    // estbuf before calling.
    setfield(fw->esttype, 8, type);
    if (XVPUT(fw->outestph, nullptr) == 0) xoaddstep(st->outest);
}

}  // namespace

// The field is blanked before the indexes are checked, so a bad variable or level leaves blanks
// and returns 0. Otherwise the return value is the length of the text put in, at most w.
int32_t zleveltext(ZSTATE* st, int32_t i, int32_t l, char* field, int32_t w, bool coded) {
    const ZDESREC* d = st->desctx.design;
    if (w <= 0) return 0;
    std::memset(field, ' ', (size_t)w);
    if (i < 0 || i >= d->nclass) return 0;
    const ZDESVAR& v = d->classv[i];
    if (l < 0 || l >= v.nlev) return 0;
    const char* text = nullptr;
    int32_t len = 0;
    auto* cat = static_cast<ZQMARENA*>(st->catalog);
    // Under the coded names, a variable with neither effect nor reference parameterization takes
    // its text from the design record, as does every variable when there is no catalog.
    const bool own = !cat || (coded && v.paramcode != ZPC_EFFECT && v.paramcode != ZPC_REF);
    // The catalog keeps its own numbering: clscat maps the variable and clslevcat the level, and
    // the texts lie end to end at a fixed width w3.
    if (!own && st->clscat && st->clslevcat && st->clslevcat[i] && st->clscat[i] >= 0) {
        const ZQMCLSENT& ent = cat->clstab[st->clscat[i]];
        const int32_t w3 = ent.rec.w3;
        text = ent.lev3 + (int64_t)st->clslevcat[i][l] * w3;
        len = w3;
    } else if (v.levtext && v.levtext[l]) {
        text = v.levtext[l];
        len = std::max(v.keyw, 0);
    }
    if (!text) return 0;
    // Skip leading blanks so the text is left-justified; "   10" starts at offset 3.
    int32_t b = 0;
    while (b < len && text[b] == ' ') ++b;
    int32_t n = (int32_t)zulentrim(text + b, len - b);
    zumovpad(text + b, (uint32_t)n, field, w);
    return std::min(n, w);
}

void zlsqtabnew(ZSTATE* st) {
    ztabsync(st);
    ZFITWORK* fw = zfitwork(st);
    ZTABSTATE& t = fw->tab;
    double* r = t.tabrow;
    ZOUTOBJ* a = ztreqnew(t.outmgr, "Anova", xtmsg(kSet, 73));
    // The widths 17 and 15 are the lengths of "Uncorrected Total" and "Corrected Total", the
    // longest label in each case.
    ztreqcol(a, ZTC_CHARS, xtlit("Source", -1), xtmsg(kSet, 67), st->noint ? 17 : 15, t.tabtext, nullptr);
    numcol(a, "DF", xtmsg(kSet, 68), &r[0]);
    numcol(a, "SS", nullptr, &r[1]);
    numcol(a, "MS", nullptr, &r[2]);
    numcol(a, "FValue", nullptr, &r[3]);
    numcol(a, "ProbF", nullptr, &r[4]);
    ztreqcolsend(a);
    t.tabanova = a;
    ZOUTOBJ* o = ztreqnew(t.outmgr, "OlsFit", xtmsg(kSet, 394));
    // This table is bound to the same cells and text buffer as Anova, so the rows of one must be
    // finished before the other starts.
    ztreqcol(o, ZTC_CHARS, xtlit("Criterion", -1), nullptr, 8, t.tabtext, nullptr);
    numcol(o, "Value", nullptr, &r[0]);
    ztreqcol(o, ZTC_CHARS, xtlit("Criterion2", -1), nullptr, 8, t.tabtext + 8, nullptr);
    numcol(o, "Value2", nullptr, &r[1]);
    ztreqcolsend(o);
    fw->tabolsfit = o;
}

void zlsqprint(ZSTATE* st, const ZLSQSTATS& s) {
    ztabsync(st);
    ZFITWORK* fw = zfitwork(st);
    const ZDESREC* d = st->desctx.design;
    const int64_t tr = rowstart(d->ncols + 1);
    anovatable(st, fw, s);
    olsfittable(fw, s);
    // Effect tests: under effect coding with the alternative level names installed.
    bool swapped = false;
    auto* alt = static_cast<ZCODEDNAME*>(st->codednames);
    if (st->coding != 2) {
        // The swapped names stay in place through the parameter table, which is told so by its
        // coded argument, and are put back at the end.
        if (alt) {
            znameswap(d->nclass, d->classv, alt);
            swapped = true;
        }
        zolsftest(st, st->cpmat, s.degen, s.mse, tr);
    } else {
        ztype3(st, st->cpmat + tr, st->cpmat);
    }
    // This must come before parmtable, which overwrites the test entries of single-column effects.
    if (st->modelkind > 1) type3table(st, fw, s);
    parmtable(st, fw, s, swapped);
    if (st->emptylev) zprtconv(st, 1, static_cast<ZNOTEENT*>(st->emptylev));
    if (swapped) znamerest(d->nclass, d->classv, alt);
    if (st->covb || st->corrb) ztabcovb(st, s.degen ? ZMISSING : s.mse, st->cpmat);
}

void zlsqoutest(ZSTATE* st, const ZLSQSTATS& s) {
    ZFITWORK* fw = zfitwork(st);
    if (!fw->outestph || !st->outest) return;
    const ZDESREC* d = st->desctx.design;
    const int32_t np = d->ncols + 1;
    double* est = st->estbuf;
    auto* fs2 = static_cast<ZFITSTAT*>(st->fitstat2);
    // PARMS: the estimates, the fit statistics; the mean-square slot is not a column.
    const ZVARDESC* tv = ztargetdesc(st);
    zumovpad(tv ? tv->name : nullptr, tv ? tv->namelen : 0, fw->estname, 32);
    std::memset(&est[np], ' ', sizeof(double));
    putrow(st, fw, "PARMS");
    // The fit statistics belong to the PARMS row alone; clearing them keeps them out of the COV,
    // T, P and limit rows.
    if (fs2) zfill(ZMISSING, &fs2->aic, 55);
    std::memset(fw->estname, ' ', 32);
    // COV: one row per estimated parameter of the model, MSE times the unscaled inverse.
    if (st->covout) {
        // Effects outside the model get neither a COV row nor values in the other rows' cells.
        std::vector<uint8_t> inmodel((size_t)np, 0);
        inmodel[0] = !st->noint;
        for (int32_t e = 0; e < d->nmeff; ++e)
            if (zinmodel(st->effstat, e))
                for (int32_t j = 0; j < d->meff[e].mencol; ++j) inmodel[(size_t)(1 + d->meff[e].mecol + j)] = 1;
        const double* a = st->cpmat;
        const char* piv = st->swpstat;
        const double mse = s.degen ? ZMISSING : s.mse;
        for (int32_t i = 0; i < np; ++i) {
            if (!inmodel[(size_t)i]) continue;
            const ZCTEXT* nm = fw->parname ? &fw->parname[i] : nullptr;
            zumovpad(nm ? nm->text : nullptr, nm ? nm->len : 0, fw->estname, 32);
            // This overwrites the estimates at the front of estbuf, which is why the PARMS row has
            // to be written first. The blocks from np + 1 on are untouched and still serve the
            // rows below.
            zfill(ZMISSING, est, np);
            // A parameter that was not swept has no covariance (its row and column stay missing).
            if (std::isfinite(mse) && piv[i] == '1')
                for (int32_t j = 0; j < np; ++j)
                    if (inmodel[(size_t)j] && piv[j] == '1') est[j] = mse * a[i >= j ? rowstart(i) + j : rowstart(j) + i];
            putrow(st, fw, "COV");
        }
        // The loop leaves the last parameter's name behind, and the remaining rows carry none.
        std::memset(fw->estname, ' ', 32);
    }
    const int32_t blocks = st->clparm ? 4 : 2;
    static const char* const types[] = {"T", "P", "LCLPARMS", "UCLPARMS"};
    for (int32_t b = 0; b < blocks; ++b) {
        // The rows are written from the first np cells, so each block is moved there in turn. With
        // np = 3, T comes from elements 4 to 6 and P from 7 to 9.
        std::memmove(est, est + (int64_t)(b + 1) * np + 1, sizeof(double) * (size_t)np);
        putrow(st, fw, types[b]);
    }
}
