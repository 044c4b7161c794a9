// Level and column statistics of an input: the modal level (smoothed for ordered class inputs),
// the median levels and each derived column's frequency, weight, mean, standard deviation,
// minimum and maximum.
#include <algorithm>
#include <cmath>

#include "codegen/ipstats.h"
#include "codegen/ipvarutil.h"
#include "frame/catalog/qmcatalog.h"
#include "numeric/missing.h"
#include "zav/calls.h"

namespace {

constexpr double kEps = 1.1368683772161608e-13;   // relative zero of the level statistics
constexpr int kSmoothRounds = 10;                 // smoothing gives up after this many rounds
constexpr int kReportRound = 9;                   // the round whose mode count is noted anyway

// Smooth the usable levels' frequencies until one mode stands out. a: n frequencies.
void smoothMode(ZIPVAR* zv, const int32_t* usable, double* a, int32_t n, double T) {
    // If no scratch block can be had, smoothing is skipped and the mode and mode count set by
    // zipsmooth stand.
    double* b = zipv::scratch(n);
    if (!b) return;
    for (int round = 1; round <= kSmoothRounds; ++round) {
        for (int32_t i = 0; i < n; ++i) {
            double left = i > 0 ? a[i - 1] : 0, right = i + 1 < n ? a[i + 1] : 0;
            // Each value becomes 1/8 of its left neighbour, 6/8 of itself and 1/8 of its right
            // one, an absent neighbour counting as 0, so the surroundings decide between equal
            // peaks. Frequencies 4, 4, 1 become 3.5, 3.625, 1.25, and the second level is the mode
            // after one round.
            b[i] = (left + 6 * a[i] + right) / 8;
        }
        int32_t p = 0;
        for (int32_t i = 1; i < n; ++i)
            if (b[i] > b[p]) p = i;
        int32_t k = 0;
        // T is the total before smoothing, so the tolerance is the same in each round. Position p
        // passes its own test, hence k is at least 1.
        for (int32_t i = 0; i < n; ++i)
            if (b[i] >= b[p] - kEps * T) ++k;
        std::copy(b, b + n, a);
        // The last round only reports failure; mode and nmodes keep what zipsmooth gave them.
        if (round == kSmoothRounds) {
            xlogf("%3zSmoothing variable %*v failed to produce a unique mode.", (int)zv->name.curlen, zv->name.text);
            break;
        }
        if (k == 1 || round == kReportRound)
            xlogf("%3zSmoothing variable %*v %i times yields %i modes.", (int)zv->name.curlen, zv->name.text, round, k);
        if (k == 1) {
            zv->mode = usable[p];
            zv->nmodes = 1;
            break;
        }
    }
    zipv::releaseScratch(b);
}

}  // namespace

