// The PMML forms of the input coding: a class input's MiningField, its formatting field and one
// MapValues field per derived column (or a NormDiscrete output neuron per level); an interval
// input's MiningField with its missing-value treatment, or the DerivedField that standardises it.
// Either may wrap its derived fields in the input or output neurons of a network.
#include <cmath>
#include <string>
#include <vector>

#include "codegen/codvar.h"
#include "codegen/ipvarutil.h"
#include "codegen/pmmldoc.h"
#include "codegen/zcod.h"
#include "frame/catalog/qmcatalog.h"
#include "numeric/missing.h"
#include "zav/calls.h"

namespace {

int len(std::string_view s) { return (int)s.size(); }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// An input the document cannot hold: the PMML error (log and document) and the status that
// stops the work on the input.
template <class... A>
int refuse(PW_WRITER* w, std::string_view X, const char* fmt, A... args) {
    zpmmlmsg(w, 1, fmt, args...);
    xlogf("%1zThe variable %*s has no PMML form.", len(X), X.data());
    return ZCOD_CONFLICT;
}

// An element that did not close: the internal error naming the writer, the routine, its result
// and the variable.
void closed(int rc, const char* writer, const char* routine, const char* what, std::string_view X) {
    if (rc != 0) xbug("%s: %s returned %i for %svariable %*s", writer, routine, rc, what, len(X), X.data());
}

// usageType, optype and the number text of a replacement value of an input.
int32_t usageOf(const ZIPVAR* zv) { return zv->usage == 0 ? 20 : zv->usage == 1 ? 21 : 22; }
int32_t optypeOf(const ZIPVAR* zv) {
    return zv->level == ZIPL_NOMINAL ? 6 : zv->level == ZIPL_ORDINAL ? 7 : 8;
}
bool present(const double* v, int32_t c) { return v && !std::isnan(v[c]); }

}  // namespace

int zcodlookpmml(ZCOD* c, ZIPVAR* zv, const std::vector<std::string>& names, uint32_t flags) {
    const std::string_view X = zipname(zv);
    PW_WRITER* w = c->pmmlhandl;
    if (!w) {
        xbug("zcodlook: codeptr->pmmlhandl has not been initialized.");
        return 0;
    }
    const auto* cls = static_cast<const ZQMCLSENT*>(zv->meta);
    if (zv->miss == ZIPM_CATEGORY)
        return refuse(w, X, "Cannot generate PMML for the variable %.*s because PMML does not support the "
                            "MISSING=CATEGORY option.", len(X), X.data());
    const int32_t wn = cls->rec.w2;
    auto levelText = [&](int32_t l) { return trimmed(std::string_view(cls->lev2 + (int64_t)l * wn, (size_t)wn)); };

    if (flags & ZCOD_PMMLNEUROUT) {
        // A neuron per level, true when the target takes that level: the NormDiscrete of PMML 4.4
        // is an indicator and has no thermometer form for ordered levels.
        if (zv->level != ZIPL_NOMINAL)
            return refuse(w, X, "Cannot generate PMML for the variable %.*s because PMML 4.4 has no NormDiscrete "
                                "method for LEVEL=%s.", len(X), X.data(),
                          zv->level == ZIPL_ORDINAL ? "ORDINAL" : "INTERVAL");
        int32_t p = 0;
        for (int32_t l = 0; l < zv->cats && p < zv->dim; ++l) {
            if (!zipv::usable(zv, l)) continue;
            const std::string_view id = trimmed(names[(size_t)p++]);
            const std::string_view v = levelText(l);
            PW_openNeuralOutputElem(w, id.data(), len(id));
            PW_openDerivedFieldElem(w, nullptr, 0, nullptr, 0, 6, 9);
            PW_openNormDiscreteElem(w, X.data(), len(X), 0, v.data(), len(v));
            PW_closeNormDiscreteElem(w);
            closed(PW_closeDerivedFieldElem(w), "zcodlook", "PW_closeDerivedFieldElem", "", X);
            closed(PW_closeNeuralOutputElem(w), "zcodlook", "PW_closeNeuralOutputElem", "", X);
        }
        return 0;
    }
    if (flags & ZCOD_PMMLMINING) {
        PW_openMiningFieldElem(w, X.data(), len(X), usageOf(zv), optypeOf(zv), 24, 0, 0, nullptr, 0, 27);
        closed(PW_closeMiningFieldElem(w), "zcodlook", "PW_closeMiningFieldElem", "", X);
        return 0;
    }
    const std::string fmtField = std::string(X) + "+";
    if (!(flags & (ZCOD_PMMLNEURIN | ZCOD_PMMLFMTDONE))) {
        PW_openDerivedFieldElem(w, fmtField.data(), len(fmtField), nullptr, 0, 6, 9);
        const int bad = zcodpmfmt(w, cls, 1);
        closed(PW_closeDerivedFieldElem(w), "zcodlook", "PW_closeDerivedFieldElem", "formatting ", X);
        if (bad) {
            xlogf("%1zThe variable %*s has no PMML form.", len(X), X.data());
            return ZCOD_CONFLICT;
        }
    }
    if (flags & ZCOD_PMMLNOMAP) return 0;
    for (int32_t j = 0; j < zv->dim; ++j) {
        const std::string_view name = trimmed(names[(size_t)j]);
        // A code that is missing is no value to map to: the field is missing then.
        const bool hasDefault = zv->unrec >= ZIPM_CATEGORY && present(zv->unrecv, j);
        const std::string deflt = hasDefault ? zcodnum(zv->unrecv[j]) : std::string();
        const bool hasMissing = zv->miss >= ZIPM_MEAN && present(zv->missv, j);
        const std::string mapMissing = hasMissing ? zcodnum(zv->missv[j]) : std::string();
        if (flags & ZCOD_PMMLNEURIN) PW_openNeuralInputElem(w, name.data(), len(name));
        PW_openDerivedFieldElem(w, name.data(), len(name), nullptr, 0, 8, 12);
        PW_openMapValuesElem(w, "To", 2, hasDefault ? deflt.data() : nullptr, len(deflt),
                             hasMissing ? mapMissing.data() : nullptr, len(mapMissing));
        PW_addFieldColumnPairElem(w, fmtField.data(), len(fmtField), "From", 4);
        PW_openInlineTableElem(w);
        for (int32_t l = 0; l < zv->cats; ++l) {
            if (!zipv::usable(zv, l)) continue;
            const double code = zipv::code(zv, l, j);
            if (hasDefault && code == zv->unrecv[j]) continue;
            const std::string_view text = levelText(l);
            PW_openRowElem(w);
            PW_addFromElem(w, text.data(), len(text));
            PW_addToElem(w, code);
            PW_closeRowElem(w);
        }
        PW_closeInlineTableElem(w);
        PW_closeMapValuesElem(w);
        closed(PW_closeDerivedFieldElem(w), "zcodlook", "PW_closeDerivedFieldElem", "mapping ", X);
        if (flags & ZCOD_PMMLNEURIN) closed(PW_closeNeuralInputElem(w), "zcodlook", "PW_closeNeuralInputElem", "", X);
    }
    return 0;
}

