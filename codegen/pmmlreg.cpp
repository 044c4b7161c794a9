// The PMML RegressionModel of the final model: mining schema, output fields, target, the derived
// fields of the class inputs (formatting, then one MapValues per dummy) and the regression
// tables (one for a least-squares model; one per level of a categorical target).
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "codegen/codempty.h"
#include "codegen/codreg.h"
#include "codegen/pmmldoc.h"
#include "codegen/pmmlparts.h"
#include "codegen/pmmlreg.h"
#include "codegen/zcod.h"
#include "design/desrec.h"
#include "design/readers.h"
#include "fitting/fitwork.h"
#include "frame/catalog/descat.h"
#include "frame/catalog/qmcatalog.h"
#include "frame/state/zstate.h"
#include "results/mlreport.h"
#include "zav/calls.h"

namespace {

int len(const std::string& s) { return (int)s.size(); }

// The model's kind from the fit: the normalisation by target and link, the optypes of the target,
// the intercept of the last level's table. 4 (with its warning) for a target with fewer than two
// levels with observations, which was not fitted and whose document would hold no table; 9999
// when the estimates do not give one response function per level but the last; 2000 (with its
// message) for a link without a PMML form.
int modelKind(const ZSTATE* st, PMMLKIND* k) {
    if (st->linear) return 0;
    k->categorical = true;
    const int32_t L = st->target ? st->target->nlev : 0;
    k->r = std::max(st->nparm, 1);
    k->rr = st->nominal ? k->r : 1;
    const auto* fw = static_cast<const ZFITWORK*>(st->fitwork);
    if (L < 2 || (fw && fw->lvstat >= 2)) {
        xlogf("%2zThe target has fewer than two levels with observations; the PMML document is not written.");
        return 4;
    }
    if (L != k->r + 1 || !st->estbuf) {
        // One table per level: a level without its response function would be read past the
        // estimates.
        xlogf("%1zThe response functions of the model do not match the %i levels of the target; the PMML document "
              "is not written.", L);
        return 9999;
    }
    if (!st->nominal && (st->link < 0 || st->link > 2)) {
        xlogf("%1zPMML has no form of this link function; the PMML document is not written.");
        return ZCOD_CONFLICT;
    }
    const bool oneLogit = !st->nominal && st->link == 0 && k->r == 1;
    k->norm = st->nominal || oneLogit ? 337 : st->link == 1 ? 338 : st->link == 2 ? 339 : 336;
    k->schemaOptype = !st->nominal && k->r > 1 ? 7 : 6;
    k->targetOptype = st->nominal || oneLogit ? 6 : 7;
    // The last level closes the cumulative models: every link gives it a cumulative share of 1.
    k->lastIntercept = st->nominal || oneLogit ? 0.0 : 120.0;
    for (int32_t l = 0; l < L; ++l) {
        const char* t = st->target->levtext ? st->target->levtext[l] : nullptr;
        k->levels.emplace_back(t ? zcodtrim(t, st->target->keyw) : std::string_view());
    }
    return 0;
}

// The predictors of response function j of the model in one RegressionTable: the numeric
// predictors first, then the predictor terms, as a table lists them. slopes point past the
// intercepts; a nominal target's function j has its own slopes (design column col's at
// slopes[col * rr + j]), the other models share one set (slopes[col]).
void predictors(ZSTATE* st, PW_WRITER* w, const double* slopes, int32_t rr, int32_t j) {
    const ZDESREC* d = st->desctx.design;
    const int32_t q = rr > 1 ? j : 0;
    auto coef = [&](int64_t col) {
        const double b = slopes[col * rr + q];
        return std::isfinite(b) ? b : 0.0;
    };
    for (int pass = 0; pass < 2; ++pass)
    for (int32_t e = 0; e < d->nmeff; ++e) {
        const ZMEFF& m = d->meff[e];
        if (!zcodinmodel(st->effstat, e) || (m.mencont == 0 && m.menclass == 0)) continue;
        auto conts = [&] {
            for (int32_t v = 0; v < m.mencont; ++v) {
                const std::string_view nm = zcodcontname(d, m.mecontl[v]);
                PW_addFieldRefElem(w, nm.data(), (int)nm.size());
            }
        };
        if (m.menclass == 0) {
            if (m.mencont == 1) {
                const std::string_view nm = zcodcontname(d, m.mecontl[0]);
                if (pass == 0) PW_addNumericPredictorElem(w, nm.data(), (int)nm.size(), 0, coef(m.mecol));
            } else if (pass == 1) {
                PW_openPredictorTermElem(w, coef(m.mecol));
                conts();
                PW_closePredictorTermElem(w);
            }
            continue;
        }
        zcodeffcols(d, e, [&](int64_t col, const std::vector<ZCODFACTOR>& f, const std::vector<int32_t>& idx) {
            if (m.mencont == 0 && f.size() == 1) {
                const std::string nm = zcoddumname(f[0].var, idx[0], f[0].nested);
                if (pass == 0) PW_addNumericPredictorElem(w, nm.data(), len(nm), 0, coef(col));
                return;
            }
            if (pass == 0) return;
            PW_openPredictorTermElem(w, coef(col));
            conts();
            for (size_t v = 0; v < f.size(); ++v) {
                const std::string nm = zcoddumname(f[v].var, idx[v], f[v].nested);
                PW_addFieldRefElem(w, nm.data(), len(nm));
            }
            PW_closePredictorTermElem(w);
        });
    }
}

}  // namespace

