// The format function of a class input in PMML: the Apply elements that turn the input's raw
// value into its formatted (and normalised) text inside the input's formatting DerivedField.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "codegen/codvar.h"
#include "codegen/pmmldoc.h"
#include "codegen/zcod.h"
#include "frame/catalog/qmcatalog.h"
#include "zav/calls.h"
#include "zav/calls_fmt.h"

namespace {

// One format the documents know: the name as stored, the suffix of its PMML function, the
// smallest width, the largest width (for rows without normalisation: the widest that needs
// none), the kind of its constants, whether its text is normalised, and the date and time
// patterns by width from the smallest.
struct PmmlFormat {
    const char* name;
    const char* fn;
    int min, max;
    int kind;              // 0 width (and decimals); 1 a decimals pattern; 2, 3 none; 4 width at least min
    int norm;
    const char* pats[10];  // one per width from min to max, or none
};

// Character formats first, then numeric ones; each part in ascending byte order of the names.
constexpr PmmlFormat kFormats[] = {
    {"", "$CHARw", 0, 0, 0, 1, {}},
    {"$", "$CHARw", 0, 0, 0, 1, {}},
    {"$CHAR", "$CHARw", 0, 0, 0, 1, {}},
    {"", "BESTw", 0, 1, 0, 0, {}},
    {"BEST", "BESTw", 0, 1, 0, 0, {}},
    {"DATE", "DATEp", 5, 9, 0, 1, {"%d%b", "%d%b", "%d%b%y", "%d%b%y", "%d%b%Y"}},
    {"DATETIME", "DATETIMEp", 7, 16, 0, 1,
     {"%d%b%y", "%d%b%y", "%d%b%Y", "%d%b%y:%H", "%d%b%y:%H", "%d%b%y:%H", "%d%b%y:%H:%M", "%d%b%y:%H:%M",
      "%d%b%y:%H:%M", "%d%b%y:%H:%M:%S"}},
    {"DOWNAME", "DOWNAMEw", 0, 0, 0, 1, {}},
    {"HOUR", "HOURp", 2, 2, 1, 1, {}},
    {"MONNAME", "MONNAMEw", 0, 0, 0, 1, {}},
    {"MONTH", "MONTHp", 1, 1, 0, 1, {"%o"}},
    {"MONYY", "MONYYw", 0, 5, 0, 0, {}},
    {"QTR", "QTR", 0, 1, 2, 0, {}},
    {"TIME", "TIMEp", 5, 8, 4, 1, {"%k:%M", "%k:%M", "%k:%M", "%k:%M:%S"}},
    {"WEEKDAY", "WEEKDAY", 0, 1, 3, 0, {}},
    {"YEAR", "YEARp", 2, 4, 0, 1, {"%y", "%y", "%Y"}},
    {"YYQ", "YYQp", 4, 6, 0, 1, {"%y", "%y", "%Y"}},
};
constexpr int kCharRows = 3;
constexpr int kRows = (int)(sizeof kFormats / sizeof kFormats[0]);

// The row of format F among rows [lo, hi), or null.
const PmmlFormat* findFormat(std::string_view F, int lo, int hi) {
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        const int c = zucmpz(F.data(), (int32_t)F.size(), kFormats[mid].name);
        if (c == 0) return &kFormats[mid];
        if (c < 0) hi = mid;
        else lo = mid + 1;
    }
    return nullptr;
}

int len(std::string_view s) { return (int)s.size(); }

}  // namespace

int zucmpz(const char* text, int32_t length, const char* z) {
    for (int32_t i = 0;; ++i) {
        const bool endText = i >= length, endZ = z[i] == '\0';
        if (endText || endZ) return endText && endZ ? 0 : endText ? -1 : 1;
        const unsigned char a = (unsigned char)text[i], b = (unsigned char)z[i];
        if (a != b) return a < b ? -1 : 1;
    }
}

int zcodpmfmt(PW_WRITER* w, const ZQMCLSENT* cls, uint32_t flags) {
    const QM_CLASSREC& r = cls->rec;
    const std::string_view stored = zcodtrim(r.fmtname, 32);
    const std::string_view X = zcodtrim(r.name, 32);
    // Format names are case-blind; the table holds them in upper case.
    std::string F(stored);
    for (char& ch : F) ch = (char)std::toupper((unsigned char)ch);
    const int L = r.w3, d = r.fmtd, wn = (flags & 1) ? r.w2 : 0;
    zpmmlmsg(w, 0, "Zav Format: %.*s%i.%i", len(stored), stored.data(), L, d);
    const PmmlFormat* row = r.type == 1 ? findFormat(F, kCharRows, kRows) : findFormat(F, 0, kCharRows);
    std::string fn;
    bool norm = false;
    if (!row) {
        // Outside the table only a format of kind 3, which the document's reader applies by its
        // name, has a PMML form; the host's own formats are of kinds 1 and 2.
        ZFMTINFO info{};
        void* base = nullptr;
        const int st = xfmtinfo(ztaskhandle(), stored.data(), len(stored), 'F', &info, &base);
        if (st != 0) xrcmsg(0, st);
        if (st != 0 || info.kind != 3) {
            zpmmlmsg(w, 1, "The format \"%.*s\" for the variable %.*s is not supported in PMML.", len(stored),
                     stored.data(), len(X), X.data());
            return 1;
        }
        fn = F;
        norm = wn != 0;
    } else {
        fn = std::string("ZAV-FORMAT-") + row->fn;
        norm = wn != 0 && (row->norm || L > row->max);
    }
    if (row && row->kind == 4 && L < row->min) {
        zpmmlmsg(w, 1,
                 "The field width of the format \"%.*s%i.%i\" for the variable %.*s is less than the minimum "
                 "field width, %i, supported for that format in PMML.",
                 len(stored), stored.data(), L, d, len(X), X.data(), row->min);
        return 1;
    }
    // A design without a catalog matches the formatted value without its blanks, its case kept.
    const bool keep = zqmkeepcase(*cls);
    int opened = 0;
    if (keep) {
        PW_openApplyElem(w, "trimBlanks", 10);
        ++opened;
    } else if (norm) {
        PW_openApplyElem(w, "ZAV-KX-String-Normalize", 23);
        PW_addConstantNumElem(w, wn);
        ++opened;
    }
    if (!row && L > 0) {
        PW_openApplyElem(w, "ZAV-FORMAT-$CHARw", 17);
        PW_addConstantNumElem(w, L);
        ++opened;
    }
    PW_openApplyElem(w, fn.data(), len(fn));
    ++opened;
    if (row) {
        if (row->kind == 1) {
            const std::string pat = "%." + std::to_string(d) + "f";
            PW_addConstantElem(w, pat.data(), len(pat));
        } else {
            const int W = row->kind == 2 || row->kind == 3 ? 0 : L;
            if (row->pats[0]) {
                const int npats = row->max - row->min + 1;
                const int at = std::max(std::min(W - (d > 0 ? d + 1 : 0), row->max) - row->min, 0);
                const char* pat = row->pats[std::min(at, npats - 1)];
                PW_addConstantElem(w, pat, (int32_t)std::strlen(pat));
            } else if (W > 0) {
                PW_addConstantNumElem(w, W);
            }
            if (d > 0) PW_addConstantNumElem(w, d);
        }
    }
    PW_addFieldRefElem(w, X.data(), len(X));
    while (opened-- > 0) PW_closeApplyElem(w);
    return 0;
}