int zcodmiscpmml(ZCOD* c, ZIPVAR* zv, std::string_view O, uint32_t flags) {
    const std::string_view X = zipname(zv);
    PW_WRITER* w = c->pmmlhandl;
    if (!w) {
        xbug("zcodmisc: codeptr->pmmlhandl has not been initialized.");
        return 0;
    }
    const bool rep = zv->miss >= ZIPM_MEAN, std = zv->std != 0;
    if (flags & ZCOD_PMMLMINING) {
        static const char* const kWord[] = {"???",  "Omit", "Ignore", "Category", "Mean",
                                            "Mid", "Mode", "Median", "Data",    "???"};
        int32_t treatment = 0;   // 0: PMML has no such treatment
        switch (zv->miss) {
        case ZIPM_OMITCASE: case ZIPM_IGNORE: treatment = 27; break;
        case ZIPM_MEAN: treatment = 28; break;
        case ZIPM_MODE: treatment = 29; break;
        case ZIPM_MEDIAN: treatment = 30; break;
        case ZIPM_MIDRANGE: case ZIPM_DATA: case ZIPM_NUMBER: treatment = 31; break;
        default: break;
        }
        std::string value;
        if (zv->miss == ZIPM_NUMBER) {
            // MISSING=number: the caller's number, on the input's scale (the column holds only a
            // placeholder).
            if (!std::isnan(zv->missnum)) value = zcodnum(zv->missnum);
        } else if (rep && present(zv->missv, 0)) {
            // The replacement on the input's own scale.
            double v = zv->missv[0];
            if (std) v = (zv->stdize && zv->stdize[0] != 0 ? v / zv->stdize[0] : 0) + zv->location[0];
            value = zcodnum(v);
            if (treatment == 0) treatment = 31;
        }
        if (treatment == 0) {
            const char* word = zv->miss >= 0 && zv->miss <= 9 ? kWord[zv->miss] : "???";
            return refuse(w, X, "Cannot generate PMML for the variable, %.*s, because the PMML standards do not "
                                "support MISSING=%s.", len(X), X.data(), word);
        }
        PW_openMiningFieldElem(w, X.data(), len(X), usageOf(zv), optypeOf(zv), 24, 0, 0,
                               value.empty() ? nullptr : value.data(), len(value), treatment);
        closed(PW_closeMiningFieldElem(w), "zcodmisc", "PW_closeMiningFieldElem", "", X);
        return 0;
    }
    const bool out = flags & ZCOD_PMMLNEUROUT, in = flags & ZCOD_PMMLNEURIN;
    if (!std && !out && !in) return 0;
    if (out) PW_openNeuralOutputElem(w, O.data(), len(O));
    else if (in) PW_openNeuralInputElem(w, O.data(), len(O));
    // An input that reaches a neuron unchanged keeps its own name: a field of that name derived
    // from itself would define the input twice, so the neuron's field is left unnamed.
    if (out || (in && zcodsame(O, X))) PW_openDerivedFieldElem(w, nullptr, 0, nullptr, 0, 8, 12);
    else PW_openDerivedFieldElem(w, O.data(), len(O), nullptr, 0, 8, 12);
    if (std) {
        // (x - location) * multiplier through two points of the line.
        PW_openNormContinuousElem(w, X.data(), len(X));
        PW_addLinearNormElem(w, zv->location[0], 0);
        PW_addLinearNormElem(w, zv->location[0] + 1, zv->stdize[0]);
        PW_closeNormContinuousElem(w);
    } else {
        PW_addFieldRefElem(w, X.data(), len(X));
    }
    closed(PW_closeDerivedFieldElem(w), "zcodmisc", "PW_closeDerivedFieldElem", "", X);
    if (out) closed(PW_closeNeuralOutputElem(w), "zcodmisc", "PW_closeNeuralOutputElem", "", X);
    else if (in) closed(PW_closeNeuralInputElem(w), "zcodmisc", "PW_closeNeuralInputElem", "", X);
    return 0;
}