int zcodpmml(ZSTATE* st, ZCOD* c, std::string* doc) {
    doc->clear();
    ZDESREC* d = st->desctx.design;
    PMMLKIND k;
    if (const int refused = modelKind(st, &k); refused != 0) return refused;
    zdesbind(&st->desctx, &st->trainsrc, 0);
    const ZCODUSE u = zcoduse(d, st->effstat);
    PW_WRITER* w = zpmmlnew(56, pw_vocab);
    if (!w) return 1016;
    const ZVARDESC* tv = st->targetvar ? st->targetvar : st->target ? st->target->vdesc : nullptr;
    const std::string tname = tv && tv->name ? std::string(tv->name, tv->namelen) : std::string();

    // The data dictionary: the inputs the model uses, then the target (a categorical target with
    // its levels, in the order of the tables).
    for (int32_t i = 0; i < d->ncontv; ++i)
        if (u.cont[(size_t)i]) w->fields.push_back({std::string(zcodcontname(d, i)), 8, 12, {}});
    for (int32_t i = 0; i < d->nclass; ++i) {
        if (!u.crossed[(size_t)i] && !u.nested[(size_t)i]) continue;
        const ZQMCLSENT* cls = zdesclsent(st, i);
        const bool numeric = cls && cls->rec.type == 1;
        w->fields.push_back({std::string(zcodclassname(d, i)), 6, numeric ? 12 : 9, {}});
    }
    if (k.categorical) w->fields.push_back({tname, k.schemaOptype, 9, k.levels});
    else w->fields.push_back({tname, 8, 12, {}});

    PW_openRegressionModelElem(w, nullptr, 0, k.categorical ? 3 : 4, nullptr, 0, 0, tname.data(), len(tname), k.norm);
    PW_openMiningSchemaElem(w);
    for (size_t f = 0; f + 1 < w->fields.size(); ++f) {
        const PW_FIELD& fd = w->fields[f];
        PW_openMiningFieldElem(w, fd.name.data(), len(fd.name), 20, fd.optype, 0, 0, 0, nullptr, 0, 0);
        PW_closeMiningFieldElem(w);
    }
    PW_openMiningFieldElem(w, tname.data(), len(tname), 21, k.schemaOptype, 0, 0, 0, nullptr, 0, 0);
    PW_closeMiningFieldElem(w);
    PW_closeMiningSchemaElem(w);

    zpmmloutput(st, c, w, k, tname);
    zpmmltargets(st, w, k, tname);

    int rc = 0;
    if (u.K & 2) {
        // The class inputs' derived fields come from the input coding, into this document.
        c->pmmlhandl = w;
        PW_openLocalTransformationsElem(w);
        // An input the document cannot hold (a format without a PMML form: 2000) leaves the
        // document unwritten; warnings of the coding do not.
        auto coded = [&](int status) {
            if (status > ZCOD_WARNED) rc = std::max(rc, status);
        };
        for (int32_t i = 0; i < d->nclass; ++i)
            if (u.crossed[(size_t)i]) coded(zcoddum(st, c, i, false));
        for (int32_t i = 0; i < d->nclass; ++i)
            if (u.nested[(size_t)i]) coded(zcoddum(st, c, i, true));
        PW_closeLocalTransformationsElem(w);
        c->pmmlhandl = nullptr;
        if (rc != 0) xlogf("%1zThe PMML document is not written.");
    }

    // One table per response function; a categorical target adds its last level's table.
    const double* est = st->estbuf;
    // A nominal target's response function j is the level zmlresplevel gives; its reference
    // level has the last table.
    auto levelOf = [&](int32_t j) { return !st->nominal ? j : j < k.r ? zmlresplevel(st, j) : zmlreflevel(st); };
    for (int32_t j = 0; j < k.r; ++j) {
        const double b0 = st->noint || !std::isfinite(est[j]) ? 0.0 : est[j];
        const std::string* cat = k.categorical ? &k.levels[(size_t)levelOf(j)] : nullptr;
        PW_openRegressionTableElem(w, b0, cat ? cat->data() : nullptr, cat ? len(*cat) : 0);
        predictors(st, w, est + k.r, k.rr, j);
        PW_closeRegressionTableElem(w);
    }
    if (k.categorical) {
        const std::string& last = k.levels[(size_t)levelOf(k.r)];
        PW_openRegressionTableElem(w, k.lastIntercept, last.data(), len(last));
        PW_closeRegressionTableElem(w);
    }
    PW_closeRegressionModelElem(w);
    if (rc == 0 && w->failed != 0) {
        // An element left out would make a document that scores otherwise than the model.
        xlogf("%1zAn element of the PMML document could not be built (result %i); the PMML document is not written.",
              w->failed);
        rc = 1012;
    }
    if (rc == 0 && zpmmlwrite(w, doc) != 0) rc = 1012;
    zpmmlfree(w);
    return rc;
}
