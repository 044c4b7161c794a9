// What the benchmark's two dynamic programmes share: the runs of fine bins with their bounds,
// weights of evidence and losses, a pass's tables, and the binning made of a feasibility pass and
// a main pass.
#pragma once

#include <limits>
#include <utility>
#include <vector>

#include "bench_vars.h"

namespace benchdp {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The runs of fine bins s .. e - 1, stored by (e, s): whether they pass the bounds, their
// weight of evidence and loss.
struct Runs {
    int n = 0, kmax = 0;
    std::vector<char> ok;
    std::vector<double> W, L;
    std::vector<int> sign;   // per fine bin: +1 when woetrend rises into it, else -1
    int at(int s, int e) const { return e * n + s; }
};

Runs makeRuns(const BenchVar& v, double adjust);

// A binning given as its bins (first fine bin, one past the last).
using Bins = std::vector<std::pair<int, int>>;

// The least cost of every last bin (s, e) at position k, best[cell(s, e, k)], and the start of
// the bin before it (-1: none). feasibility: joins cost their shortfall from the trend and bins
// cost nothing; otherwise bins cost their loss and joins must keep the trend rule (trend 1) or
// differ by more than minBinDiff (trend 0), except the joins of keep. Among equal costs the
// least start before wins.
struct Pass {
    int n = 0, K = 0;
    std::vector<double> best;
    std::vector<int> from;
    double top = kInf;
    Bins bins;
    size_t cell(int s, int e, int k) const { return ((size_t)e * K + k) * n + s; }
};

// A pass's solver: fills best and from for every cell (cells of no binning keep kInf and -1).
using Solver = void (*)(const Runs& R, const BenchVar& v, bool feasibility, int trend, const Bins& keep, Pass* P);

// The least-loss binning of v (adjust: ADJUSTFACTOR) by the solver: the trend's feasibility
// pass first when the trend is asked for, then the main pass.
BenchResult binWith(const BenchVar& v, double adjust, Solver solve);

}  // namespace benchdp
