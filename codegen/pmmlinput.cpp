// The derived fields of a class input in a PMML document: its formatted, normalised value and
// one MapValues field per dummy.
#include <cctype>
#include <string>

#include "codegen/codreg.h"
#include "codegen/pmmldoc.h"
#include "codegen/pmmlparts.h"
#include "codegen/zcod.h"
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
    // A design without a catalog matches the formatted value without its blanks, its case kept.
    const bool keep = zqmkeepcase(*cls);
    if (keep) {
        PW_openApplyElem(w, "trimBlanks", 10);
    } else if (norm) {
        PW_openApplyElem(w, "ZAV-KX-String-Normalize", 23);
        PW_addConstantNumElem(w, wn);
    }
    PW_openApplyElem(w, fn.data(), len(fn));
    if (L > 0) PW_addConstantNumElem(w, L);
    PW_addFieldRefElem(w, X.data(), len(X));
    PW_closeApplyElem(w);
    if (keep || norm) PW_closeApplyElem(w);
    return 0;
}

}  // namespace

int zpmmlclass(ZSTATE* st, PW_WRITER* w, int32_t i, bool nested) {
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
