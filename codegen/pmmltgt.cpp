// The Output and Targets elements of a PMML RegressionModel: what the model gives for each
// observation, and what it gives when it cannot compute a result (a missing input or a level the
// training data did not have).
#include <cstring>
#include <string>

#include "codegen/codempty.h"
#include "codegen/pmmldoc.h"
#include "codegen/pmmlparts.h"
#include "codegen/zcod.h"
#include "design/desrec.h"
#include "frame/catalog/descat.h"
#include "frame/catalog/qmcatalog.h"
#include "frame/state/zstate.h"

namespace {

int len(const std::string& s) { return (int)s.size(); }

// One OutputField: name and label of the output variable of kind k for level (-1 the target).
void field(ZSTATE* st, PW_WRITER* w, int k, int32_t level, int32_t optype, int32_t dataType, int32_t feature,
           const std::string& tname, const std::string* value) {
    std::string name, label;
    zcodoutname(st, k, level, &name, &label);
    PW_openOutputFieldElem(w, name.data(), len(name), label.data(), len(label), optype, dataType, tname.data(),
                           len(tname), feature, value ? value->data() : nullptr, value ? len(*value) : 0);
    PW_closeOutputFieldElem(w);
}

// The unformatted value of design level u of the target as text: a number as the scoring code
// writes it, a character value without its trailing blanks. Empty without a class entry.
std::string rawText(ZSTATE* st, int32_t u) {
    const ZQMCLSENT* e = st->targetix >= 0 ? zdesclsent(st, st->targetix) : nullptr;
    if (!e) return {};
    const ZQMCLSENT& cls = *e;
    const int32_t s = zdesstored(st, st->targetix, u);
    if (s < 0 || s >= cls.rec.nlevels) return {};
    const char* p = cls.lev1 + (int64_t)s * cls.rec.w1;
    if (cls.rec.type == 1) {
        double v;
        std::memcpy(&v, p, 8);
        return zcodnum(v);
    }
    return std::string(zcodtrim(p, cls.rec.w1));
}

}  // namespace

void zpmmloutput(ZSTATE* st, ZCOD* c, PW_WRITER* w, const PMMLKIND& k, const std::string& tname) {
    PW_openOutputElem(w);
    if (!k.categorical) {
        field(st, w, 9, 0, 8, 12, 49, tname, nullptr);
        if (c->residual) field(st, w, 7, 0, 8, 12, 54, tname, nullptr);
    } else {
        // The error variable (minus the log of the observed level's probability) has no PMML
        // feature: standardError would name another quantity, so it is left out.
        field(st, w, 10, -1, 6, 9, 49, tname, nullptr);
        field(st, w, 28, -1, 6, 9, 50, tname, nullptr);
        const int32_t L = (int32_t)k.levels.size();
        if (c->residual)
            for (int32_t l = 0; l < L; ++l) field(st, w, 7, l, 8, 12, 54, tname, &k.levels[(size_t)l]);
        for (int32_t l = 0; l < L; ++l) field(st, w, 9, l, 8, 12, 51, tname, &k.levels[(size_t)l]);
    }
    PW_closeOutputElem(w);
}

void zpmmltargets(ZSTATE* st, PW_WRITER* w, const PMMLKIND& k, const std::string& tname) {
    PW_openTargetsElem(w);
    PW_openTargetElem(w, tname.data(), len(tname), k.targetOptype);
    if (!k.categorical) {
        // A missing or unrecognised input leaves the model without a result: the training mean.
        PW_addTargetValueElem(w, nullptr, 0, nullptr, 0, 0, st->ymean);
    } else {
        // Without a result the model gives the training share of each level, as OUT= does.
        const int32_t L = (int32_t)k.levels.size();
        for (int32_t l = 0; l < L; ++l) {
            const std::string& v = k.levels[(size_t)l];
            const std::string disp = rawText(st, l);
            const double prior = st->lvlfreq && st->sumfreq > 0 ? st->lvlfreq[l] / st->sumfreq : 0.0;
            PW_addTargetValueElem(w, v.data(), len(v), disp.empty() ? nullptr : disp.data(), len(disp), prior, 0);
        }
    }
    PW_closeTargetElem(w);
    PW_closeTargetsElem(w);
}
