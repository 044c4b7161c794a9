/*
 * Enumerates all ways to cut a variable's fine bins into adjacent runs, then picks the least loss
 * among those the trend rule admits. bruteForce first filters the cuts with binPasses, then
 * compares neighbouring bins through bruteWoe, and finally sums bruteLoss over each binning left.
 * The trend is settled before any loss is compared, since it decides which joins are admitted. The
 * work doubles with each fine bin, so this suits small variables.
 */
#include "brute.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

struct Totals {
    double g = 0, b = 0, n = 0;
};

Totals totals(const TestVar& var) {
    Totals t;
    for (int r = 0; r < var.n(); ++r) {
        t.g += var.G[r];
        t.b += var.B[r];
        // Widened before adding, so two large counts cannot overflow an int.
        t.n += (double)((int64_t)var.G[r] + var.B[r]);
    }
    return t;
}

}  // namespace

double bruteWoe(const TestVar& var, double adjust, int s, int e) {
    Totals t = totals(var);
    double g = 0, b = 0;
    for (int r = s; r < e; ++r) {
        g += var.G[r];
        b += var.B[r];
    }
    // Both counts are adjusted when either is zero, which keeps the ratio finite for a positive
    // adjust: 30 goods and 0 bads with 0.5 give 30.5 / 0.5. The totals stay unadjusted.
    if (g == 0 || b == 0) {
        g += adjust;
        b += adjust;
    }
    return std::log((g / b) * (t.b / t.g));
}

namespace {

bool binPasses(const TestVar& var, int s, int e) {
    double g = 0, b = 0;
    for (int r = s; r < e; ++r) {
        g += var.G[r];
        b += var.B[r];
    }
    double tol = g + b, width = var.high[e - 1] - var.low[s];
    // Bounds are inclusive. A NaN bound rejects nothing, because its comparisons are false.
    return !(var.minBinB > b || var.minBinG > g || var.minBinTol > tol || tol > var.maxBinTol ||
             var.minBinWidth > width || width > var.maxBinWidth);
}

// Needs r >= 1. Equal neighbouring trend values count as falling.
int trendSign(const TestVar& var, int r) { return var.trend[r] > var.trend[r - 1] ? 1 : -1; }

}  // namespace

double bruteLoss(const TestVar& var, double adjust, int s, int e) {
    Totals t = totals(var);
    double W = bruteWoe(var, adjust, s, e), loss = 0;
    // Weighted by the fine bin's share of all observations, not of the bin's, so the losses of a
    // binning's bins add up.
    for (int r = s; r < e; ++r) loss += std::fabs(var.woe[r] - W) * (double)((int64_t)var.G[r] + var.B[r]) / t.n;
    return loss;
}

