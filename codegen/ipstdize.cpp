// Standardisation of an input's derived columns: location, scale and inverse scale of each
// column by its STDIZE= method, the level codes and replacement codes standardised in place.
#include <cmath>
#include <algorithm>
#include <cstring>

#include "codegen/ipstats.h"
#include "codegen/ipvarutil.h"
#include "codegen/sdzutil.h"
#include "codegen/stdize.h"
#include "frame/catalog/qmcatalog.h"
#include "numeric/missing.h"
#include "zav/calls.h"

namespace {

using zsdz::isMissing;

constexpr double kEps = 1.1368683772161608e-13;   // a standardised code this small is 0
constexpr double kDelta = 4.440892098500628e-16;  // relative zero of the interval totals

// Byte offsets of the totals in the summary-database header.
constexpr size_t kMagnitudeAt = 376;
constexpr size_t kVardefAt = 384;
constexpr size_t kNobsAt = 480;
constexpr size_t kTotalAt = 504;

// The keyword of a method that interval inputs cannot use, or null.
const char* refusedForInterval(int32_t std) {
    // The interval branch has only the record's counts, sums and extremes to work from, not the
    // single values, so these methods are turned down by keyword.
    switch (std) {
    case ZSDZ_MEDIAN: return "MEDIAN";
    case ZSDZ_IQR: return "IQR";
    case ZSDZ_MAD: return "MAD";
    case ZSDZ_ABW: return "ABW";
    case ZSDZ_AHUBER: return "AHUBER";
    case ZSDZ_AGK: return "AGK";
    case ZSDZ_SPACING: return "SPACING";
    case ZSDZ_LEASTP: return "LEASTP";
    case ZSDZ_AWAVE: return "AWAVE";
    default: return nullptr;
    }
}

// The factor of the number of derived columns in a column's scale.
double dimFactor(int32_t std, int32_t dim) {
    // With 4 derived columns the sum's scale is multiplied by 4 and the root-type scales by 2.
    // Only classColumn calls this; the interval routines apply their own factor.
    if (std == ZSDZ_SUM) return dim;
    if (std == ZSDZ_EUCLEN || std == ZSDZ_USTD || std == ZSDZ_STD || (std >= 10 && std <= 17)) return std::sqrt((double)dim);
    return 1;
}

// (x - location) / scale through the multiplier r; a result within t of 0 is 0.
inline double standardise(double x, double location, double r, double t) {
    double v = (x - location) * r;
    return std::fabs(v) < t ? 0.0 : v;
}

// The column's name for messages: its derived name, else the input's.
ZSDZNAME columnName(const ZIPVAR* zv, int32_t c) {
    if (zv->namex && zv->namex[c].text) return {zv->namex[c].curlen, zv->namex[c].text};
    return {zv->name.curlen, zv->name.text};
}

// A class input's column c: the estimator on the levels' codes weighted by their frequencies.
// Returns the estimator's status; *skip when the inverse scale must be left as it is.
int classColumn(ZIPVAR* zv, int32_t c, const ZIPTOTALS& tot, double* scratch, bool* skip) {
    const double* freq = zipv::levelFreqs(zv);
    int32_t cats = zipv::levels(zv);
    // scratch is split into two halves of cats doubles, codes first and weights second, which is
    // why callers must supply 2 x cats.
    double* values = scratch;
    double* weights = scratch + cats;
    int32_t n = 0;
    double total = 0;
    for (int32_t l = 0; l < cats && freq; ++l) {
        if (zipv::usable(zv, l)) {
            values[n] = zipv::code(zv, l, c);
            weights[n] = freq[l];
        } else if (zipv::isMissingLevel(zv, l) && zv->missv && !isMissing(zv->missv[c])) {
            // The missing level takes part with its replacement code and its own frequency, so the
            // replacement influences the location and scale it is later standardised by.
            values[n] = zv->missv[c];
            weights[n] = freq[l];
        } else {
            continue;
        }
        total += weights[n];
        ++n;
    }
    // With nothing to weigh, or no frequencies at all, the estimator is not called and the column
    // keeps the location 0 and scale 1 set by zipstdize.
    if (!(total != 0)) return 0;

    ZSDZREQ rq{};
    rq.method = (uint32_t)zv->std;
    rq.tune = zv->tune;
    rq.nval = n;
    rq.values = values;
    rq.weights = weights;
    rq.colname = columnName(zv, c);
    std::memcpy(rq.vardef, tot.vardef, 8);
    int st = zsdzmeth(&rq);
    if (!isMissing(rq.loc)) zv->location[c] = rq.loc;
    if (!isMissing(rq.scale)) {
        if (rq.scale == 0) {
            xlogf("%2zThe estimated scale for %*v is zero and will be replaced by the range divided by 100.",
                  (int)rq.colname.len, rq.colname.text);
            // The range comes from minx and maxx, so the column statistics must have been taken
            // from the codes before they are standardised. A minimum of 2 and a maximum of 12 give
            // the scale 0.1.
            zv->unstdize[c] = (zv->maxx[c] - zv->minx[c]) * 0.01;
        } else {
            zv->unstdize[c] = rq.scale;
        }
    }
    zv->unstdize[c] *= dimFactor(zv->std, zv->dim);
    double scale = zv->unstdize[c];
    if (scale > 0) {
        double r = 1 / scale, t = kEps * scale;
        double loc = zv->location[c];
        if (zv->missv && !isMissing(zv->missv[c])) zv->missv[c] = standardise(zv->missv[c], loc, r, t);
        // unrecv may be the same array as missv; without the pointer test a shared entry would be
        // standardised twice.
        if (zv->unrecv && zv->unrecv != zv->missv && !isMissing(zv->unrecv[c]))
            zv->unrecv[c] = standardise(zv->unrecv[c], loc, r, t);
        if (zv->value)
            for (int32_t l = 0; l < cats; ++l)
                if (zipv::usable(zv, l)) {
                    double& v = zv->value[(int64_t)l * zv->dim + c];
                    v = standardise(v, loc, r, t);
                }
    }
    *skip = st > 4;
    return st;
}

// An interval input's indicator column: 1 for the n missing observations of A.
int indicatorColumn(ZIPVAR* zv, int32_t c, const ZIPTOTALS& tot, double n) {
    double A = tot.total, K = tot.magnitude;
    // When the missing count is negligible against the total, the column keeps location 0 and
    // scale 1. This also stops the division by A when both are 0.
    if (K * kDelta * A >= n) return 0;
    double p = n / A, rootdim = std::sqrt((double)zv->dim);
    double& loc = zv->location[c];
    double& scale = zv->unstdize[c];
    switch (zv->std) {
    case ZSDZ_MEAN: loc = p; break;
    // For a 0/1 column the sum and the sum of squares are both n. With n = 20, A = 100 and 4
    // columns the scales are 80 for SUM, about 8.94 for EUCLEN and about 0.894 for USTD.
    case ZSDZ_SUM: scale = n * zv->dim; break;
    case ZSDZ_EUCLEN: scale = std::sqrt(n) * rootdim; break;
    case ZSDZ_USTD: scale = std::sqrt(p) * rootdim; break;
    case ZSDZ_STD: {
        double d1 = zvardef(tot.vardef, tot.nobs, 1, A), d0 = zvardef(tot.vardef, tot.nobs, 0, A);
        // A divisor that is practically zero becomes 1, so the ratio d0 / d1 below stays finite.
        if (K * kDelta >= d1) d1 = 1;
        if (K * kDelta >= d0) d0 = 1;
        loc = p;
        scale = std::sqrt(p * (1 - p) * d0 / d1) * rootdim;
        break;
    }
    // Location and scale of 0.5 send 0 to -1 and 1 to +1. Methods in the default branch leave the
    // column as 0 and 1.
    case ZSDZ_MIDRANGE: loc = 0.5, scale = 0.5; break;
    default: break;
    }
    return 0;
}

// An interval input's value column, its missing values replaced by m when has_m.
void valueColumn(ZIPVAR* zv, int32_t c, const ZIPTOTALS& tot, const zipv::IntervalStats& v, double n) {
    double A = tot.total, W = v.W, S = v.S, mn = v.min, mx = v.max;
    // m is still in the input's own units here; zipstdize standardises missv[c] only after this
    // routine has used it.
    bool hasM = zv->missv && !isMissing(zv->missv[c]);
    double m = hasM ? zv->missv[c] : 0.0;
    double rootdim = std::sqrt((double)zv->dim);
    double& loc = zv->location[c];
    double& scale = zv->unstdize[c];
    switch (zv->std) {
    // The n missing observations count as n values of m. With n = 2, m = 5, S = 30, W = 8 and A =
    // 10 the location is 40 / 10 = 4; without a replacement it is 30 / 8 = 3.75.
    case ZSDZ_MEAN: loc = hasM ? (n * m + S) / A : S / W; scale = 1; break;
    case ZSDZ_SUM: loc = 0; scale = (hasM ? n * m + S : S) * zv->dim; break;
    case ZSDZ_EUCLEN: loc = 0; scale = std::sqrt(hasM ? n * m * m + v.U : v.U) * rootdim; break;
    case ZSDZ_USTD: loc = 0; scale = (hasM ? std::sqrt((n * m * m + v.U) / A) : std::sqrt(v.U / W)) * rootdim; break;
    case ZSDZ_STD:
        if (hasM) {
            double f = n / A, d = m - S / W;
            loc = S / W + f * d;
            double div = zvardef(tot.vardef, tot.nobs, 1, A);
            if (tot.magnitude * kDelta >= div) div = 1;
            // Pools two groups: the observed values, with sum of squares Q, and n copies of m. The
            // shift between them adds f * d * d * W. With W = 8, mean 3.75, n = 2, m = 5 and A =
            // 10, f is 0.2, d is 1.25, and 2.5 is added to Q.
            scale = std::sqrt((v.Q + f * d * d * W) / div) * rootdim;
        } else {
            loc = S / W;
            scale = (isMissing(v.sd) ? 1.0 : v.sd) * rootdim;
        }
        break;
    case ZSDZ_RANGE:
        // A replacement outside the observed values widens the range. For 0 to 10, m = 12 gives
        // location 0 and scale 12, and m = -2 gives location -2 and scale 12.
        loc = hasM && m < mn ? m : mn;
        scale = hasM && m > mx ? m - mn : hasM && m < mn ? mx - m : mx - mn;
        break;
    case ZSDZ_MIDRANGE:
        // The same widening for the midrange: 0 to 10 with m = 14 gives location 7 and scale 7.
        if (hasM && m > mx) loc = (m + mn) / 2, scale = (m - mn) / 2;
        else if (hasM && m < mn) loc = (m + mx) / 2, scale = (mx - m) / 2;
        else loc = (mn + mx) / 2, scale = (mx - mn) / 2;
        break;
    case ZSDZ_MAXABS:
        loc = 0;
        scale = std::fmax(std::fabs(mx), std::fabs(mn));
        if (hasM) scale = std::fmax(scale, std::fabs(m));
        break;
    default: break;
    }
}

}  // namespace

