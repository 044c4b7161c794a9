// Completing an input-variable record, its level codes, and the coding entry of scoring code.
#include <cmath>
#include <cstring>

#include "codegen/codvar.h"
#include "codegen/ipvarutil.h"
#include "codegen/zcod.h"
#include "frame/catalog/qmcatalog.h"
#include "zav/calls.h"

namespace {

// An index of -1, or one at or past the level count, means there is no such level.
bool isLevelIndex(int32_t l, int32_t n) { return l >= 0 && l < n; }

// The divisor of encodings 4 and 8.
double divisor(const ZIPVAR* zv) {
    // A missing level takes no place on the scale: 5 levels give 4, or 3 if one of them is the
    // missing level.
    const bool hasMissing = isLevelIndex(zv->levmiss, zv->cats);
    return (double)(hasMissing ? zv->cats - 2 : zv->cats - 1);
}

}  // namespace

// The sign of cats picks the path: negative with a class entry derives everything from that entry,
// 0 is an interval input, and a positive count only has its dim filled in. Warnings raise the
// status to 4 and go on.
int zipcheck(ZIPVAR* zv) {
    int rc = 0;
    // Zero means not specified. The defaults must be set before the indicator tests below, which
    // compare against OMITCASE.
    if (zv->miss == 0) zv->miss = ZIPM_OMITCASE;
    if (zv->unrec == 0) zv->unrec = ZIPM_OMITCASE;
    if (zv->miv && zv->miss == ZIPM_OMITCASE) {
        xlogf("%2zSince MISSING=OMITCASE was specified, MISSINGNESSINDICATORVARIABLE will be ignored.");
        zv->miv = 0;
        rc = 4;
    }
    if (zv->miv && zv->miss == ZIPM_CATEGORY) {
        xlogf("%2zSince MISSING=CATEGORY was specified, MISSINGNESSINDICATORVARIABLE will be ignored.");
        zv->miv = 0;
        rc = 4;
    }
    const auto* cls = static_cast<const ZQMCLSENT*>(zv->meta);
    if (zv->cats < 0 && cls) {
        zv->cats = cls->rec.nlevels;
        const int32_t L = cls->rec.exclevel;
        if (zv->name.curlen == 0) {
            // The record's name buffer is the caller's; only its length can be set here.
            zv->name.curlen = (uint16_t)zcodtrim(cls->rec.name, 32).size();
        }
        // The name is taken only after its length has been set, so that the messages can show it.
        const std::string_view nm = zipname(zv);
        if (zv->miss == ZIPM_NUMBER) {
            xlogf("%1zMISSING=number cannot be used with a CLASS variable.");
            rc = 2000;
        } else if (zv->miss == ZIPM_CATEGORY) {
            // Under CATEGORY the missing level is coded like an ordinary one. Setting levmiss to
            // -1 keeps it in the usable count below.
            if (isLevelIndex(L, zv->cats)) {
                zv->levmiss = -1;
            } else {
                // With no missing level in the entry there is no category to code, so the input
                // falls back to OMITCASE with a warning.
                xmsgn(678, 240, (int)nm.size(), nm.data());
                zv->miss = ZIPM_OMITCASE;
                rc = std::max(rc, 4);
                zv->levmiss = L;
            }
        } else {
            zv->levmiss = L;
            if (!isLevelIndex(L, zv->cats)) zv->miss = ZIPM_OMITCASE;
        }
        // Only levels that are neither missing nor empty get codes. Of 5 levels with one missing
        // and one empty, 3 are usable: encoding 9 then makes 3 columns and encoding 6 makes 2.
        int32_t usable = 0;
        for (int32_t l = 0; l < zv->cats; ++l)
            if (l != zv->levmiss && !(zv->empty && zv->empty[l])) ++usable;
        if (zv->level <= 0) zv->level = ZIPL_NOMINAL;
        // The default encoding depends on the measurement level, so that level must be settled
        // first.
        if (zv->encode <= 0)
            zv->encode = zv->level == ZIPL_NOMINAL ? 9 : zv->level == ZIPL_ORDINAL ? 5 : zv->level == ZIPL_INTERVAL ? 1 : 0;
        if (zv->level == ZIPL_INTERVAL && cls->rec.type != 1) {
            xmsgn(678, 242, (int)nm.size(), nm.data());
            return 2000;
        }
        switch (zv->encode) {
        case 1: case 3: case 4: case 5: zv->dums = 1; break;
        case 2: case 8: zv->dums = 2; break;
        case 6: case 7: case 10: case 11: case 12: zv->dums = usable - 1; break;
        case 9: zv->dums = usable; break;
        default: zv->dums = -666; break;
        }
        // This happens when no level is usable and the encoding takes one column less than there
        // are levels.
        if (zv->dums == -1) zv->dums = 0;
        // The indicator column comes right after the code columns, counted from 0: with 3 codes it
        // is column 3 and dim is 4.
        if (zv->miv) zv->mivx = zv->dums;
        zv->dim = zv->omit || zv->dums < 0 ? 0 : zv->dums + (zv->miv ? 1 : 0);
        return rc;
    }
    if (zv->cats == 0) {
        // A nonzero dim marks a record that is already complete, so a repeated call leaves it
        // alone.
        if (zv->dim) return rc;
        zv->dums = 0;
        if (zv->level <= 0) zv->level = ZIPL_INTERVAL;
        const std::string_view nm = zipname(zv);
        if (zv->level == ZIPL_NOMINAL || zv->level == ZIPL_ORDINAL) {
            xmsgn(678, 232, (int)nm.size(), nm.data(), "VAR", zv->level == ZIPL_NOMINAL ? "NOMINAL" : "ORDINAL");
            return 2000;
        }
        if (zv->encode <= 0) zv->encode = 1;
        // Both choices need levels, which an interval input does not have.
        if (zv->miss == ZIPM_MODE || zv->miss == ZIPM_CATEGORY) {
            xmsgn(678, 241, (int)nm.size(), nm.data(), zv->miss == ZIPM_MODE ? "MODE" : "CATEGORY");
            rc = 2000;
        }
        if (zv->omit) {
            zv->trans = 0;
            zv->miv = 0;
            zv->dim = 0;
        } else {
            zv->trans = 1;
            // Column 0 is the value itself and column 1 the indicator.
            if (zv->miv) zv->mivx = 1;
            zv->dim = 1 + (zv->miv ? 1 : 0);
        }
        return rc;
    }
    if (zv->dim == 0 && !zv->omit) zv->dim = zv->dums + zv->trans + (zv->miv ? 1 : 0);
    return rc;
}