int zipsmooth(ZIPVAR* zv, ZALLOC* pool) {
    if (zv->cats != 0) {
        // freq can be null, but usable() is then false for each level, so the loops below do not
        // read it.
        const double* freq = zipv::levelFreqs(zv);
        int32_t cats = zipv::levels(zv);
        double T = 0;
        int32_t nusable = 0;
        for (int32_t l = 0; l < cats; ++l)
            if (zipv::usable(zv, l)) T += freq[l], ++nusable;
        // Tsum keeps the true total for the medians and the stored counts; T may be forced to 1
        // below so that dividing by it stays defined.
        double Tsum = T;
        if (!(T > 0)) {
            zv->std = 0;
            T = 1;
        }
        if (zv->level != ZIPL_NOMINAL) {
            zv->medlow = zv->medhigh = 0;
            if (Tsum > 0) {
                bool lowSet = false, highSet = false;
                double run = 0;
                for (int32_t l = 0; l < cats && !highSet; ++l) {
                    if (!zipv::usable(zv, l)) continue;
                    run += freq[l];
                    // The low median is the first level whose running total reaches half, the high
                    // one the first that passes it. Frequencies 2, 1, 3 have half 3: the running
                    // total is 3 at level 1 (low) and 6 at level 2 (high). With 1, 3, 2 both are
                    // level 1.
                    if (!lowSet && run >= Tsum / 2 - kEps * Tsum) zv->medlow = l, lowSet = true;
                    if (run >= Tsum / 2 + kEps * Tsum) zv->medhigh = l, highSet = true;
                }
            }
        }
        double M = -1;
        zv->mode = 0;
        for (int32_t l = 0; l < cats; ++l)
            if (zipv::usable(zv, l) && freq[l] > M) M = freq[l], zv->mode = l;
        if (M > 0) {
            // Levels within one percent of the top count as modes: a maximum of 200 gives the
            // limit 198, so 199 counts and 197 does not.
            zv->maxfq = M - M / 100;
            zv->nmodes = 0;
            for (int32_t l = 0; l < cats; ++l)
                if (zipv::usable(zv, l) && freq[l] >= zv->maxfq) ++zv->nmodes;
        } else {
            zv->maxfq = M;
            zv->nmodes = 0;
        }
        if (zv->nmodes >= 2 && cats >= 3 && zv->level != ZIPL_NOMINAL) {
            int32_t* usable = static_cast<int32_t*>(xmalloc(zav_host->galloc, sizeof(int32_t) * nusable + 1, 0x2004));
            double* a = zipv::scratch(nusable);
            if (usable && a) {
                int32_t n = 0;
                for (int32_t l = 0; l < cats; ++l)
                    if (zipv::usable(zv, l)) usable[n] = l, a[n] = freq[l], ++n;
                smoothMode(zv, usable, a, n, Tsum);
            }
            if (usable) xmfree(zav_host->galloc, usable, -1, 4);
            zipv::releaseScratch(a);
        }
        if (!zipv::columns(zv, pool)) return 1016;
        for (int32_t c = 0; c < zv->dim; ++c) {
            double mean = 0, var = 0, mn = ZMISSING, mx = ZMISSING;
            for (int32_t l = 0; l < cats; ++l)
                if (zipv::usable(zv, l)) mean += freq[l] * zipv::code(zv, l, c);
            mean /= T;
            bool first = true;
            for (int32_t l = 0; l < cats; ++l) {
                if (!zipv::usable(zv, l)) continue;
                double v = zipv::code(zv, l, c), d = v - mean;
                var += freq[l] / T * d * d;
                if (first || v < mn) mn = v;
                if (first || v > mx) mx = v;
                first = false;
            }
            // var was formed with divisor T; T / (T - 1) turns it into the sample variance. Codes
            // 0 and 1 with frequencies 1 and 3 give mean 0.75, var 0.1875 and sd 0.5. A total of 1
            // or less gives 0 instead of dividing by zero.
            double sd = T > 1.000000000001 ? std::sqrt(std::max(0.0, var * T / (T - 1))) : 0.0;
            // Rounding noise is cleared to an exact 0, because zipstdize recognises a constant
            // column by comparing stdx with 0.
            if (kEps * std::fabs(mean) > sd) sd = 0;
            else if (kEps * sd > std::fabs(mean)) mean = 0;
            zv->freqx[c] = zv->weightx[c] = Tsum;
            zv->meanx[c] = mean;
            zv->stdx[c] = sd;
            zv->minx[c] = mn;
            zv->maxx[c] = mx;
        }
        return 0;
    }

    // An interval input: the summary-database record's statistics.
    zipv::IntervalStats v = zipv::intervalStats(zv);
    if (!zipv::columns(zv, pool)) return 1016;
    if (!(v.W > 0)) zv->std = 0;
    for (int32_t c = 0; c < zv->dim; ++c) {
        zv->weightx[c] = v.W;
        zv->freqx[c] = v.count;
        // The missing-value indicator column gets zeros here; zipstdize works out its location and
        // scale from the counts, not from these.
        if (zv->miv && c == zv->mivx) {
            zv->meanx[c] = zv->stdx[c] = zv->minx[c] = zv->maxx[c] = 0;
        } else if (!(v.W > 0)) {
            zv->meanx[c] = zv->stdx[c] = zv->minx[c] = zv->maxx[c] = ZMISSING;
        } else {
            zv->meanx[c] = v.S / v.W;
            zv->stdx[c] = v.sd;
            zv->minx[c] = v.min;
            zv->maxx[c] = v.max;
        }
    }
    return 0;
}