BruteResult bruteForce(const TestVar& var, double adjust) {
    const int n = var.n();
    // A maxnumbin below 1 admits no binning at all, as even one bin exceeds 0.
    const int kmax = var.maxnumbin < 1 ? 0 : std::min(var.maxnumbin, n);
    const double diff = std::isnan(var.minBinDiff) ? 0.0 : var.minBinDiff;

    // Every binning that passes the count, width and number bounds.
    std::vector<std::vector<std::pair<int, int>>> binnings;
    // Bit r - 1 set means a cut before fine bin r. With n = 4, mask 5 gives (0,1), (1,3), (3,4).
    // The shift needs n from 1 to 32.
    for (uint32_t mask = 0; mask < (1u << (n - 1)); ++mask) {
        std::vector<std::pair<int, int>> bins;
        int s = 0;
        for (int r = 1; r <= n; ++r)
            if (r == n || (mask >> (r - 1) & 1u)) {
                bins.emplace_back(s, r);
                s = r;
            }
        const int m = (int)bins.size();
        if (m > kmax || m < var.minnumbin) continue;
        bool ok = true;
        for (auto& [a, b] : bins) ok = ok && binPasses(var, a, b);
        if (ok) binnings.push_back(bins);
    }

    BruteResult res;
    // Without any binning the trend is not what fails.
    if (binnings.empty()) return res;
    auto woe = [&](const std::pair<int, int>& bin) { return bruteWoe(var, adjust, bin.first, bin.second); };
    auto follows = [&](const std::vector<std::pair<int, int>>& bins, size_t m, int trend) {
        const double d = woe(bins[m]) - woe(bins[m - 1]);
        const int sg = trendSign(var, bins[m].first);
        // Strict: a difference of exactly diff does not follow. With sg = -1 and diff = 0.1, d =
        // -0.3 gives 0.2 and passes, while d = 0.3 gives -0.4 and fails. Without the trend, either
        // direction will do.
        return trend == 1 ? sg * (d - sg * diff) > 0 : (d - diff > 0 || d + diff < 0);
    };
    // A join of two bins of a binning: the bins and the position of the second.
    using Join = std::pair<std::pair<int, int>, std::pair<std::pair<int, int>, size_t>>;
    int trend = var.woetrend;
    // With the trend kept, the binning graph holds the joins of the feasibility pass's path too,
    // those that do not follow the trend included: one set per binning of the least shortfall
    // (the search keeps one of them).
    std::vector<std::vector<Join>> keptSets = {{}};
    if (trend == 1) {
        double least = std::numeric_limits<double>::infinity();
        std::vector<double> shortfalls;
        for (auto& bins : binnings) {
            // Added along the path, as the shortest path's distance is.
            double shortfall = 0;
            for (size_t m = 1; m < bins.size(); ++m) {
                int sg = trendSign(var, bins[m].first);
                double d = woe(bins[m]) - woe(bins[m - 1]);
                // Equals diff - sg * d: a rise of 0.1 where 0.3 is needed falls short by 0.2.
                double c = -sg * (d - sg * diff);
                shortfall += c > 0 ? c : 0;
            }
            shortfalls.push_back(shortfall);
            least = std::min(least, shortfall);
        }
        if (!(least <= 1e-6)) {
            res.trendDropped = true;
            trend = 0;
        } else {
            keptSets.clear();
            for (size_t k = 0; k < binnings.size(); ++k) {
                // Exact comparison works because least is a copy of one of these sums.
                if (shortfalls[k] != least) continue;
                std::vector<Join> kept;
                for (size_t m = 1; m < binnings[k].size(); ++m)
                    if (!follows(binnings[k], m, 1)) kept.push_back({binnings[k][m - 1], {binnings[k][m], m}});
                if (std::find(keptSets.begin(), keptSets.end(), kept) == keptSets.end()) keptSets.push_back(kept);
            }
        }
    }

    // The least loss with each set of kept joins.
    std::vector<double> bests;
    for (const std::vector<Join>& kept : keptSets) {
        double best = std::numeric_limits<double>::infinity();
        std::vector<double> costs;
        std::vector<std::pair<int, int>> argbins;
        for (auto& bins : binnings) {
            bool ok = true;
            for (size_t m = 1; ok && m < bins.size(); ++m)
                ok = follows(bins, m, trend) ||
                     std::find(kept.begin(), kept.end(), Join{bins[m - 1], {bins[m], m}}) != kept.end();
            if (!ok) continue;
            double cost = 0;
            for (auto& [a, b] : bins) cost += bruteLoss(var, adjust, a, b);
            costs.push_back(cost);
            // Strict, so the first binning in mask order wins a tie.
            if (cost < best) {
                best = cost;
                argbins = bins;
            }
        }
        if (costs.empty()) continue;
        bests.push_back(best);
        // Only the first set fills bins and optima; later sets just add their least loss.
        if (bests.size() > 1) continue;
        res.cost = best;
        res.bins = argbins;
        for (double c : costs)
            if (std::fabs(c - best) <= 1e-12 * std::max(1.0, std::fabs(best))) ++res.optima;
    }
    // Reached when no binning satisfies the difference rule; trendDropped may already be set.
    if (bests.empty()) return res;
    res.feasible = true;
    std::sort(bests.begin(), bests.end());
    // Sorted, so comparing with the last kept loss is enough to merge those equal within rounding.
    for (double b : bests)
        if (res.costs.empty() || std::fabs(b - res.costs.back()) > 1e-12 * std::max(1.0, std::fabs(b)))
            res.costs.push_back(b);
    if (res.costs.size() > 1) {
        // Which one the search keeps decides the bins.
        res.optima = 0;
        res.bins.clear();
        res.cost = res.costs.front();
    }
    return res;
}