// Relies on the counts and encoding that zipcheck sets. The table has one row per stored level and
// dim columns; its memory comes from pool.
int zipenc(ZIPVAR* zv, ZALLOC* pool) {
    if (zv->dums <= 0) return 0;
    const int32_t n = zv->cats, m = zv->dums;
    zv->value = static_cast<double*>(xmalloc(pool, sizeof(double) * (size_t)n * (size_t)zv->dim, 8194));
    if (!zv->value) return 1016;
    // Rows of skipped levels and columns a case does not write stay 0; encoding 9 sets only its
    // single 1.
    std::memset(zv->value, 0, sizeof(double) * (size_t)n * (size_t)zv->dim);
    const double* freq = zipv::levelFreqs(zv);
    double T = 0;
    for (int32_t l = 0; l < n; ++l)
        if (zipv::usable(zv, l) && freq) T += freq[l];
    // Written this way the test also catches a NaN total. Dividing by 1 then avoids a division by
    // zero.
    if (!(T > 0)) {
        T = 1;
        zv->std = 0;
    }
    const double d = divisor(zv);
    double cum = 0, c7 = 0;
    int32_t k = 0;
    // k numbers the usable levels alone: a skipped level advances neither k nor the cumulative
    // share.
    for (int32_t l = 0; l < n; ++l) {
        if (!zipv::usable(zv, l)) continue;
        double* row = zv->value + (int64_t)l * zv->dim;
        const double p = freq ? freq[l] / T : 0;
        switch (zv->encode) {
        case 3: row[0] = k; break;
        case 4: row[0] = k / d; break;
        // The code is the middle of the level's share of the cumulative distribution: frequencies
        // 2, 3, 5 give 0.1, 0.35 and 0.75.
        case 5: row[0] = cum + p / 2; break;
        case 6:
            // Each level adds one more leading 1: with 3 columns the rows are 000, 100, 110 and
            // 111.
            for (int32_t j = 0; j < m; ++j) row[j] = j < k ? 1 : 0;
            break;
        case 7:
            // The scale depends only on the column count, so it is computed once, at the first
            // usable level; 2 columns give 0.75.
            if (k == 0) c7 = std::sqrt(1.5 * (m + 1) / ((double)(m + 1) * (m + 1) - 1));
            for (int32_t j = 0; j < m; ++j) row[j] = j < k ? c7 : -c7;
            break;
        case 8:
            row[0] = std::sin(2 * M_PI * k / d);
            row[1] = std::cos(2 * M_PI * k / d);
            break;
        case 9:
            if (k < m) row[k] = 1;
            break;
        case 10:
        case 11:
            for (int32_t j = 0; j < m; ++j) row[j] = j == k ? 1 : 0;
            // The last usable level has no column of its own. Encoding 10 leaves its row at 0 and
            // encoding 11 fills it with -1.
            if (k >= m && zv->encode == 11)
                for (int32_t j = 0; j < m; ++j) row[j] = -1;
            break;
        case 12: xlogf("encoding=simplex does not work yet"); break;
        default: break;
        }
        cum += p;
        ++k;
    }
    return 0;
}

int zcodvar(ZCOD* code, ZIPVAR* zv, const ZQMARENA* arena, uint32_t flags) {
    int rc = zipcheck(zv);
    // An input without columns gets no code, and the status of zipcheck stands.
    if (rc <= 4 && zv->dim >= 1) {
        const int w = (zv->encode == 1 || zv->encode == 2) ? zcodmisc(code, zv, arena, flags)
                                                           : zcodlook(code, zv, arena, flags);
        rc = w;
    }
    // The ABORT statement stops the scoring program from running on with an input that could not
    // be coded. It needs a line writer, hence the test.
    if (rc > 4 && code->lines) code->lines->line("ABORT; ***************************************;");
    return rc;
}