ZIPTOTALS ziptotals(const ZQMARENA* arena, const void* intrec) {
    ZIPTOTALS t{0, 0, {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}, 1};
    if (arena) {
        auto* h = reinterpret_cast<const char*>(&arena->info);
        double k;
        std::memcpy(&t.total, h + kTotalAt, 8);
        std::memcpy(&t.nobs, h + kNobsAt, 8);
        std::memcpy(t.vardef, h + kVardefAt, 8);
        std::memcpy(&k, h + kMagnitudeAt, 8);
        // isnormal turns down zero, subnormals, infinities and NaN, so the default of 1 stays for
        // them.
        if (std::isnormal(k) && k > 0) t.magnitude = k;
    }
    auto* v = static_cast<const QM_INTREC*>(intrec);
    // The negated test also catches a NaN total. The total has to be settled before nobs, which
    // falls back on it.
    if (!(t.total > 0) && v) t.total = v->n + (isMissing(v->nmiss) ? 0.0 : v->nmiss);
    if (!(t.nobs > 0)) t.nobs = t.total;
    return t;
}

int zipstdize(ZIPVAR* zv, ZALLOC* pool, const ZQMARENA* arena, double* scratch) {
    double** arrays[] = {&zv->location, &zv->stdize, &zv->unstdize};
    for (double** a : arrays) {
        if (*a) continue;
        if (!(*a = zipv::poolDoubles(pool, zv->dim))) return 1016;
        for (int32_t c = 0; c < zv->dim; ++c) (*a)[c] = a == &zv->location ? 0.0 : 1.0;
    }
    // A class input's meta is a class entry, not an interval record, so null is passed and no
    // count is read from it.
    ZIPTOTALS tot = ziptotals(arena, zv->cats == 0 ? zv->meta : nullptr);
    int status = 0;

    if (zv->cats != 0) {
        int32_t cats = zipv::levels(zv);
        double* own = nullptr;
        if (!scratch && zv->std != 0) {
            if (!(own = static_cast<double*>(xmalloc(pool, sizeof(double) * 2 * (size_t)(cats > 0 ? cats : 1), 8192))))
                return 1016;
            scratch = own;
        }
        for (int32_t c = 0; c < zv->dim; ++c) {
            zv->location[c] = 0;
            zv->unstdize[c] = 1;
            bool indicator = zv->miv && c == zv->mivx;
            bool skip = false;
            // Constant columns, and those whose deviation is missing, keep location 0 and scale 1.
            // The indicator column is exempt from this test.
            if (zv->std != 0 && (indicator || !(zv->stdx && (isMissing(zv->stdx[c]) || zv->stdx[c] == 0)))) {
                int st = classColumn(zv, c, tot, scratch, &skip);
                if (st > status) status = st;
            }
            if (!skip) zv->stdize[c] = zv->unstdize[c] > 0 ? 1 / zv->unstdize[c] : 0.0;
        }
        if (own) xmfree(pool, own, -1, 4);
        return status;
    }

    zipv::IntervalStats v = zipv::intervalStats(zv);
    // Weight of the missing observations: whatever part of the total the non-missing values do not
    // account for.
    double n = tot.total - v.W;
    for (int32_t c = 0; c < zv->dim; ++c) {
        zv->location[c] = 0;
        zv->unstdize[c] = 1;
        bool indicator = zv->miv && c == zv->mivx;
        bool plain = zv->std == 0 || !(v.W > 0) ||
                     (!indicator && zv->stdx && (isMissing(zv->stdx[c]) || zv->stdx[c] == 0));
        if (!plain) {
            // Refusal comes after the plain test, so a column with nothing to standardise raises
            // no message and does not change the status.
            if (const char* kw = refusedForInterval(zv->std)) {
                xlogf("%1zSTDIZE=%s does not work yet for VAR variables", kw);
                status = std::max(status, 2000);
            } else if (zv->std < 0 || zv->std > 17) {
                xlogf("std=%i? not working yet", zv->std);
                status = std::max(status, 2000);
            } else if (indicator) {
                indicatorColumn(zv, c, tot, n);
            } else {
                valueColumn(zv, c, tot, v, n);
                double scale = zv->unstdize[c];
                if (zv->missv && !isMissing(zv->missv[c]) && scale > 0)
                    zv->missv[c] = standardise(zv->missv[c], zv->location[c], 1 / scale, kEps * scale);
            }
        }
        zv->stdize[c] = zv->unstdize[c] > 0 ? 1 / zv->unstdize[c] : 0.0;
    }
    return status;
}
