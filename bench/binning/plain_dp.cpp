#include "plain_dp.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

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

Runs makeRuns(const BenchVar& v, double adjust) {
    Runs R;
    const int n = v.n();
    R.n = n;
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
            if (gg == 0 || bb == 0) gg += adjust, bb += adjust;
            R.W[i] = std::log((gg * ratio) / bb);
            double loss = 0;
            for (int r = s; r < e; ++r) loss += std::fabs(v.woe[r] - R.W[i]) * (double)((int64_t)v.G[r] + v.B[r]) / nt;
            R.L[i] = loss;
        }
    }
    R.sign.assign(n, 0);
    for (int r = 1; r < n; ++r) R.sign[r] = v.trend[r] > v.trend[r - 1] ? 1 : -1;
    return R;
}

// The least cost of every last bin (s, e) at position k, best[(e * kmax + k) * n + s], and the
// start of the bin before it. feasibility: joins cost their shortfall from the trend and bins
// cost nothing; otherwise bins cost their loss and joins must keep the trend rule, except the
// joins of keep (a binning given as its bins' starts, ends one past them).
struct Pass {
    std::vector<double> best;
    std::vector<int> from;
    double top = kInf;
    std::vector<std::pair<int, int>> bins;
};

Pass solve(const Runs& R, const BenchVar& v, bool feasibility, int trend, const std::vector<std::pair<int, int>>& keep) {
    const int n = R.n, K = R.kmax;
    Pass P;
    if (K == 0) return P;
    P.best.assign((size_t)(n + 1) * K * n, kInf);
    P.from.assign(P.best.size(), -1);
    auto cell = [&](int s, int e, int k) { return ((size_t)e * K + k) * n + s; };
    const int lastk = std::max(0, v.minnumbin - 1);   // a last bin's least position
    for (int e = 1; e <= n; ++e)
        if (R.ok[R.at(0, e)] && (e < n || lastk == 0)) P.best[cell(0, e, 0)] = feasibility ? 0.0 : R.L[R.at(0, e)];
    for (int s = 1; s < n; ++s) {
        const int sg = R.sign[s];
        for (int e = s + 1; e <= n; ++e) {
            const int i = R.at(s, e);
            if (!R.ok[i]) continue;
            const double W = R.W[i], L = R.L[i];
            for (int k = e == n ? std::max(1, lastk) : 1; k < K; ++k) {
                const double* prev = &P.best[cell(0, s, k - 1)];
                const double* Wprev = &R.W[R.at(0, s)];
                const bool kept = (int)keep.size() > k && keep[k] == std::make_pair(s, e);
                double top = kInf;
                int arg = -1;
                for (int s0 = 0; s0 < s; ++s0) {
                    if (prev[s0] == kInf) continue;
                    const double d = W - Wprev[s0];
                    double c;
                    if (feasibility) {
                        c = -sg * (d - sg * v.minBinDiff);
                        if (!(c > 0)) c = 0;
                    } else {
                        const bool allowed = trend ? sg * (d - sg * v.minBinDiff) > 0
                                                   : d - v.minBinDiff > 0 || d + v.minBinDiff < 0;
                        if (!allowed && !(kept && keep[k - 1].first == s0)) continue;
                        c = L;
                    }
                    const double val = prev[s0] + c;
                    if (val < top) top = val, arg = s0;
                }
                P.best[cell(s, e, k)] = top;
                P.from[cell(s, e, k)] = arg;
            }
        }
    }
    int bs = -1, bk = -1;
    for (int k = lastk; k < K; ++k)
        for (int s = 0; s < n; ++s)
            if (P.best[cell(s, n, k)] < P.top) P.top = P.best[cell(s, n, k)], bs = s, bk = k;
    for (int s = bs, e = n, k = bk; k >= 0; --k) {
        P.bins.insert(P.bins.begin(), {s, e});
        const int s0 = P.from[cell(s, e, k)];
        e = s;
        s = s0;
    }
    return P;
}

}  // namespace

BenchResult plainDp(const BenchVar& v, double adjust) {
    BenchResult res;
    const Runs R = makeRuns(v, adjust);
    int trend = v.woetrend;
    std::vector<std::pair<int, int>> keep;
    if (trend == 1) {
        Pass f = solve(R, v, true, 1, {});
        if (f.top == kInf) {
            res.status = 1;
            return res;
        }
        if (f.top > 1e-6) trend = 0, res.trendDropped = true;
        else keep = f.bins;
    }
    Pass m = solve(R, v, false, trend, keep);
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
