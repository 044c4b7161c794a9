// The variables of the MORVEN benchmark against the plain dynamic programme: the same fine bins
// and constraints for both, made from a seed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One variable: its fine bins and its PARAM= row, with the defaults already applied.
struct BenchVar {
    std::string name;
    std::vector<double> low, high, woe, trend;   // per fine bin
    std::vector<int32_t> G, B;                   // per fine bin
    int32_t minBinG = 0, minBinB = 0, minBinTol = 0, maxBinTol = 0;
    double minBinWidth = 0, maxBinWidth = 0;
    int32_t minnumbin = 1, maxnumbin = 1;
    double minBinDiff = 0;
    int32_t woetrend = 0;

    int32_t n() const { return (int32_t)G.size(); }
};

// nvars variables of n fine bins each: counts of 40 to 240 observations per fine bin whose bad
// rate drifts up or down with noise, bins of at least 2% of the observations, 2 to 10 bins,
// minBinDiff 0.01, the trend asked for in four variables out of five.
std::vector<BenchVar> benchVars(int nvars, int n, uint64_t seed);

// The binning of one variable as both programmes report it.
struct BenchResult {
    int status = 2;                  // 0 OPTIMAL, 1 INFEASIBLE, -1 ERROR, 2 NO TIME
    std::vector<int> starts, ends;   // per bin: first fine bin and one past its last
    std::vector<double> woe;         // per bin
    double loss = 0;                 // sum of the bins' losses
    bool trendDropped = false;
};

// The loss of information of the bin of fine bins s .. e - 1 with weight of evidence W, summed
// in row order as both programmes sum it.
double benchLoss(const BenchVar& v, int s, int e, double W);
