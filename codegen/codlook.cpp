// The class-input writer of scoring code: the value formatted and normalised, its level found by
// one of five look-up forms, and each derived column given the level's code; missing values and
// unrecognised levels handled as the record asks.
#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "codegen/codvar.h"
#include "codegen/ipstats.h"
#include "codegen/ipvarutil.h"
#include "codegen/zcod.h"
#include "frame/catalog/qmcatalog.h"
#include "numeric/missing.h"
#include "zav/calls.h"

namespace {

// Branch bits added to the flag word.
constexpr uint32_t B_IF = 0x1000, B_THEN = 0x2000, B_ELSE = 0x4000, B_FIND = 0x8000, B_WHEN = 0x10000,
                   B_OTHER = 0x20000, B_SKIP0 = 0x40000, B_ZERO = 0x80000;

// Take the place of a level number in zipcod; being negative, they cannot meet a real level.
constexpr int32_t kMissing = -1, kUnrec = -2;

// What one writer call needs at hand.
struct Look {
    ZCOD* c;
    ZIPVAR* zv;
    const ZQMCLSENT* cls;
    std::vector<std::string> names;   // derived columns
    std::string N;                    // variable holding the normalised value
    // The caller's flags, with B_SKIP0 added once the columns have been set to 0.
    uint32_t flags;
    int32_t ranges = 0;               // ranges entered by a binary look-up
};

// The normalised text of level l.
std::string_view levText(const Look& L, int32_t l) {
    // The texts lie back to back at w2 bytes each, so the view includes any padding; it is trimmed
    // when quoted.
    const int w = L.cls->rec.w2;
    return {L.cls->lev2 + (int64_t)l * w, (size_t)w};
}

// One branch of the look-up: its clause, then the codes of level kc (or of a missing value, -1,
// or an unrecognised level, -2).
void zipcod(Look& L, int32_t kc, uint32_t flags) {
    ZCodeLines& o = *L.c->lines;
    ZIPVAR* zv = L.zv;
    const double* row = nullptr;
    // Missing and unrecognised values have codes of their own from ZIPM_CATEGORY upwards. Below
    // that row stays null and the columns are set to missing.
    if (kc == kMissing) row = zv->miss >= ZIPM_CATEGORY ? zv->missv : nullptr;
    else if (kc == kUnrec) row = zv->unrec >= ZIPM_CATEGORY ? zv->unrecv : nullptr;
    else row = zv->value ? zv->value + (int64_t)kc * zv->dim : nullptr;
    // A case to be omitted is handled by flag: ZCOD_DELETE writes a delete statement in place of
    // the assignments, while ZCOD_BAD keeps the row and sets _QM_BAD. With both flags the delete
    // is what gets written.
    const bool omit = kc < 0 && ((kc == kMissing && zv->miss == ZIPM_OMITCASE) || (kc == kUnrec && zv->unrec == ZIPM_OMITCASE));
    const bool bad = omit && (flags & ZCOD_BAD);
    const bool del = omit && (flags & ZCOD_DELETE);
    if (flags & B_IF) {
        if (kc < 0) {
            // Tests the input itself, because its normalised copy may not be computed until the
            // else block that follows.
            o.put("if missing( %w%v%w ) then ", {ZCodeArg::name(zipname(zv))});
        } else {
            o.put("if %w%v%w = ", {ZCodeArg::name(L.N)});
            zcodqs(L.c, levText(L, kc), 1);
            o.put("then ");
        }
    } else if (flags & B_WHEN) {
        if (kc < 0) {
            xbug("zipcod: DUMMIES_WHEN cannot be used for missing");
        } else {
            o.put("when (");
            o.put("%s", {zcodquote(levText(L, kc), 1)});
            o.put(") ");
        }
    } else if (flags & B_THEN) {
        o.put("then ");
    } else if (flags & B_ELSE) {
        o.put("else ");
    } else if (flags & B_OTHER) {
        o.put("otherwise ");
    }
    // The zeroing pass stands ahead of the look-up and belongs to no clause, so its assignments
    // need no do-block.
    const bool block = !(flags & B_ZERO);
    if (block) {
        o.line("do;");
        zcodind(L.c, 3);
    }
    if (del) {
        o.line("delete;");
    } else {
        for (int32_t j = 0; j < zv->dim; ++j) {
            double v = (flags & B_ZERO) ? 0.0 : row ? row[j] : ZMISSING;
            // The zeroing pass has already set this column to 0. That pass must not skip anything
            // itself, hence the second test.
            if ((flags & B_SKIP0) && !(flags & B_ZERO) && v == 0.0) continue;
            o.line("%w%v%w = %g;", {ZCodeArg::name(L.names[(size_t)j]), v});
        }
        // Marks are written where no codes were at hand; a missing or unrecognised value that has
        // codes of its own passes without a warning.
        if (!row && !(flags & B_ZERO)) {
            if (flags & ZCOD_WARN) {
                if (kc == kMissing) o.line("substr(_warn_,1,1) = 'M';");
                else if (kc == kUnrec) o.line("substr(_warn_,2,1) = 'U';");
            }
            // A target value that is no level of the model has no from text (as in OUT=).
            if (kc == kUnrec && (L.flags & ZCOD_FROM) && zv->xname) o.line("%w%v%w = ' ';", {ZCodeArg::name(L.N)});
            if (bad) o.line("_QM_BAD = 1;");
            if (flags & ZCOD_COUNT) o.line("_qm_miss + 1;");
        }
    }
    // The variable's own flag ends at 0 for an unrecognised level and at 1 for a known level or a
    // missing value. The shared _qm_find is set for the binary searches alone, which test it at
    // their end.
    if (flags & ZCOD_OWNFIND) {
        if (!(flags & B_ZERO)) o.line("_qm_find%i = %i;", {zv->varnum, kc == kUnrec ? 0 : 1});
    } else if (flags & B_FIND) {
        o.line("_qm_find = 1;");
    }
    if (block) {
        zcodind(L.c, -3);
        o.line("end;");
    }
}

// The usable levels in level order.
std::vector<int32_t> usableLevels(const Look& L) {
    std::vector<int32_t> v;
    for (int32_t l = 0; l < L.zv->cats; ++l)
        if (zipv::usable(L.zv, l)) v.push_back(l);
    return v;
}

// Adds what this text holds to the two marks, which build up over several calls. Blanks, points
// and minus signs are neutral; a character that is neither these nor a letter or digit gives
// false.
bool isDigitText(std::string_view t, bool* digits, bool* letters) {
    for (unsigned char ch : t) {
        if (ch == ' ' || ch == '.' || ch == '-') continue;
        if (std::isdigit(ch)) *digits = true;
        else if (std::isalpha(ch)) *letters = true;
        else return false;
    }
    return true;
}

// The look-up form: LOOKUP= of the statement, else the record's, else the automatic choice.
int32_t chooseForm(const Look& L, const std::vector<int32_t>& lv) {
    if (L.c->lookup) return L.c->lookup;
    if (L.zv->lookup) return L.zv->lookup;
    // Form 3 also works without frequencies, as a chain in level order, so it serves as the
    // fallback.
    if (L.zv->cats < 5 || !L.cls->dbls) return 3;
    double sum = 0, mx = 0;
    for (int32_t l : lv) {
        sum += L.cls->dbls[l];
        mx = std::max(mx, L.cls->dbls[l]);
    }
    // A level with more than half of the total is met by the first test of a frequency-ordered
    // chain: for 60, 20, 10, 5 and 5 the sum is 100, and 60 exceeds 50.
    if (mx > sum / 2) return 3;
    bool digits = false, letters = false;
    for (int32_t l : lv)
        if (!isDigitText(levText(L, l), &digits, &letters)) return 3;
    // Form 4 relies on <= in the generated code, so the levels must sort alike where that code
    // runs. ASCII puts digits before letters and EBCDIC after them, a difference that texts of one
    // kind avoid. A mix of both, or neither, takes form 3.
    return digits != letters ? 4 : 3;
}

void binary(Look& L, const std::vector<int32_t>& rec, int lo, int hi, int s);
void binfreq(Look& L, const std::vector<int32_t>& rec, int lo, int hi, int s);

// An indented do-block whose head line is already written, holding the walk of [lo, hi].
void subrange(Look& L, void (*walk)(Look&, const std::vector<int32_t>&, int, int, int),
              const std::vector<int32_t>& rec, int lo, int hi, int s) {
    zcodind(L.c, s);
    walk(L, rec, lo, hi, s);
    zcodind(L.c, -s);
    L.c->lines->line("end;");
}

// BINARY over sorted records [lo, hi].
void binary(Look& L, const std::vector<int32_t>& rec, int lo, int hi, int s) {
    ZCodeLines& o = *L.c->lines;
    // Counts ranges over the whole look-up, not the depth. The message is given once, at 32768,
    // and from there on a range writes no code.
    if (++L.ranges > 32767) {
        if (L.ranges == 32768) xbug("zipcod too many times");
        return;
    }
    // lo and hi are positions in rec, which holds level numbers. For sorted texts A B C D the
    // middle is B: values up to B go to the range A to B, the others to C to D.
    const int mid = (lo + hi) / 2;
    if (mid > lo) {
        o.put("if %w%v%w <= ", {ZCodeArg::name(L.N)});
        zcodqs(L.c, levText(L, rec[(size_t)mid]), 1);
        o.line("then do;");
        subrange(L, binary, rec, lo, mid, s);
        o.line("else do;");
        subrange(L, binary, rec, mid + 1, hi, s);
        return;
    }
    // Reached with one or two records left. The first is tested for equality, and a second gets
    // its own test inside the else block.
    zipcod(L, rec[(size_t)mid], L.flags | B_IF | B_FIND);
    if (mid < hi) {
        o.line("else do;");
        subrange(L, binary, rec, mid + 1, hi, s);
    }
}

// BINFREQ over sorted records [lo, hi].
void binfreq(Look& L, const std::vector<int32_t>& rec, int lo, int hi, int s) {
    ZCodeLines& o = *L.c->lines;
    if (++L.ranges > 32767) {
        if (L.ranges == 32768) xbug("zipcod too many times");
        return;
    }
    // Tests the middle record for equality before splitting, so a level can be found above the
    // leaves. For A B C the code tests for B, then sends values below B to A and the rest to C.
    const int mid = (lo + hi) / 2;
    zipcod(L, rec[(size_t)mid], L.flags | B_IF | B_FIND);
    if (mid > lo) {
        o.put("else if %w%v%w < ", {ZCodeArg::name(L.N)});
        zcodqs(L.c, levText(L, rec[(size_t)mid]), 1);
        o.line("then do;");
        subrange(L, binfreq, rec, lo, mid - 1, s);
        if (mid < hi) {
            // Both the equality and the less-than test have failed here, so the value can only lie
            // above the middle.
            o.line("else do;");
            subrange(L, binfreq, rec, mid + 1, hi, s);
        }
    } else if (mid < hi) {
        // With two records left nothing lies below the middle, so one test for larger values is
        // enough.
        o.put("else if %w%v%w > ", {ZCodeArg::name(L.N)});
        zcodqs(L.c, levText(L, rec[(size_t)mid]), 1);
        o.line("then do;");
        subrange(L, binfreq, rec, mid + 1, hi, s);
    }
}

// Writes the look-up over the usable levels: form 1 is a select block, 2 an if chain in level
// order, 3 that chain by falling frequency, 4 and 5 binary searches. These forms all close with
// the branch for unrecognised levels.
void lookup(Look& L, int32_t form) {
    ZCodeLines& o = *L.c->lines;
    std::vector<int32_t> lv = usableLevels(L);
    switch (form) {
    case 1:
        o.line("select( %w%v%w );", {ZCodeArg::name(L.N)});
        zcodind(L.c, 3);
        for (int32_t l : lv) zipcod(L, l, L.flags | B_WHEN);
        zipcod(L, kUnrec, L.flags | B_OTHER);
        zcodind(L.c, -3);
        o.line("end;");
        return;
    case 2:
    case 3: {
        if (form == 3 && L.cls->dbls) {
            // Most frequent first; equal frequencies keep level order.
            std::stable_sort(lv.begin(), lv.end(), [&](int32_t a, int32_t b) { return L.cls->dbls[a] > L.cls->dbls[b]; });
        }
        bool first = true;
        for (int32_t l : lv) {
            // The else ties the tests into one chain that stops at the first match; the closing
            // else branch takes what no level matched.
            if (!first) o.put("else ");
            first = false;
            zipcod(L, l, L.flags | B_IF);
        }
        zipcod(L, kUnrec, L.flags | B_ELSE);
        return;
    }
    case 4:
    case 5: {
        const int w = L.cls->rec.w2;
        // The searches compare with < , <= or >, so the records must ascend by the bytes of their
        // normalised texts.
        std::stable_sort(lv.begin(), lv.end(), [&](int32_t a, int32_t b) {
            return std::memcmp(L.cls->lev2 + (int64_t)a * w, L.cls->lev2 + (int64_t)b * w, (size_t)w) < 0;
        });
        // A search can reach a leaf without a match, so the flag starts at 0 and a match raises
        // it. Forms 1 to 3 need no start value, having a closing branch instead.
        if (L.flags & ZCOD_OWNFIND) o.line("_qm_find%i = 0;", {L.zv->varnum});
        else o.line("_qm_find = 0; drop _qm_find;");
        // More levels nest deeper, so the indentation step shrinks from 3 to 2 to 1.
        const int s = L.zv->cats < 32 ? 3 : L.zv->cats < 256 ? 2 : 1;
        if (!lv.empty()) {
            if (form == 4) binary(L, lv, 0, (int)lv.size() - 1, s);
            else binfreq(L, lv, 0, (int)lv.size() - 1, s);
        }
        if (form == 4) {
            if (L.flags & ZCOD_OWNFIND) o.put("if not%w _qm_find%i ", {L.zv->varnum});
            else o.put("if not _qm_find ");
            zipcod(L, kUnrec, L.flags | B_THEN);
        } else {
            if (L.flags & ZCOD_OWNFIND) o.put("if not%w _qm_find%i then ", {L.zv->varnum});
            else o.put("if not _qm_find then ");
            o.line("do;");
            zcodind(L.c, 3);
            zipcod(L, kUnrec, L.flags);
            zcodind(L.c, -3);
            o.line("end;");
        }
        return;
    }
    default:
        xbug("zcodlook: lookup=%i?", form);
        zipdump(L.zv, "zcodlook", 1);
        return;
    }
}

}  // namespace

