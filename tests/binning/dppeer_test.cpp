// The binning against the benchmark's dynamic programmes on tables of small random variables:
// the fast programme gives the plain one's bins exactly, and MORVEN gives the programmes'
// status, trend decision and loss, and their bins wherever one binning alone is least. The
// cases reach the trend's joins that fall short by nothing or by no more than the tolerance,
// where the feasibility pass cannot be told from the sweep of the binning graph.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "bench/binning/bench_vars.h"
#include "bench/binning/dp_runs.h"
#include "bench/binning/fast_dp.h"
#include "bench/binning/plain_dp.h"
#include "binning/morven_run.h"
#include "binning/morven_trendband.h"
#include "brute.h"
#include "fixture.h"
#include "host/core/step.h"
#include "zav/calls.h"

namespace {

// How a case makes its variables.
enum class Diff {
    Random,      // minBinDiff drawn from 0.001 .. 0.3
    Zero,        // minBinDiff 0
    AtZero,      // exactly the difference of two adjacent runs: that join falls short by 0
    WithinTol    // that difference and half the tolerance: the join falls short by 5e-7
};

struct Case {
    const char* id;
    int trials;
    int32_t woetrend;
    bool ties;          // counts of 1 to 3: many runs share their weights of evidence
    Diff diff;
    int maxnumbin;      // 0: drawn from 1 .. n + 1
};

const Case kCases[] = {
    {"trend", 150, 1, false, Diff::Random, 0},
    {"no-trend", 150, 0, false, Diff::Random, 0},
    {"ties-no-difference", 150, 0, true, Diff::Zero, 0},
    {"ties-trend-no-difference", 150, 1, true, Diff::Zero, 0},
    {"trend-join-short-by-zero", 150, 1, false, Diff::AtZero, 0},
    {"trend-join-short-within-tolerance", 150, 1, false, Diff::WithinTol, 0},
    {"ties-trend-join-short-by-zero", 150, 1, true, Diff::AtZero, 3},
    {"few-bins-trend", 150, 1, false, Diff::Random, 2},
};

BenchVar randomBenchVar(const Case& c, std::mt19937_64& rng) {
    auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
    BenchVar v;
    const int n = 2 + (int)(rng() % 10);
    double at = 0, gt = 0, bt = 0;
    for (int r = 0; r < n; ++r) {
        const int32_t g = c.ties ? 1 + (int32_t)(rng() % 3) : 1 + (int32_t)(rng() % 40);
        const int32_t b = c.ties ? 1 + (int32_t)(rng() % 3) : 1 + (int32_t)(rng() % 40);
        v.G.push_back(g);
        v.B.push_back(b);
        v.low.push_back(at);
        at += 1 + (double)(rng() % 3);
        v.high.push_back(at);
        v.trend.push_back((double)(rng() % 3));
        gt += g;
        bt += b;
    }
    for (int r = 0; r < n; ++r) v.woe.push_back(std::log((v.G[r] * (bt / gt)) / v.B[r]));
    v.minBinTol = rng() % 3 == 0 ? (int32_t)(rng() % 30) : 0;
    v.maxBinTol = (int32_t)(gt + bt);
    v.maxBinWidth = at;
    v.maxnumbin = c.maxnumbin ? c.maxnumbin : 1 + (int32_t)(rng() % (n + 1));
    v.minnumbin = (int32_t)(rng() % std::min(v.maxnumbin + 1, 4));
    v.woetrend = c.woetrend;
    v.minBinDiff = c.diff == Diff::Random ? uni(0.001, 0.3) : 0.0;
    if ((c.diff == Diff::AtZero || c.diff == Diff::WithinTol) && n >= 2) {
        // Runs s0 .. s - 1 and s .. e - 1 whose difference d of weights of evidence (as the
        // binning computes them) sets minBinDiff, the trend at s going the way of d.
        const benchdp::Runs R = benchdp::makeRuns(v, 0.5);
        const int s = 1 + (int)(rng() % (n - 1));
        const int s0 = (int)(rng() % s), e = s + 1 + (int)(rng() % (n - s));
        const double d = R.W[R.at(s, e)] - R.W[R.at(s0, s)];
        v.minBinDiff = std::fabs(d) + (c.diff == Diff::WithinTol ? 5e-7 : 0.0);
        v.trend[s] = v.trend[s - 1] + (d > 0 ? 1 : -1);
    }
    return v;
}

TestVar toTestVar(const BenchVar& b, const std::string& name) {
    TestVar t;
    t.name = name;
    t.low = b.low, t.high = b.high, t.woe = b.woe, t.trend = b.trend, t.G = b.G, t.B = b.B;
    t.minBinG = b.minBinG, t.minBinB = b.minBinB, t.minBinTol = b.minBinTol, t.maxBinTol = b.maxBinTol;
    t.minBinWidth = b.minBinWidth, t.maxBinWidth = b.maxBinWidth;
    t.minnumbin = b.minnumbin, t.maxnumbin = b.maxnumbin, t.minBinDiff = b.minBinDiff, t.woetrend = b.woetrend;
    return t;
}

}  // namespace

