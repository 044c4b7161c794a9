// The PMML RegressionModel of the least-squares model: mining schema, output fields, target,
// the derived fields of the class inputs (formatting, then one MapValues per dummy) and the
// regression table.
#include <cmath>
#include <string>
#include <vector>

#include "codegen/codempty.h"
#include "codegen/codreg.h"
#include "codegen/pmmldoc.h"
#include "codegen/pmmlreg.h"
#include "codegen/zcod.h"
#include "design/desrec.h"
#include "design/readers.h"
#include "frame/catalog/qmcatalog.h"
#include "frame/state/zstate.h"
#include "zav/calls.h"

namespace {

int len(const std::string& s) { return (int)s.size(); }
int len(std::string_view s) { return (int)s.size(); }

// The Apply of the format function of a class input inside the current DerivedField: 0, or 1
// (with its PMML error) when the format has no PMML form.
int formatApply(PW_WRITER* w, const ZQMCLSENT* cls) {
    const QM_CLASSREC& r = cls->rec;
    const std::string_view F = zcodtrim(r.fmtname, 32);
    const std::string_view X = zcodtrim(r.name, 32);
    std::string up(F);
    for (char& ch : up) ch = (char)std::toupper((unsigned char)ch);
    const int L = r.w3, d = r.fmtd, wn = r.w2;
    zpmmlmsg(w, 0, "Zav Format: %.*s%i.%i", len(F), F.data(), L, d);
    std::string fn;
    bool norm = wn != 0;
    if (r.type == 1 && (up.empty() || up == "BEST")) {
        fn = "ZAV-FORMAT-BESTw";
        norm = wn != 0 && L > 1;
    } else if (r.type != 1 && (up.empty() || up == "$" || up == "$CHAR")) {
        fn = "ZAV-FORMAT-$CHARw";
    } else {
        zpmmlmsg(w, 1, "The format \"%.*s\" for the variable %.*s is not supported in PMML.", len(F), F.data(), len(X),
                 X.data());
        xlogf("%1zThe format %*s of the variable %*s has no PMML form; the PMML document is not written.", len(F),
              F.data(), len(X), X.data());
        return 1;
    }
    if (norm) {
        PW_openApplyElem(w, "ZAV-KX-String-Normalize", 23);
        PW_addConstantNumElem(w, wn);
    }
    PW_openApplyElem(w, fn.data(), len(fn));
    if (L > 0) PW_addConstantNumElem(w, L);
    PW_addFieldRefElem(w, X.data(), len(X));
    PW_closeApplyElem(w);
    if (norm) PW_closeApplyElem(w);
    return 0;
}

// The derived fields of class variable i: its formatted, normalised value "name+" and one field
// per dummy mapping that value to the dummy's code. 0, or 1 when the format has no PMML form.
int classFields(ZSTATE* st, PW_WRITER* w, int32_t i, bool nested) {
    ZCODDUMS dums;
    const ZQMCLSENT* cls = zcoddumcodes(st, i, nested, &dums);
    if (!cls) return 0;
    const std::string X(zcodtrim(cls->rec.name, 32));
    const std::string fmtField = X + "+";
    int rc = 0;
    if (!nested || !zcoduse(st->desctx.design, st->effstat).crossed[(size_t)i]) {
        PW_openDerivedFieldElem(w, fmtField.data(), len(fmtField), nullptr, 0, 6, 9);
        rc = formatApply(w, cls);
        if (int c = PW_closeDerivedFieldElem(w); c != 0)
            zpmmlmsg(w, 1, "PW_closeDerivedFieldElem returned %i for formatting variable %s", c, X.c_str());
    }
    const int32_t n = cls->rec.nlevels, w2 = cls->rec.w2;
    for (int32_t j = 0; j < dums.k; ++j) {
        const std::string& name = dums.names[(size_t)j];
        PW_openDerivedFieldElem(w, name.data(), len(name), nullptr, 0, 8, 12);
        PW_openMapValuesElem(w, "To", 2, nullptr, 0, nullptr, 0);
        PW_addFieldColumnPairElem(w, fmtField.data(), len(fmtField), "From", 4);
        PW_openInlineTableElem(w);
        for (int32_t s = 0; s < n; ++s) {
            if (dums.empty[(size_t)s] || s == cls->rec.exclevel) continue;
            const std::string_view text = zcodtrim(cls->lev2 + (int64_t)s * w2, w2);
            PW_openRowElem(w);
            PW_addFromElem(w, text.data(), len(text));
            PW_addToElem(w, dums.value[(size_t)s * (size_t)dums.k + (size_t)j]);
            PW_closeRowElem(w);
        }
        PW_closeInlineTableElem(w);
        PW_closeMapValuesElem(w);
        if (int c = PW_closeDerivedFieldElem(w); c != 0)
            zpmmlmsg(w, 1, "PW_closeDerivedFieldElem returned %i for mapping variable %s", c, X.c_str());
    }
    return rc;
}

}  // namespace