// Writes the code that puts the input's normalised text into a variable, ready to be compared with
// the level texts. With len > 0 that variable has the caller's name and is not dropped here;
// otherwise it is a temporary named after its width.
void zcodnorm(ZCOD* c, const void* meta, const char* name, int len) {
    const auto* cls = static_cast<const ZQMCLSENT*>(meta);
    ZCodeLines& o = *c->lines;
    // w is the width of the normalised text, L that of the formatted value before normalising.
    const int w = cls->rec.w2, L = cls->rec.w3;
    const std::string_view X = zcodtrim(cls->rec.name, 32);
    std::string N;
    if (len > 0) {
        N.assign(name, (size_t)len);
        o.line("length %w%v%w $ %i;", {ZCodeArg::name(N), w});
    } else {
        // Width 12 gives _qm12. Inputs of equal width share the variable, so its value must be
        // used before the next input is normalised. zcodlook and zcodlevlook build the same name
        // themselves and must stay in step.
        N = "_qm" + std::to_string(w);
        o.line("length %w%v%w $ %i; drop %w%v%w ;", {ZCodeArg::name(N), w, ZCodeArg::name(N)});
    }
    std::string fmt;
    const int plain = zcodfmt(&fmt, cls);
    if (zqmkeepcase(*cls)) {
        // A design without a catalog matches the formatted value left-justified, its case kept.
        o.line("%w%v%w = left( put( %w%v%w , %s ) );", {ZCodeArg::name(N), ZCodeArg::name(X), fmt});
    } else if (plain == 0) {
        // The value needs no format, so the macro reads the input directly. The doubled percent
        // sign writes a single one.
        o.line("%%QMNORMCP( %w%v%w , %w%v%w )", {ZCodeArg::name(X), ZCodeArg::name(N)});
    } else if (L == w) {
        // Equal widths let the value be formatted into the target and normalised in place.
        o.line("%w%v%w = put( %w%v%w , %s );", {ZCodeArg::name(N), ZCodeArg::name(X), fmt});
        o.line("%%QMNORMIP( %w%v%w )", {ZCodeArg::name(N)});
    } else {
        // With formatted width 20 and normalised width 8, _qm20 takes the formatted value and the
        // macro fills the 8-character target from it. Formatting straight into the target would
        // cut the text before it is normalised.
        o.line("length%w _qm%i $ %i;%w drop _qm%i;", {L, L, L});
        o.line("_qm%i = put( %w%v%w , %s );", {L, ZCodeArg::name(X), fmt});
        o.line("%%QMNORMCP(%w _qm%i, %w%v%w )", {L, ZCodeArg::name(N)});
    }
}

