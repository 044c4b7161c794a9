#include "binning/morven_trendband.h"

#include <algorithm>

#include "binning/morven_arcs.h"

bool morVen_TrendBand(const morVenVarView& var, const morVenCand& cand, const int32_t* sign, ZALLOC* a,
                      morVenBandWork* work, morVenTrendBand* found) {
    const int32_t n = cand.n;
    *found = {};
    if (n < 2) return true;
    if (!work->woe.hold(a, n) || !work->at.hold(a, n)) return false;
    double* tails = work->woe.get();
    int64_t* at = work->at.get();
    for (int32_t st = 0; st < n; ++st) at[st] = cand.pairoff[st];
    const double mbd = var.minBinDiff, tol = MORVEN_TREND_TOLERANCE;
    for (int32_t s = 1; s < n; ++s) {
        // The runs that end at s, one at most per start (a start's runs come in the order of
        // their ends), by weight of evidence.
        int64_t m = 0;
        for (int32_t st = 0; st < s; ++st) {
            int64_t& p = at[st];
            while (p < cand.pairoff[st + 1] && cand.pairend[p] < s) ++p;
            if (p < cand.pairoff[st + 1] && cand.pairend[p] == s) tails[m++] = cand.woe[cand.pairfirst[p]];
        }
        if (m == 0) continue;
        std::sort(tails, tails + m);
        // With d = W - tail, which falls as the tail rises: across a rising boundary a join
        // that does not follow has d - mbd <= 0 and falls short by -(d - mbd); the tail of the
        // greatest such d - mbd tells of both kinds. Across a falling one, d + mbd >= 0 and the
        // shortfall d + mbd: the tail of the least.
        const bool rising = sign[s] > 0;
        for (int64_t p = cand.pairoff[s]; p < cand.pairoff[s + 1]; ++p) {
            const double W = cand.woe[cand.pairfirst[p]];
            double shortfall;
            if (rising) {
                const double* t = std::partition_point(tails, tails + m, [=](double x) { return W - x - mbd > 0; });
                if (t == tails + m) continue;
                shortfall = -(W - *t - mbd);
            } else {
                const double* t = std::partition_point(tails, tails + m, [=](double x) { return W - x + mbd >= 0; });
                if (t == tails) continue;
                shortfall = W - t[-1] + mbd;
            }
            found->within |= shortfall <= tol;
            found->atZero |= shortfall == 0;
            if (found->atZero) return true;
        }
    }
    return true;
}
