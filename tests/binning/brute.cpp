#include "brute.h"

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
    if (g == 0 || b == 0) {
        g += adjust;
        b += adjust;
    }
    return std::log((g * (t.b / t.g)) / b);
}

namespace {

bool binPasses(const TestVar& var, int s, int e) {
    double g = 0, b = 0;
    for (int r = s; r < e; ++r) {
        g += var.G[r];
        b += var.B[r];
    }
    double tol = g + b, width = var.high[e - 1] - var.low[s];
    return !(var.minBinB > b || var.minBinG > g || var.minBinTol > tol || tol > var.maxBinTol ||
             var.minBinWidth > width || width > var.maxBinWidth);
}

int trendSign(const TestVar& var, int r) { return var.trend[r] > var.trend[r - 1] ? 1 : -1; }

}  // namespace

double bruteLoss(const TestVar& var, double adjust, int s, int e) {
    Totals t = totals(var);
    double W = bruteWoe(var, adjust, s, e), loss = 0;
    for (int r = s; r < e; ++r) loss += std::fabs(var.woe[r] - W) * (double)((int64_t)var.G[r] + var.B[r]) / t.n;
    return loss;
}

BruteResult bruteForce(const TestVar& var, double adjust) {
    const int n = var.n();
    const int kmax = var.maxnumbin < 1 ? 0 : std::min(var.maxnumbin, n);
    const double diff = std::isnan(var.minBinDiff) ? 0.0 : var.minBinDiff;

    // Every binning that passes the count, width and number bounds.
    std::vector<std::vector<std::pair<int, int>>> binnings;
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
    int trend = var.woetrend;
    if (trend == 1) {
        double least = std::numeric_limits<double>::infinity();
        for (auto& bins : binnings) {
            double shortfall = 0;
            for (size_t m = 1; m < bins.size(); ++m) {
                int sg = trendSign(var, bins[m].first);
                double d = bruteWoe(var, adjust, bins[m].first, bins[m].second) -
                           bruteWoe(var, adjust, bins[m - 1].first, bins[m - 1].second);
                double c = -sg * (d - sg * diff);
                shortfall += c > 0 ? c : 0;
            }
            least = std::min(least, shortfall);
        }
        if (!(least <= 1e-6)) {
            res.trendDropped = true;
            trend = 0;
        }
    }

    double best = std::numeric_limits<double>::infinity();
    std::vector<double> costs;
    std::vector<size_t> allowed;
    for (size_t k = 0; k < binnings.size(); ++k) {
        auto& bins = binnings[k];
        bool ok = true;
        for (size_t m = 1; ok && m < bins.size(); ++m) {
            double d = bruteWoe(var, adjust, bins[m].first, bins[m].second) -
                       bruteWoe(var, adjust, bins[m - 1].first, bins[m - 1].second);
            int sg = trendSign(var, bins[m].first);
            ok = trend == 1 ? sg * (d - sg * diff) > 0 : (d - diff > 0 || d + diff < 0);
        }
        if (!ok) continue;
        double cost = 0;
        for (auto& [a, b] : bins) cost += bruteLoss(var, adjust, a, b);
        costs.push_back(cost);
        allowed.push_back(k);
        if (cost < best) {
            best = cost;
            res.bins = bins;
        }
    }
    if (allowed.empty()) return res;
    res.feasible = true;
    res.cost = best;
    for (double c : costs)
        if (std::fabs(c - best) <= 1e-12 * std::max(1.0, std::fabs(best))) ++res.optima;
    return res;
}
