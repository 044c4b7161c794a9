// Replacement values of an input: the single replacement number and the codes written for a
// missing value and for an unrecognised level.
#include "codegen/ipstats.h"
#include "codegen/ipvarutil.h"
#include "numeric/missing.h"
#include "zav/calls.h"

namespace {

// The replacement code of column c under a missing-value code.
double replacement(const ZIPVAR* zv, int32_t how, int32_t c) {
    // A statistic whose array was not made counts as missing.
    auto stat = [&](const double* a) { return a ? a[c] : ZMISSING; };
    switch (how) {
    case ZIPM_CATEGORY:
    case ZIPM_NUMBER:
        // These two codes have no statistic behind them, so the column gets the placeholder. fill
        // can still arrive here, because the indicator alone makes the array necessary.
        return ZIP_PLACEHOLDER;
    case ZIPM_MEAN:
        return stat(zv->meanx);
    case ZIPM_MIDRANGE:
        // Halfway between the extremes: a minimum of 2 and a maximum of 10 give 6.
        return (stat(zv->maxx) + stat(zv->minx)) / 2;
    case ZIPM_MODE: {
        if (zv->nmodes == 1) return zipv::code(zv, zv->mode, c);
        // Several modal levels: the mean of their codes (none at all: no replacement).
        const double* freq = zipv::levelFreqs(zv);
        double sum = 0;
        int32_t n = 0;
        // Levels whose frequency reaches maxfq are averaged column by column: two modal levels
        // coded 1 and 0 in a column give 0.5.
        for (int32_t l = 0, cats = zipv::levels(zv); l < cats; ++l)
            if (zipv::usable(zv, l) && freq[l] >= zv->maxfq) sum += zipv::code(zv, l, c), ++n;
        return n > 0 ? sum / n : ZMISSING;
    }
    case ZIPM_MEDIAN:
        // When medlow and medhigh are the same level, this is simply that level's code.
        return (zipv::code(zv, zv->medlow, c) + zipv::code(zv, zv->medhigh, c)) / 2;
    default:
        return ZMISSING;
    }
}

// Fill an array of dim replacement codes; with the indicator, its column gets 1 (0 when it is
// not wanted there).
void fill(const ZIPVAR* zv, double* a, int32_t how, bool indicator) {
    for (int32_t c = 0; c < zv->dim; ++c) {
        // The indicator column is settled first, since no statistic applies to it. zipmiss passes
        // true for missing values and false for unrecognised levels.
        if (zv->miv && c == zv->mivx) a[c] = indicator ? 1.0 : 0.0;
        else a[c] = replacement(zv, how, c);
    }
}

inline bool either(const ZIPVAR* zv, int32_t code) { return zv->miss == code || zv->unrec == code; }

}  // namespace

// The statistics and level counts of zv must be ready before the call. Returns 0, 4 after a
// warning, 2000 for an option that does not suit the variable, 1016 when memory runs out and 9999
// for an inconsistent record.
int zipmiss(ZIPVAR* zv, ZALLOC* pool) {
    int status = 0;
    const int len = zv->name.curlen;
    const char* name = zv->name.text;
    if (either(zv, ZIPM_MODE) || either(zv, ZIPM_MEDIAN)) {
        // Mode and median are picked among class levels, so a variable without any cannot use
        // them.
        if (zv->cats == 0) {
            xlogf("%1zVariable %*v must be specified in a CLASS statement in PROC TIRN in order to be used with "
                  "MISSING=MEDIAN, MISSING=MODE, UNREC=MEDIAN, or UNREC=MODE.",
                  len, name);
            return 2000;
        }
        // A median needs ordered levels, which a nominal variable lacks.
        if (zv->level == ZIPL_NOMINAL && either(zv, ZIPM_MEDIAN)) {
            xlogf("%1zVariable %*v must be specified as LEVEL=ORDINAL or INTERVAL in order to be used with "
                  "MISSING=MEDIAN or UNREC=MEDIAN.",
                  len, name);
            return 2000;
        }
        // Only a warning: replacement averages the codes of the tied levels.
        if (either(zv, ZIPM_MODE) && zv->nmodes > 1) {
            xlogf("%2zVariable %*v does not have a unique mode.", len, name);
            status = 4;
        }
    }
    if (either(zv, ZIPM_MIDRANGE) && zv->level != ZIPL_INTERVAL) {
        xlogf("%1zVariable %*v must be specified as LEVEL=INTERVAL in order to be used with MISSING=MIDRANGE or "
              "UNREC=MIDRANGE.",
              len, name);
        return 2000;
    }
    // With no generated columns the input is a single number, so one replacement number is enough.
    // Under ZIPM_NUMBER, missnum is already given and must be kept.
    if (zv->dums == 0 && zv->trans == 0 && zv->miss != ZIPM_NUMBER) {
        if (zv->cats != 0) {
            if (zv->level == ZIPL_ORDINAL) zv->missnum = zv->medlow;
            else if (zv->level == ZIPL_NOMINAL || zv->level == ZIPL_INTERVAL) zv->missnum = zv->mode;
        } else {
            // Without class levels, the replacement is the weighted mean: S = 30 and W = 4 give
            // 7.5. A total weight of 0 would divide by zero, so the result is then missing.
            zipv::IntervalStats v = zipv::intervalStats(zv);
            zv->missnum = v.W != 0 ? v.S / v.W : ZMISSING;
        }
    }
    // Relies on the order of the ZIPM codes: those from ZIPM_MEAN upwards need an array. The
    // indicator needs one under any code.
    bool needed = zv->miss >= ZIPM_MEAN || zv->miv;
    if (!needed && zv->missv) {
        xbug("zipmiss: zv->miss=%i and zv->miv=%i but zv->missv=%p", zv->miss, (int)zv->miv, (void*)zv->missv);
        return 9999;
    }
    if (needed) {
        // An array that is already there is filled again, not replaced.
        if (!zv->missv && !(zv->missv = zipv::poolDoubles(pool, zv->dim))) return 1016;
        fill(zv, zv->missv, zv->miss, true);
    }
    if (zv->unrec == zv->miss) {
        // Equal codes share one array, or both pointers are null, so a later write through one is
        // seen through the other.
        zv->unrecv = zv->missv;
    } else if (zv->unrec <= ZIPM_IGNORE) {
        if (zv->unrecv) {
            // Codes up to ZIPM_IGNORE use no array, so finding one means the record is
            // inconsistent.
            xbug("zipmiss: zv->unrec=%i but zv->unrecv=%p", zv->unrec, (void*)zv->unrecv);
            return 9999;
        }
    } else {
        if (!zv->unrecv && !(zv->unrecv = zipv::poolDoubles(pool, zv->dim))) return 1016;
        fill(zv, zv->unrecv, zv->unrec, false);
    }
    return status;
}