TEST(BinningProperty, BinsAreTheDynamicProgrammesOnTablesOfSmallVariables) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.id);
        std::mt19937_64 rng(20261216);
        std::vector<BenchVar> bvars;
        std::vector<TestVar> tvars;
        std::vector<BenchResult> dp;
        for (int trial = 0; trial < c.trials; ++trial) {
            bvars.push_back(randomBenchVar(c, rng));
            tvars.push_back(toTestVar(bvars.back(), "x" + std::to_string(trial)));
            dp.push_back(fastDp(bvars.back(), 0.5));
            const BenchResult plain = plainDp(bvars.back(), 0.5);
            EXPECT_EQ(dp.back().status, plain.status) << trial;
            EXPECT_EQ(dp.back().trendDropped, plain.trendDropped) << trial;
            EXPECT_EQ(dp.back().loss, plain.loss) << trial;
            EXPECT_EQ(dp.back().starts, plain.starts) << trial;
            EXPECT_EQ(dp.back().ends, plain.ends) << trial;
        }
        TestCtx t(tvars);
        LogLines log;
        std::vector<std::vector<TestCtx::Bin>> bins(tvars.size());
        int within = 0, atZero = 0, unique = 0, dropped = 0;
        runWithKaldera(t, [&] {
            morVen_BinAll(&t.ctx);
            for (size_t v = 0; v < tvars.size(); ++v) {
                bins[v] = t.bins((int)v);
                BuiltCands b;
                ASSERT_TRUE(buildCands(t, (int)v, zav_host->alloc, &b));
                morVenBandWork work;
                morVenTrendBand band;
                ASSERT_TRUE(morVen_TrendBand(b.var, b.cand, b.sign.get(), zav_host->alloc, &work, &band));
                within += band.within && c.woetrend;
                atZero += band.atZero && c.woetrend;
            }
        });
        for (size_t v = 0; v < tvars.size(); ++v) {
            SCOPED_TRACE("trial " + std::to_string(v));
            const BenchVar& bv = bvars[v];
            const BenchResult& want = dp[v];
            ASSERT_EQ(t.ctx.statuses[v], want.status == 0 ? MORVEN_OPTIMAL : MORVEN_INFEASIBLE);
            EXPECT_EQ(bv.woetrend == 1 && t.ctx.woetrend[v] == 0, want.trendDropped);
            dropped += want.trendDropped;
            if (want.status != 0) continue;
            std::vector<int> starts, ends;
            double loss = 0;
            for (const TestCtx::Bin& bin : bins[v]) {
                const int s = (int)(std::find(bv.low.begin(), bv.low.end(), bin.low) - bv.low.begin());
                const int e = (int)(std::find(bv.high.begin(), bv.high.end(), bin.high) - bv.high.begin()) + 1;
                starts.push_back(s);
                ends.push_back(e);
                loss += benchLoss(bv, s, e, bin.woe);
            }
            EXPECT_NEAR(loss, want.loss, 1e-12 * std::max(1.0, want.loss));
            if (bruteForce(tvars[v], 0.5).optima == 1) {
                ++unique;
                EXPECT_EQ(starts, want.starts);
                EXPECT_EQ(ends, want.ends);
            }
        }
        // Each case reaches what it is for.
        EXPECT_GT(unique, c.trials / 4);
        if (c.diff == Diff::AtZero) {
            EXPECT_GT(atZero, c.trials / 2);
        }
        if (c.diff == Diff::WithinTol) {
            EXPECT_GT(within, c.trials / 2);
        }
        if (c.woetrend && !c.ties && c.diff == Diff::Random) {
            EXPECT_GT(dropped, 3);
        }
    }
}
