/*
 * Builds the table of runs that both solvers read, and turns a solver's filled tables into a
 * binning. binWith makes the runs once, then calls runPass for the trend's feasibility if asked
 * and again for the least loss. The first pass decides whether the trend holds and which joins the
 * second must accept.
 */
#include "dp_runs.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace benchdp {

Runs makeRuns(const BenchVar& v, double adjust) {
    Runs R;
    const int n = v.n();
    R.n = n;
    // With no bins allowed kmax is 0, runPass returns an infinite top and the status becomes 1.
    R.kmax = v.maxnumbin < 1 ? 0 : std::min(v.maxnumbin, n);
    R.ok.assign((size_t)(n + 1) * n, 0);
    R.W.assign(R.ok.size(), 0);
    R.L.assign(R.ok.size(), 0);
    double gt = 0, bt = 0, nt = 0;
    for (int r = 0; r < n; ++r) {
        gt += v.G[r];
        bt += v.B[r];
        nt += (double)((int64_t)v.G[r] + v.B[r]);
    }
    const double ratio = bt / gt;
    for (int s = 0; s < n; ++s) {
        double g = 0, b = 0;
        for (int e = s + 1; e <= n; ++e) {
            g += v.G[e - 1];
            b += v.B[e - 1];
            const double tol = g + b, width = v.high[e - 1] - v.low[s];
            const int i = R.at(s, e);
            R.ok[i] = !(v.minBinB > b || v.minBinG > g || v.minBinTol > tol || tol > v.maxBinTol ||
                        v.minBinWidth > width || width > v.maxBinWidth);
            double gg = g, bb = b;
            // The adjustment goes to both counts when either is zero, and only after the bounds
            // were tested on the real counts.
            if (gg == 0 || bb == 0) gg += adjust, bb += adjust;
            R.W[i] = std::log((gg / bb) * ratio);
            double loss = 0;
            for (int r = s; r < e; ++r) loss += std::fabs(v.woe[r] - R.W[i]) * (double)((int64_t)v.G[r] + v.B[r]) / nt;
            R.L[i] = loss;
        }
    }
    R.sign.assign(n, 0);
    // Equal trend values count as falling; sign[0] stays 0 because no bin precedes fine bin 0.
    for (int r = 1; r < n; ++r) R.sign[r] = v.trend[r] > v.trend[r - 1] ? 1 : -1;
    return R;
}

namespace {

// A pass of the solver: the tables, then the least last bin (least position, then least start)
// and the path back from it.
Pass runPass(const Runs& R, const BenchVar& v, bool feasibility, int trend, const Bins& keep, Solver solve) {
    Pass P;
    P.n = R.n;
    P.K = R.kmax;
    if (P.K == 0) return P;
    P.best.assign((size_t)(P.n + 1) * P.K * P.n, kInf);
    P.from.assign(P.best.size(), -1);
    solve(R, v, feasibility, trend, keep, &P);
    // Positions count from 0, so minnumbin 2 admits a last bin only from k = 1.
    const int n = P.n, lastk = std::max(0, v.minnumbin - 1);
    int bs = -1, bk = -1;
    for (int k = lastk; k < P.K; ++k)
        for (int s = 0; s < n; ++s)
            if (P.best[P.cell(s, n, k)] < P.top) P.top = P.best[P.cell(s, n, k)], bs = s, bk = k;
    // Reads from before e moves. With n = 10, last bin (6, 10) at k = 1 and from 0, the path
    // becomes (0, 6), (6, 10). If nothing was found bk is -1 and the bins stay empty.
    for (int s = bs, e = n, k = bk; k >= 0; --k) {
        P.bins.insert(P.bins.begin(), {s, e});
        const int s0 = P.from[P.cell(s, e, k)];
        e = s;
        s = s0;
    }
    return P;
}

}  // namespace

BenchResult binWith(const BenchVar& v, double adjust, Solver solve) {
    BenchResult res;
    const Runs R = makeRuns(v, adjust);
    int trend = v.woetrend;
    Bins keep;
    if (trend == 1) {
        Pass f = runPass(R, v, true, 1, {}, solve);
        if (f.top == kInf) {
            res.status = 1;
            return res;
        }
        // A total shortfall above 1e-6 drops the trend, leaving only the minBinDiff rule. A
        // smaller one counts as rounding, and keep lets the main pass use those joins although
        // they miss the strict test.
        if (f.top > 1e-6) trend = 0, res.trendDropped = true;
        else keep = f.bins;
    }
    Pass m = runPass(R, v, false, trend, keep, solve);
    if (m.top == kInf) {
        res.status = 1;
        return res;
    }
    res.status = 0;
    res.loss = m.top;
    for (auto [s, e] : m.bins) {
        res.starts.push_back(s);
        res.ends.push_back(e);
        res.woe.push_back(R.W[R.at(s, e)]);
    }
    return res;
}

}  // namespace benchdp