int zcodpmml(ZSTATE* st, ZCOD* c, std::string* doc) {
    doc->clear();
    ZDESREC* d = st->desctx.design;
    if (!st->linear) {
        xlogf("%1zPMML is written for least-squares models only; the PMML document is not written.");
        return ZCOD_CONFLICT;
    }
    zdesbind(&st->desctx, &st->trainsrc, 0);
    const ZCODUSE u = zcoduse(d, st->effstat);
    PW_WRITER* w = zpmmlnew(56, pw_vocab);
    if (!w) return 1016;
    const ZVARDESC* tv = st->targetvar ? st->targetvar : st->target ? st->target->vdesc : nullptr;
    const std::string tname = tv && tv->name ? std::string(tv->name, tv->namelen) : std::string();
    auto* arena = static_cast<const ZQMARENA*>(st->catalog);

    // The data dictionary: the inputs the model uses, then the target.
    for (int32_t i = 0; i < d->ncontv; ++i)
        if (u.cont[(size_t)i]) w->fields.push_back({std::string(zcodcontname(d, i)), 8, 12});
    for (int32_t i = 0; i < d->nclass; ++i) {
        if (!u.crossed[(size_t)i] && !u.nested[(size_t)i]) continue;
        const bool numeric = arena && st->clscat && st->clscat[i] >= 0 && arena->clstab[st->clscat[i]].rec.type == 1;
        w->fields.push_back({std::string(zcodclassname(d, i)), 6, numeric ? 12 : 9});
    }
    w->fields.push_back({tname, 8, 12});

    PW_openRegressionModelElem(w, nullptr, 0, 4, nullptr, 0, 0, tname.data(), len(tname), 334);
    PW_openMiningSchemaElem(w);
    for (size_t f = 0; f + 1 < w->fields.size(); ++f) {
        const PW_FIELD& fd = w->fields[f];
        PW_openMiningFieldElem(w, fd.name.data(), len(fd.name), 20, fd.optype, 0, 0, 0, nullptr, 0, 0);
        PW_closeMiningFieldElem(w);
    }
    PW_openMiningFieldElem(w, tname.data(), len(tname), 21, 8, 0, 0, 0, nullptr, 0, 0);
    PW_closeMiningFieldElem(w);
    PW_closeMiningSchemaElem(w);

    PW_openOutputElem(w);
    std::string pname, plabel, rname, rlabel;
    zcodoutname(st, 9, 0, &pname, &plabel);
    zcodoutname(st, 7, 0, &rname, &rlabel);
    PW_openOutputFieldElem(w, pname.data(), len(pname), plabel.data(), len(plabel), 8, 12, tname.data(), len(tname), 49,
                           nullptr, 0);
    PW_closeOutputFieldElem(w);
    if (c->residual) {
        PW_openOutputFieldElem(w, rname.data(), len(rname), rlabel.data(), len(rlabel), 8, 12, tname.data(), len(tname),
                               54, nullptr, 0);
        PW_closeOutputFieldElem(w);
    }
    PW_closeOutputElem(w);

    // A missing or unrecognised input leaves the model without a result: the training mean.
    PW_openTargetsElem(w);
    PW_openTargetElem(w, tname.data(), len(tname), 8);
    PW_addTargetValueElem(w, nullptr, 0, nullptr, 0, 0, st->ymean);
    PW_closeTargetElem(w);
    PW_closeTargetsElem(w);

    int rc = 0;
    if (u.K & 2) {
        PW_openLocalTransformationsElem(w);
        for (int32_t i = 0; i < d->nclass; ++i)
            if (u.crossed[(size_t)i] && classFields(st, w, i, false)) rc = ZCOD_CONFLICT;
        for (int32_t i = 0; i < d->nclass; ++i)
            if (u.nested[(size_t)i] && classFields(st, w, i, true)) rc = ZCOD_CONFLICT;
        PW_closeLocalTransformationsElem(w);
    }

    const double* est = st->estbuf;
    auto coef = [&](int64_t col) {
        const double b = est[1 + col];
        return std::isfinite(b) ? b : 0.0;
    };
    const double b0 = st->noint || !std::isfinite(est[0]) ? 0.0 : est[0];
    PW_openRegressionTableElem(w, b0, nullptr, 0);
    // A regression table lists its numeric predictors before its predictor terms: two passes.
    for (int pass = 0; pass < 2; ++pass)
    for (int32_t e = 0; e < d->nmeff; ++e) {
        const ZMEFF& m = d->meff[e];
        if (!zcodinmodel(st->effstat, e) || (m.mencont == 0 && m.menclass == 0)) continue;
        auto conts = [&] {
            for (int32_t j = 0; j < m.mencont; ++j) {
                const std::string_view nm = zcodcontname(d, m.mecontl[j]);
                PW_addFieldRefElem(w, nm.data(), len(nm));
            }
        };
        if (m.menclass == 0) {
            if (m.mencont == 1) {
                const std::string_view nm = zcodcontname(d, m.mecontl[0]);
                if (pass == 0) PW_addNumericPredictorElem(w, nm.data(), len(nm), 0, coef(m.mecol));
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
            for (size_t q = 0; q < f.size(); ++q) {
                const std::string nm = zcoddumname(f[q].var, idx[q], f[q].nested);
                PW_addFieldRefElem(w, nm.data(), len(nm));
            }
            PW_closePredictorTermElem(w);
        });
    }
    PW_closeRegressionTableElem(w);
    PW_closeRegressionModelElem(w);
    if (rc == 0 && zpmmlwrite(w, doc) != 0) rc = 1012;
    zpmmlfree(w);
    return rc;
}