// Writes the code of one class input in this order: labels or drops, the from variable, zeroing,
// the missing branch, normalisation and look-up. Codes are computed first if the caller brought
// none. Results up to 4 let the work go on and greater ones end it; the greatest is returned.
// Without levels or columns it returns 0 and writes nothing.
int zcodlook(ZCOD* c, ZIPVAR* zv, const ZQMARENA* arena, uint32_t flags) {
    if (zv->cats == 0 || zv->dim == 0) return 0;
    const bool pmml = c->pmml != 0;
    if (!pmml && !c->lines) return 0;
    Look L{c, zv, static_cast<const ZQMCLSENT*>(zv->meta), {}, {}, flags};
    if (!L.cls) return 9999;
    if (!pmml) {
        c->lines->eol();
        c->lines->line("%s Generate dummy variables for %w%s%w %s",
                       {c->cmtopen, zcodcmt(zcodname(zipname(zv))), c->cmtclose});
    }
    int rc = 0;
    ZALLOC* pool = nullptr;
    // Holds the pool by reference because it is created further down, and frees it on whichever
    // return is taken.
    struct Release {
        ZALLOC*& p;
        ~Release() {
            if (p) xpooldel(p);
        }
    } release{pool};
    // A caller such as zcoddum brings its own codes, and then the whole encoding is skipped.
    if (!zv->value) {
        pool = xpoolnew(0, 1024, 0);
        if (!pool) return 1016;
        rc = zipenc(zv, pool);
        // The steps build on one another: smoothing, then the codes for missing values, then
        // standardising. A result above 4 keeps the later ones from running.
        if (rc <= 4 && (zv->miss >= ZIPM_MEAN || zv->std)) {
            rc = std::max(rc, zipsmooth(zv, pool));
            if (rc <= 4) rc = std::max(rc, zipmiss(zv, pool));
            if (rc <= 4) rc = std::max(rc, zipstdize(zv, pool, arena, nullptr));
        }
        if (rc > 4) return rc;
    }
    // Without given names, column 0 of variable 2 is called _2_0, the same pattern as a crossed
    // dummy.
    for (int32_t j = 0; j < zv->dim; ++j) {
        if (zv->namex) L.names.emplace_back(zipctext(zv->namex[j]));
        else L.names.push_back("_" + std::to_string(zv->varnum) + "_" + std::to_string(j));
    }
    // PMML needs the codes and names prepared above, but none of the statements written below.
    if (pmml) return std::max(rc, zcodlookpmml(c, zv, L.names, flags));
    ZCodeLines& o = *c->lines;
    const int32_t form = chooseForm(L, usableLevels(L));
    const std::string_view X = zipname(zv);
    if (c->dummies && zv->labelx) {
        for (int32_t j = 0; j < zv->dim; ++j)
            if (!zcodsame(L.names[(size_t)j], X)) zcodlab(c, L.names[(size_t)j], zipctext(zv->labelx[j]));
    } else if (!c->dummies) {
        bool any = false;
        for (const std::string& n : L.names) {
            // A column may carry the input's own name; dropping it would drop the input as well.
            if (zcodsame(n, X)) continue;
            if (!any) o.put("drop ");
            any = true;
            o.put("%w%v%w ", {ZCodeArg::name(n)});
        }
        if (any) o.line(";");
    }
    if (flags & ZCOD_OWNFIND) o.line("drop%w _qm_find%i;", {zv->varnum});
    if ((flags & ZCOD_FROM) && zv->xname) {
        // The from variable: "F_" over the root name, its label "From: " and the root label.
        std::string F(zipctext(*zv->xname));
        // Swaps the two-character prefix, so I_RISK becomes F_RISK; the cut below keeps the name
        // within 32 characters.
        if (F.size() >= 2) F.replace(0, 2, "F_");
        else F = "F_" + F;
        L.N = F.substr(0, 32);
        std::string label = "From: ";
        if (zv->labelroot) label += zipctext(*zv->labelroot);
        zcodlab(c, L.N, label.substr(0, 256));
        // The from variable doubles as the value to look up. It is filled ahead of the missing
        // branch, so missing inputs get their text too.
        zcodnorm(c, L.cls, L.N.data(), (int)L.N.size());
    } else {
        // Must equal the name zcodnorm makes up when it is called without one.
        L.N = "_qm" + std::to_string(L.cls->rec.w2);
    }
    // Sparse codes: when most codes are 0, every column starts at 0 and only the others are set.
    int64_t zeros = 0, total = 0;
    auto countZeros = [&](const double* v, int64_t n) {
        if (!v) return;
        total += n;
        for (int64_t i = 0; i < n; ++i)
            if (v[i] == 0.0) ++zeros;
    };
    countZeros(zv->value, (int64_t)zv->cats * zv->dim);
    countZeros(zv->missv, zv->dim);
    // When both cases share one row of codes, it is counted once.
    if (zv->unrecv != zv->missv) countZeros(zv->unrecv, zv->dim);
    // Four levels with four indicator columns hold 12 zeros among 16 codes; 12 exceeds 8, so they
    // count as sparse.
    if (zeros > total / 2) {
        o.line("*** encoding is sparse, initialize to zero;");
        // Level 0 has no meaning here, as B_ZERO ignores the level's codes. B_SKIP0 is added
        // afterwards, for the branches still to come.
        zipcod(L, 0, B_ZERO);
        L.flags |= B_SKIP0;
    }
    // Without this branch a missing value is normalised and looked up like any other value.
    const bool missBranch = zv->miss != 0 && zv->miss != ZIPM_CATEGORY;
    if (missBranch) {
        zipcod(L, kMissing, L.flags | B_IF);
        o.line("else do;");
        zcodind(c, 3);
    }
    // Skipped when the from variable was filled above. Otherwise it falls inside the else block,
    // if there is one, so missing values bypass both the normalisation and the look-up.
    if (!(flags & ZCOD_FROM) || !zv->xname) zcodnorm(c, L.cls, nullptr, 0);
    lookup(L, form);
    if (missBranch) {
        zcodind(c, -3);
        o.line("end;");
    }
    return rc;
}
