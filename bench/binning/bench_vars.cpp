/*
 * Makes the benchmark's variables from a seed and scores a bin's loss. All variables draw in turn
 * from one generator, so the number and order of draws decide the data. Weights of evidence need
 * the variable's totals, so they follow in a second loop once the counts are drawn.
 */
#include "bench_vars.h"

#include <cmath>
#include <random>

std::vector<BenchVar> benchVars(int nvars, int n, uint64_t seed) {
    std::mt19937_64 rng(seed);
    // The top 53 bits scaled by 2^-53 give [0, 1) exactly, independent of how a library implements
    // its distributions.
    auto uni = [&](double a, double b) { return a + (b - a) * (double)(rng() >> 11) * 0x1.0p-53; };
    std::vector<BenchVar> vars((size_t)nvars);
    for (int v = 0; v < nvars; ++v) {
        BenchVar& x = vars[(size_t)v];
        x.name = "x" + std::to_string(v + 1);
        // The log-odds of a bad drift by up to 2 over the variable, with noise on each fine bin.
        const double slope = uni(-2, 2), base = uni(-1.5, 0.5);
        double at = 0, gt = 0, bt = 0;
        for (int r = 0; r < n; ++r) {
            const int32_t N = 40 + (int32_t)(rng() % 201);
            const double lo = base + slope * r / n + uni(-0.35, 0.35);
            int32_t b = (int32_t)std::lround(N / (1 + std::exp(-lo)));
            // At least one good and one bad in each fine bin keeps the logarithm below finite.
            if (b < 1) b = 1;
            if (b > N - 1) b = N - 1;
            x.G.push_back(N - b);
            x.B.push_back(b);
            x.low.push_back(at);
            at += 1 + (double)(rng() % 4);
            x.high.push_back(at);
            // The woetrend column says which way the weight of evidence should go.
            x.trend.push_back(-slope * r);
            gt += N - b;
            bt += b;
        }
        for (int r = 0; r < n; ++r) x.woe.push_back(std::log((x.G[r] * (bt / gt)) / x.B[r]));
        x.minBinTol = (int32_t)((gt + bt) * 0.025);
        x.maxBinTol = (int32_t)(gt + bt);
        x.maxBinWidth = at;
        x.minnumbin = 2;
        x.maxnumbin = 10;
        x.minBinDiff = 0.01;
        x.woetrend = rng() % 5 == 0 ? 0 : 1;
    }
    return vars;
}

double benchLoss(const BenchVar& v, int s, int e, double W) {
    // Divides by the whole variable's observations, not the run's, so that bin losses add up.
    double nt = 0;
    for (int r = 0; r < v.n(); ++r) nt += (double)((int64_t)v.G[r] + v.B[r]);
    double loss = 0;
    for (int r = s; r < e; ++r) loss += std::fabs(v.woe[r] - W) * (double)((int64_t)v.G[r] + v.B[r]) / nt;
    return loss;
}
