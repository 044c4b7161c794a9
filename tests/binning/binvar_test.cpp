// The binning of one variable: against a brute-force search, the mended faults, the edge cases
// of the constraints and the trend, the time limit, and the indexed arc build against the
// all-pairs build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "allpairs.h"
#include "binning/morven_arcs.h"
#include "binning/morven_binvar.h"
#include "binning/morven_cands.h"
#include "binning/morven_kaldera.h"
#include "binning/morven_run.h"
#include "binning/morven_tables.h"
#include "brute.h"
#include "fixture.h"
#include "host/core/memory.h"
#include "host/core/step.h"
#include "host/core/vector.h"
#include "host/ext/kaldera/graph.h"
#include "zav/calls.h"
#include "zav/missing.h"

namespace {

// Where in the fine bins a result bin lies: (start, end) from its low and high.
std::vector<std::pair<int, int>> binRuns(const TestVar& v, const std::vector<TestCtx::Bin>& bins) {
    std::vector<std::pair<int, int>> runs;
    for (const auto& b : bins) {
        int s = -1, e = -1;
        for (int r = 0; r < v.n(); ++r) {
            if (v.low[r] == b.low) s = r;
            if (v.high[r] == b.high) e = r + 1;
        }
        runs.emplace_back(s, e);
    }
    return runs;
}

TestVar randomVar(std::mt19937_64& rng) {
    auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
    const int n = 1 + (int)(rng() % 12);
    std::vector<int32_t> G(n), B(n);
    for (int r = 0; r < n; ++r) {
        G[r] = rng() % 5 == 0 ? 0 : 1 + (int32_t)(rng() % 40);
        B[r] = rng() % 5 == 0 ? 0 : 1 + (int32_t)(rng() % 40);
    }
    G[rng() % n] += 1;   // goods and bads somewhere
    B[rng() % n] += 1;
    TestVar v = makeVar("x", G, B);
    double at = uni(-5, 5);
    for (int r = 0; r < n; ++r) {
        v.low[r] = at;
        at += uni(0.5, 3);
        v.high[r] = at;
        v.woe[r] += std::normal_distribution<double>(0, 0.3)(rng);
        v.trend[r] = (double)(rng() % 3);
    }
    if (rng() % 3 == 0) v.minBinG = (int32_t)(rng() % 15);
    if (rng() % 3 == 0) v.minBinB = (int32_t)(rng() % 15);
    if (rng() % 3 == 0) v.minBinTol = (int32_t)(rng() % 40);
    if (rng() % 3 == 0) v.maxBinTol = 20 + (int32_t)(rng() % 200);
    if (rng() % 4 == 0) v.minBinWidth = uni(0, 3);
    if (rng() % 4 == 0) v.maxBinWidth = uni(2, 15);
    v.minnumbin = (int32_t)(rng() % 4);
    v.maxnumbin = rng() % 8 == 0 ? 0 : 1 + (int32_t)(rng() % (n + 2));
    v.woetrend = (int32_t)(rng() % 2);
    // A trend needs a difference of its own, so that no two bins tie with it exactly.
    v.minBinDiff = v.woetrend || rng() % 2 ? uni(0.001, 0.3) : 0.0;
    return v;
}

}  // namespace

TEST(BinningProperty, GraphSearchMatchesBruteForceOnRandomVariables) {
    // All the variables in one step, binned on one thread and on eight: the same bins, statuses
    // and log, and each variable's the brute force's.
    std::mt19937_64 rng(20260611);
    std::vector<TestVar> vars;
    std::vector<BruteResult> wants;
    for (int trial = 0; trial < 1200; ++trial) {
        vars.push_back(randomVar(rng));
        vars.back().name = "x" + std::to_string(trial);
        wants.push_back(bruteForce(vars.back(), 0.5));
    }
    std::vector<std::string> firstLog;
    std::vector<std::vector<TestCtx::Bin>> firstBins;
    for (int threads : {1, 8}) {
        ThreadOptions keep;
        keep.set(threads);
        TestCtx t(vars);
        LogLines log;
        std::vector<std::vector<TestCtx::Bin>> bins(vars.size());
        runWithKaldera(t, [&] {
            morVen_BinAll(&t.ctx);
            for (size_t v = 0; v < vars.size(); ++v) bins[v] = t.bins((int)v);
        });
        int feasible = 0, unique = 0, dropped = 0;
        for (size_t v = 0; v < vars.size(); ++v) {
            const TestVar& var = vars[v];
            const BruteResult& want = wants[v];
            SCOPED_TRACE("threads " + std::to_string(threads) + ", trial " + std::to_string(v) +
                         ", n = " + std::to_string(var.n()));
            EXPECT_EQ(log.count("Monotonicity is infeasible for variable " + var.name + " and"),
                      want.trendDropped ? 1 : 0);
            if (!want.feasible) {
                EXPECT_EQ(t.ctx.statuses[v], MORVEN_INFEASIBLE);
                EXPECT_EQ(log.count("WARNING: Variable " + var.name + " has no binning "), 1) << "the reason is given";
                EXPECT_TRUE(bins[v].empty());
                continue;
            }
            ++feasible;
            dropped += want.trendDropped;
            ASSERT_EQ(t.ctx.statuses[v], MORVEN_OPTIMAL);
            auto runs = binRuns(var, bins[v]);
            double cost = 0;
            for (size_t m = 0; m < runs.size(); ++m) {
                ASSERT_GE(runs[m].first, 0);
                ASSERT_GT(runs[m].second, runs[m].first);
                cost += bruteLoss(var, 0.5, runs[m].first, runs[m].second);
                EXPECT_EQ(bins[v][m].woe, bruteWoe(var, 0.5, runs[m].first, runs[m].second));
            }
            EXPECT_NEAR(cost, want.cost, 1e-12 * std::max(1.0, want.cost));
            if (want.optima == 1) {
                ++unique;
                EXPECT_EQ(runs, want.bins);
            }
        }
        // The random cases reach every kind of answer.
        EXPECT_GT(feasible, 300);
        EXPECT_GT(unique, 300);
        EXPECT_GT(dropped, 10);
        if (threads == 1) {
            firstLog = log.lines;
            firstBins = bins;
            continue;
        }
        EXPECT_EQ(log.lines, firstLog) << "the log of eight threads is that of one";
        for (size_t v = 0; v < vars.size(); ++v) {
            ASSERT_EQ(bins[v].size(), firstBins[v].size()) << v;
            for (size_t m = 0; m < bins[v].size(); ++m)
                EXPECT_TRUE(std::memcmp(&bins[v][m], &firstBins[v][m], sizeof(TestCtx::Bin)) == 0) << v << " " << m;
        }
    }
}

TEST(BinningFaults, EveryBinsLossCountsSoOneBinIsNotFree) {
    // Two groups of fine bins with very different risk: one bin over all of them was a path of
    // cost 0 (its loss sat on no arc) and always won; now it costs its loss and loses.
    TestVar v = makeVar("x", {50, 48, 52, 5, 4, 6}, {5, 6, 4, 50, 52, 48});
    v.minnumbin = 1;
    TestCtx t({v});
    std::vector<TestCtx::Bin> bins;
    runWithKaldera(t, [&] {
        EXPECT_EQ(morVen_BinVar(&t.ctx, 0), 0);
        bins = t.bins(0);
    });
    EXPECT_EQ(t.ctx.statuses[0], MORVEN_OPTIMAL);
    ASSERT_GE(bins.size(), 2u) << "the single bin won although it loses the most information";
    const BruteResult want = bruteForce(v, 0.5);
    double cost = 0;
    for (auto [s, e] : binRuns(v, bins)) cost += bruteLoss(v, 0.5, s, e);
    EXPECT_NEAR(cost, want.cost, 1e-12);
    EXPECT_LT(want.cost, bruteLoss(v, 0.5, 0, v.n()));
}

TEST(BinningFaults, PositionsStopAtTheFineBinsAndSizesAre64Bit) {
    useMorvenHost();
    zavh::runStep("MORVEN", [] {
        TestVar v = makeVar("x", std::vector<int32_t>(3000, 5), std::vector<int32_t>(3000, 7));
        v.maxnumbin = 3000;
        TestCtx t({v});
        morVenCandSize big{};
        ASSERT_EQ(morVen_CandSize(morVen_VarView(&t.ctx, 0), zav_host->alloc, {nullptr, nullptr}, &big), MORVEN_BUILT);
        // n + n(n-1)/2 (kmax - 1) candidates: far beyond 32 bits, where the old sizing wrapped.
        EXPECT_EQ(big.count, 3000 + (int64_t)3000 * 2999 / 2 * 2999);
        EXPECT_GT(big.count, (int64_t)INT32_MAX);

        // maxnumbin far above the fine bins (its default is the rows of all variables) gives the
        // same candidates as maxnumbin = n.
        TestVar a = makeVar("a", {3, 4, 5, 6, 7}, {7, 6, 5, 4, 3}), b = a;
        a.maxnumbin = 2000000000;
        b.maxnumbin = 5;
        TestCtx ta({a}), tb({b});
        morVenCandSize sa{}, sb{};
        morVen_CandSize(morVen_VarView(&ta.ctx, 0), zav_host->alloc, {nullptr, nullptr}, &sa);
        morVen_CandSize(morVen_VarView(&tb.ctx, 0), zav_host->alloc, {nullptr, nullptr}, &sb);
        EXPECT_EQ(sa.count, sb.count);
        EXPECT_EQ(sa.kmax, 5);
    });
}

TEST(BinningFaults, AGraphThatCannotBeHeldGivesErrorAndTheNextVariableGoesOn) {
    TestVar huge = makeVar("huge", std::vector<int32_t>(3000, 5), std::vector<int32_t>(3000, 7));
    huge.maxnumbin = 3000;
    TestVar small = makeVar("small", {10, 20, 30}, {30, 20, 10});
    TestCtx t({huge, small});
    LogLines log;
    runWithKaldera(t, [&] { morVen_BinAll(&t.ctx); });
    EXPECT_EQ(t.ctx.statuses[0], MORVEN_ERROR) << "the old sizing wrapped in 32 bits";
    const int64_t nodes = 3000 + (int64_t)3000 * 2999 / 2 * 2999 + 2;
    EXPECT_EQ(log.count("ERROR: Variable huge cannot be binned: its graph of " + std::to_string(nodes) +
                        " nodes and up to "),
              1)
        << log.all();
    EXPECT_EQ(t.ctx.statuses[1], MORVEN_OPTIMAL);
}

TEST(BinningFaults, NoGoodsOrNoBadsIsAnErrorAndGivesError) {
    struct Case {
        const char* id;
        std::vector<int32_t> G, B;
    } cases[] = {
        {"no-goods", {0, 0, 0}, {5, 6, 7}},
        {"no-bads", {5, 6, 7}, {0, 0, 0}},
        {"nothing", {0, 0}, {0, 0}},
    };
    for (const Case& c : cases) {
        TestVar bad = makeVar("bad", c.G, c.B), good = makeVar("good", {10, 20}, {20, 10});
        TestCtx t({bad, good});
        LogLines log;
        runWithKaldera(t, [&] { morVen_BinAll(&t.ctx); });
        EXPECT_EQ(t.ctx.statuses[0], MORVEN_ERROR) << c.id << ": the weights of evidence divided by zero";
        // Its message is an ERROR, as its status is (it used to be a warning counted as one).
        EXPECT_EQ(
            log.count("ERROR: Variable bad has no goods or no bads, so its weights of evidence cannot be computed."),
            1)
            << c.id;
        EXPECT_EQ(log.count("WARNING"), 0) << c.id << "\n" << log.all();
        EXPECT_EQ(t.ctx.nwarn, 0) << c.id;
        EXPECT_EQ(t.ctx.nbins[0], 0) << c.id;
        EXPECT_EQ(t.ctx.statuses[1], MORVEN_OPTIMAL) << c.id;
    }
}

// ---- a KALDERA whose calls fail on request ------------------------------------------------

namespace failing {

KLDR_OPS real, ops;
std::string call;    // the call that fails
int code = 0;        // with this code

template <class T>
T* adopt(T* obj) {
    if (obj) obj->ops = &ops;
    return obj;
}
KLDR_GRAPHPARMS* gpCreate(KLDR_INSTANCE* in, int* c) {
    if (call == "KLDR_GraphParms_Create") return *c = code, nullptr;
    return adopt(real.graphParmsCreate(in, c));
}
int gpSet(KLDR_GRAPHPARMS* p, int id, int64_t v) {
    return call == "KLDR_GraphParms_SetInt" ? code : real.graphParmsSetInt(p, id, v);
}
KLDR_GRAPH* gCreate(KLDR_GRAPHPARMS* p, int64_t n, int* c) {
    if (call == "KLDR_Graph_Create") return *c = code, nullptr;
    return adopt(real.graphCreate(p, n, c));
}
int64_t addArcs(KLDR_GRAPH* g, int64_t n, const int64_t* a, const int64_t* b, const double* cost, int64_t f, int* c) {
    if (call == "KLDR_Graph_AddArcs") return *c = code, 0;
    return real.graphAddArcs(g, n, a, b, cost, f, c);
}
int64_t addArcsFrom(KLDR_GRAPH* g, int64_t from, int64_t n, const int32_t* b, const double* cost, int64_t f, int* c) {
    if (call == "KLDR_Graph_AddArcsFrom") return *c = code, 0;
    return real.graphAddArcsFrom(g, from, n, b, cost, f, c);
}
int64_t addArcRanges(KLDR_GRAPH* g, int64_t nt, const int32_t* t, int64_t nh, const int32_t* h, const int32_t* below,
                     const int32_t* from, const double* cost, int64_t f, int* c) {
    if (call == "KLDR_Graph_AddArcRanges") return *c = code, -1;
    return real.graphAddArcRanges(g, nt, t, nh, h, below, from, cost, f, c);
}
KLDR_SPPARMS* spCreate(KLDR_INSTANCE* in, int* c) {
    if (call == "KLDR_ShortPathParms_Create") return *c = code, nullptr;
    return adopt(real.shortPathParmsCreate(in, c));
}
int spSet(KLDR_SPPARMS* p, int id, int64_t v) {
    return call == "KLDR_ShortPathParms_SetInt" ? code : real.shortPathParmsSetInt(p, id, v);
}
KLDR_SPRESULT* solve(KLDR_GRAPH* g, KLDR_SPPARMS* p, int64_t s, int* c) {
    if (call == "KLDR_ShortPath_Solve") return *c = code, nullptr;
    return adopt(real.shortPathSolve(g, p, s, c));
}
int getPath(KLDR_SPRESULT* r, int64_t s, int64_t t) {
    return call == "KLDR_ShortPath_GetPath" ? code : real.shortPathGetPath(r, s, t);
}

void install(KLDR_INSTANCE* in, const char* which, int withCode) {
    real = *in->ops;
    ops = real;
    ops.graphParmsCreate = gpCreate;
    ops.graphParmsSetInt = gpSet;
    ops.graphCreate = gCreate;
    ops.graphAddArcs = addArcs;
    ops.graphAddArcsFrom = addArcsFrom;
    ops.graphAddArcRanges = addArcRanges;
    ops.shortPathParmsCreate = spCreate;
    ops.shortPathParmsSetInt = spSet;
    ops.shortPathSolve = solve;
    ops.shortPathGetPath = getPath;
    call = which;
    code = withCode;
    in->ops = &ops;
}

}  // namespace failing

TEST(BinningFaults, EveryKalderaCodeIsCheckedAndNamesItsCall) {
    const char* calls[] = {"KLDR_GraphParms_Create", "KLDR_GraphParms_SetInt", "KLDR_Graph_Create",
                           "KLDR_Graph_AddArcs",     "KLDR_Graph_AddArcRanges",    "KLDR_ShortPathParms_Create",
                           "KLDR_ShortPathParms_SetInt",
                           "KLDR_ShortPath_Solve",   "KLDR_ShortPath_GetPath"};
    for (int trend = 0; trend <= 1; ++trend)
        for (const char* call : calls)
            for (int code : {KLDR_NOMEM, KLDR_E_STATE}) {
                // The arcs between bins go in by KLDR_Graph_AddArcRanges, those of the source
                // and the sink by KLDR_Graph_AddArcs.
                std::vector<int32_t> G(80), B(80);
                for (int r = 0; r < 80; ++r) G[r] = 10 + r + r * 7 % 5, B[r] = 100 - r;
                TestVar v = makeVar("x", G, B);
                v.maxnumbin = 4;
                v.woetrend = trend;
                TestCtx t({v});
                LogLines log;
                runWithKaldera(t, [&] {
                    failing::install(t.ctx.instance, call, code);
                    morVen_BinAll(&t.ctx);
                    t.ctx.instance->ops = &failing::real;
                });
                const std::string id = std::string(call) + (trend ? " (trend)" : "") + " " + std::to_string(code);
                // Memory running out is the graph's not fitting; another code names the call.
                const std::string msg = code == KLDR_NOMEM
                                            ? "ERROR: Variable x cannot be binned: its graph of "
                                            : "ERROR: Variable x cannot be binned: " + std::string(call) +
                                                  " failed with return code = " + std::to_string((long)code) + ".";
                EXPECT_EQ(log.count(msg), 1) << id << "\n" << log.all();
                EXPECT_EQ(t.ctx.statuses[0], MORVEN_ERROR) << id << ": a failed call was ignored";
                EXPECT_EQ(t.ctx.nbins[0], 0) << id;
            }
}

TEST(BinningFaults, AnArcKalderaRefusesEndsTheVariableWithItsMessages) {
    TestVar v = makeVar("x", {10, 20, 30}, {30, 20, 10});
    v.woe[1] = std::nan("");   // a missing fine weight of evidence makes a missing loss
    TestCtx t({v, makeVar("y", {10, 20}, {20, 10})});
    LogLines log;
    runWithKaldera(t, [&] { morVen_BinAll(&t.ctx); });
    EXPECT_EQ(t.ctx.statuses[0], MORVEN_ERROR);
    EXPECT_EQ(log.count("ERROR: KALDERA: the arc from node "), 1) << log.all();
    // The missing cost is of the arcs into a bin, handed over as ranges of tails.
    EXPECT_EQ(log.count("ERROR: Variable x cannot be binned: KLDR_Graph_AddArcRanges failed with return code = " +
                        std::to_string((long)KLDR_E_COST) + "."),
              1);
    EXPECT_EQ(t.ctx.statuses[1], MORVEN_OPTIMAL);
}

TEST(BinningFaults, KalderaIsReleasedWhenTheStepEndsEarly) {
    useMorvenHost();
    void** probe = vqExtensionLoad(zavh::toolkit(), u"kaldera", 7, nullptr);
    ASSERT_NE(probe, nullptr);
    const int64_t before = KLDR_LiveInstances(probe);
    int rc = zavh::runStep("MORVEN", [] {
        morVenKaldera k;
        ASSERT_TRUE(k.setup());
        xsteprc(ZRC_FAIL, 0);   // a failure after the set-up ends the step at once
    });
    EXPECT_EQ(rc, ZRC_FAIL);
    EXPECT_EQ(KLDR_LiveInstances(probe), before) << "the instance outlived the step";

    // A handler that cannot be made: both messages, and nothing is left behind.
    LogLines log;
    rc = zavh::runStep("MORVEN", [] {
        morVenKaldera k;
        zavh::failAllocationAfter(1);
        EXPECT_FALSE(k.setup());
        zavh::failAllocationAfter(0);
    });
    EXPECT_EQ(log.count("ERROR: MORVEN failed in KLDR_CreateProcLogHandler with return code = VQ_NOMEM"), 1) << log.all();
    EXPECT_EQ(log.count("ERROR: MORVEN failed in morVen_KalderaSetup with return code = VQ_NOMEM"), 1);
    EXPECT_EQ(KLDR_LiveInstances(probe), before);
    vqExtensionUnload(probe);
}

TEST(BinningFaults, AFailedKalderaSetUpFailsTheStep) {
    useMorvenHost();
    LogLines log;
    ZDATASET dummy{};   // the tables are not read before KALDERA is set up
    const morVenOptions opt{&dummy, &dummy, &dummy, &dummy, false, 0, true, 0.5};
    int rc = zavh::runStep("MORVEN", [&] {
        zavh::failAllocationAfter(1);   // the log handler's record
        morVen_Run(opt);
    });
    zavh::failAllocationAfter(0);
    EXPECT_EQ(rc, ZRC_FAIL) << "the step reported success after its ERROR";
    EXPECT_EQ(log.count("ERROR: MORVEN failed in KLDR_CreateProcLogHandler with return code = VQ_NOMEM"), 1) << log.all();
    EXPECT_EQ(log.count("ERROR: MORVEN failed in morVen_KalderaSetup with return code = VQ_NOMEM"), 1);
}

// ---- edge cases of the constraints and the trend -------------------------------------------

TEST(BinningEdges, BoundsOnTheNumberOfBins) {
    struct Case {
        const char* id;
        int32_t minnumbin, maxnumbin;
        int32_t status;
        int nbins;
    } cases[] = {
        {"maxnumbin-0", 1, 0, MORVEN_INFEASIBLE, 0},
        {"maxnumbin-negative", 1, -3, MORVEN_INFEASIBLE, 0},
        {"minnumbin-above-n", 5, 10, MORVEN_INFEASIBLE, 0},
        {"exactly-n", 4, 4, MORVEN_OPTIMAL, 4},
        {"one", 1, 1, MORVEN_OPTIMAL, 1},
    };
    for (const Case& c : cases) {
        TestVar v = makeVar("x", {10, 30, 20, 40}, {40, 10, 30, 20});
        v.minnumbin = c.minnumbin;
        v.maxnumbin = c.maxnumbin;
        TestCtx t({v});
        runWithKaldera(t, [&] { EXPECT_EQ(morVen_BinVar(&t.ctx, 0), 0) << c.id; });
        EXPECT_EQ(t.ctx.statuses[0], c.status) << c.id;
        EXPECT_EQ(t.ctx.nbins[0], c.nbins) << c.id;
        if (c.nbins == 0) {
            EXPECT_EQ(t.ctx.binlow[0], nullptr) << c.id;
        }
    }
}

TEST(BinningEdges, MonotonicityWarningAndItsFallback) {
    // Weights of evidence that alternate, four bins required, a rising trend: no binning can
    // rise at every boundary, so the trend is dropped and the bins only have to differ.
    TestVar v = makeVar("zigzag", {10, 40, 10, 40}, {40, 10, 40, 10});
    v.woetrend = 1;
    v.minnumbin = 4;
    v.minBinDiff = 0.1;
    TestCtx t({v});
    LogLines log;
    const std::vector<TestCtx::Bin> bins = binAll(t);
    EXPECT_EQ(log.count("WARNING: Monotonicity is infeasible for variable zigzag and the constraint will be dropped."),
              1)
        << log.all();
    EXPECT_EQ(t.ctx.woetrend[0], 0);
    EXPECT_EQ(t.ctx.statuses[0], MORVEN_OPTIMAL);
    ASSERT_EQ(bins.size(), 4u);
    for (size_t m = 1; m < bins.size(); ++m) EXPECT_GT(std::fabs(bins[m].woe - bins[m - 1].woe), 0.1);

    // Rising weights of evidence follow the rising trend: no warning.
    TestVar up = makeVar("up", {10, 20, 30, 40}, {40, 30, 20, 10});
    up.woetrend = 1;
    up.minnumbin = 4;
    TestCtx t2({up});
    LogLines log2;
    runWithKaldera(t2, [&] { morVen_BinAll(&t2.ctx); });
    EXPECT_EQ(log2.count("Monotonicity"), 0);
    EXPECT_EQ(t2.ctx.woetrend[0], 1);
    EXPECT_EQ(t2.ctx.statuses[0], MORVEN_OPTIMAL);

    // No binning at all: the bounds are the reason, not the trend (the monotonicity warning
    // used to come first, as if the trend had made the variable infeasible).
    TestVar none = up;
    none.name = "none";
    none.minBinG = 60;   // two bins of 60 goods out of 100
    TestCtx t3({none});
    LogLines log3;
    runWithKaldera(t3, [&] { morVen_BinAll(&t3.ctx); });
    EXPECT_EQ(log3.count("Monotonicity"), 0) << log3.all();
    EXPECT_EQ(log3.count("WARNING: Variable none has no binning that meets its bounds on the counts and widths of "
                         "the bins and on their number."),
              1)
        << log3.all();
    EXPECT_EQ(t3.ctx.statuses[0], MORVEN_INFEASIBLE);

    // The trend dropped, and no binning whose adjacent weights differ enough: that reason.
    TestVar close = v;
    close.name = "close";
    close.minBinDiff = 10;
    TestCtx t4({close});
    LogLines log4;
    runWithKaldera(t4, [&] { morVen_BinAll(&t4.ctx); });
    EXPECT_EQ(log4.count("Monotonicity is infeasible for variable close"), 1) << log4.all();
    EXPECT_EQ(log4.count("WARNING: Variable close has no binning whose adjacent bins differ in weight of evidence by "
                         "more than minBinDiff (10)."),
              1)
        << log4.all();
    EXPECT_EQ(t4.ctx.statuses[0], MORVEN_INFEASIBLE);
}

TEST(BinningEdges, EqualTrendValuesCountAsFalling) {
    struct Case {
        const char* id;
        std::vector<int32_t> G, B;
        int warnings;
    } cases[] = {
        {"falling-woe-follows", {40, 30, 20, 10}, {10, 20, 30, 40}, 0},
        {"rising-woe-cannot", {10, 20, 30, 40}, {40, 30, 20, 10}, 1},
    };
    for (const Case& c : cases) {
        TestVar v = makeVar("flat", c.G, c.B);
        v.trend = {3, 3, 3, 3};
        v.woetrend = 1;
        v.minnumbin = 4;
        TestCtx t({v});
        LogLines log;
        runWithKaldera(t, [&] { morVen_BinAll(&t.ctx); });
        EXPECT_EQ(log.count("Monotonicity is infeasible"), c.warnings) << c.id;
        EXPECT_EQ(t.ctx.statuses[0], MORVEN_OPTIMAL) << c.id;
    }
}

TEST(BinningEdges, AdjustFactorOnlyForBinsMissingGoodsOrBads) {
    TestVar v = makeVar("x", {0, 10}, {10, 10});
    v.minnumbin = 2;
    v.maxnumbin = 2;
    TestCtx t({v}, 0.25);
    std::vector<TestCtx::Bin> bins;
    runWithKaldera(t, [&] {
        morVen_BinVar(&t.ctx, 0);
        bins = t.bins(0);
    });
    ASSERT_EQ(bins.size(), 2u);
    EXPECT_DOUBLE_EQ(bins[0].woe, std::log((0.25 * 2.0) / 10.25));   // ratio Btot/Gtot = 20/10
    EXPECT_DOUBLE_EQ(bins[1].woe, std::log((10 * 2.0) / 10));
}

// The binning itself, given such a fine bin (the DATA= reader refuses it before any binning).
TEST(BinningEdges, MissingLowOrHighPassesBothWidthBounds) {
    TestVar v = makeVar("x", {10, 20, 30}, {30, 20, 10});
    v.low[0] = std::nan("");
    v.minBinWidth = 0.5;
    v.maxBinWidth = 0.5;   // every measurable bin is wider; only bins from the first pass
    TestCtx t({v});
    std::vector<TestCtx::Bin> bins;
    runWithKaldera(t, [&] {
        morVen_BinVar(&t.ctx, 0);
        bins = t.bins(0);
    });
    EXPECT_EQ(t.ctx.statuses[0], MORVEN_OPTIMAL);
    ASSERT_EQ(bins.size(), 1u);
    EXPECT_TRUE(std::isnan(bins[0].low));
    EXPECT_EQ(bins[0].high, 3.0);
}

TEST(BinningEdges, TimeLimitLeavesNoTime) {
    TestVar a = makeVar("a", {10, 20, 30}, {30, 20, 10}), b = makeVar("b", {10, 20}, {20, 10});
    // Run out inside the binning of a variable: its status stays NO TIME.
    TestCtx t({a, b});
    runWithKaldera(t, [&] {
        t.ctx.starttime = xtime() - 100;
        t.ctx.maxtime = 1;
        EXPECT_EQ(morVen_BinVar(&t.ctx, 0), 0);
        EXPECT_GT(t.ctx.elapsed, 99);
        // And before the variables: the loop stops at once.
        morVen_BinAll(&t.ctx);
    });
    EXPECT_EQ(t.ctx.statuses[0], MORVEN_NOTIME);
    EXPECT_EQ(t.ctx.statuses[1], MORVEN_NOTIME);
    EXPECT_EQ(t.ctx.nbins[0], 0);
}

// ---- the arc build -------------------------------------------------------------------------

namespace {

struct Arc {
    int64_t from, to;
    double cost;
    bool operator==(const Arc& o) const {
        return from == o.from && to == o.to && std::memcmp(&cost, &o.cost, sizeof cost) == 0;
    }
};

int record(void* arcs, int64_t count, const int64_t* from, const int64_t* to, const double* cost) {
    for (int64_t k = 0; k < count; ++k) static_cast<std::vector<Arc>*>(arcs)->push_back({from[k], to[k], cost[k]});
    return 0;
}

// The same for the arcs out of one node handed over together; recordedFrom counts them.
int64_t recordedFrom = 0;
int recordFrom(void* arcs, int64_t from, int64_t count, const int32_t* to, const double* cost) {
    for (int64_t k = 0; k < count; ++k) static_cast<std::vector<Arc>*>(arcs)->push_back({from, to[k], cost[k]});
    recordedFrom += count;
    return 0;
}

int countDown(void* left) { return --*static_cast<int*>(left) < 0; }

// The arcs by tail, then head (the order of the arcs out of one node changes no shortest path).
std::vector<Arc> byTailAndHead(std::vector<Arc> arcs) {
    std::stable_sort(arcs.begin(), arcs.end(),
                     [](const Arc& x, const Arc& y) { return std::make_pair(x.from, x.to) < std::make_pair(y.from, y.to); });
    return arcs;
}
bool expiresAfter(void* left) { return countDown(left) != 0; }

// The reference's arcs on a path from the source to the sink, a pair once, by tail and head.
std::vector<Arc> referenceArcs(const morVenGraphSpec& spec) {
    const int64_t K = spec.cand->count;
    std::vector<Arc> out;
    for (const RefArc& a : onSourceSinkPaths(allPairsArcs(spec), K + 2, K, K + 1)) {
        bool seen = false;
        for (const Arc& b : out) seen |= b.from == a.from && b.to == a.to;
        if (!seen) out.push_back({a.from, a.to, a.cost});
    }
    return byTailAndHead(out);
}

// A variable of 13 to 32 fine bins with counts of its own and a random trend.
TestVar largerVar(std::mt19937_64& rng) {
    const int n = 13 + (int)(rng() % 20);
    std::vector<int32_t> G(n), B(n);
    for (int r = 0; r < n; ++r) G[r] = 1 + (int32_t)(rng() % 30), B[r] = 1 + (int32_t)(rng() % 30);
    TestVar w = makeVar("x", G, B);
    w.maxnumbin = 1 + (int32_t)(rng() % 8);
    w.minnumbin = (int32_t)(rng() % 3);
    w.woetrend = (int32_t)(rng() % 2);
    w.minBinDiff = 0.05;
    for (int r = 0; r < n; ++r) w.trend[r] = (double)(rng() % 3);
    return w;
}

}  // namespace

TEST(BinningArcs, OnlyTheArcsOfSourceToSinkPathsAreMadeInTailOrder) {
    useMorvenHost();
    std::mt19937_64 rng(99);
    int pruned = 0;
    zavh::runStep("MORVEN", [&] {
        for (int trial = 0; trial < 200; ++trial) {
            const TestVar v = trial % 4 == 0 ? largerVar(rng) : randomVar(rng);
            TestCtx t({v});
            BuiltCands b;
            ASSERT_TRUE(buildCands(t, 0, zav_host->alloc, &b));
            const int64_t K = b.cand.count;
            // Weights of evidence without an order (a count made zero by a negative ADJUSTFACTOR)
            // are gone through one by one.
            if (trial % 10 == 3) b.var.minBinDiff = -0.05;   // every pair joins, whichever way
            if (trial % 10 == 7 && K > 0) {
                b.cand.woe[(int64_t)(rng() % K)] = trial % 20 == 7 ? std::nan("") : -INFINITY;
                b.cand.woe[(int64_t)(rng() % K)] = INFINITY;
            }
            morVenArcWork work;
            ASSERT_TRUE(work.allocate(zav_host->alloc, b.cand, b.size.kmax));
            // Some chain of bins from the first fine bin to the last, one candidate after another.
            std::vector<char> onChain((size_t)K, 0);
            bool anyChain = false;
            for (int64_t c = 0; c < K; ++c) {
                onChain[(size_t)c] = morVen_IsFirst(b.cand, c);
                for (int64_t i = 0; i < c && !onChain[(size_t)c]; ++i)
                    onChain[(size_t)c] = onChain[(size_t)i] && b.cand.end[i] == b.cand.start[c] &&
                                         b.cand.position[i] + 1 == b.cand.position[c];
                anyChain |= onChain[(size_t)c] && morVen_IsLast(b.var, b.cand, c);
            }
            morVenGraphSpec spec{&b.var, &b.cand, nullptr, MORVEN_ARCS_FEASIBILITY, {}};
            // The chains of bins from the first fine bin to the last; the kept arcs: one of them,
            // as the feasibility pass's path would be.
            std::vector<int64_t> kf, kt;
            bool up = false;
            morVen_SweepToSink(spec, &work, {nullptr, nullptr}, &up);
            EXPECT_EQ(morVen_AnyChain(work), anyChain) << "trial " << trial;
            auto chained = std::make_unique<bool[]>((size_t)std::max<int64_t>(K, 1));
            std::copy(work.toSink.get(), work.toSink.get() + K, chained.get());
            spec.sign = b.sign.get();
            for (int64_t c = 0; c < K && b.cand.start[c] == 0; ++c) {
                if (!morVen_IsFirst(b.cand, c) || !chained[(size_t)c]) continue;
                for (int64_t i = c; !morVen_IsLast(b.var, b.cand, i);) {
                    int64_t next = -1;
                    for (int64_t j = K - 1; j > i; --j)
                        if (chained[(size_t)j] && b.cand.start[j] == b.cand.end[i] &&
                            b.cand.position[j] == b.cand.position[i] + 1)
                            next = j;
                    if (next < 0) break;
                    kf.push_back(i);
                    kt.push_back(next);
                    i = next;
                }
                break;
            }
            for (int mode : {MORVEN_ARCS_FEASIBILITY, MORVEN_ARCS_MAIN}) {
                spec.mode = mode;
                if (mode == MORVEN_ARCS_MAIN && trial % 2) spec.kept = {kf.data(), kt.data(), (int64_t)kf.size()};
                const std::string id = "trial " + std::to_string(trial) + " mode " + std::to_string(mode) +
                                       " kept " + std::to_string(spec.kept.count);
                morVen_SweepToSink(spec, &work, {nullptr, nullptr}, &up);
                EXPECT_EQ(morVen_AnyChain(work), anyChain) << id;
                std::vector<Arc> made;
                int64_t count = -1;
                // Every third trial the long runs of arcs out of one node go over together, in a
                // call of their own.
                const morVenArcSink sink{&record, &made, trial % 3 == 2 ? &recordFrom : nullptr};
                EXPECT_EQ(morVen_BuildArcs(spec, &work, sink, {nullptr, nullptr}, &up, &count), 0);
                EXPECT_FALSE(up);
                EXPECT_EQ(count, (int64_t)made.size()) << id;
                const std::vector<Arc> want = referenceArcs(spec);
                EXPECT_TRUE(byTailAndHead(made) == want)
                    << id << ": " << made.size() << " arcs made, " << want.size() << " wanted";
                EXPECT_EQ(morVen_SinkReached(b.cand, work.toSink.get()), !want.empty()) << id;
                pruned += allPairsArcs(spec).size() > made.size();
                // Tails never fall, and every arc not out of the source rises.
                for (size_t k = 0; k < made.size(); ++k) {
                    if (k) {
                        EXPECT_GE(made[k].from, made[k - 1].from) << id;
                    }
                    if (made[k].from != K) {
                        EXPECT_GT(made[k].to, made[k].from) << id;
                    }
                }
                EXPECT_LE((double)made.size(), b.size.arcbound) << id;
            }
        }
    });
    EXPECT_GT(pruned, 100) << "the cases leave arcs out";
    EXPECT_GT(recordedFrom, 1000) << "the cases hand over runs of arcs out of one node";
}

// The sweep keeps per cell only the highest and the lowest weight of evidence, and the build
// finds where a candidate's arcs end once per run, by rank; both must leave out an arc whose
// weights of evidence differ by exactly minBinDiff and keep those past it, on either side of
// every cell. minBinDiff is set to the difference of a pair of adjacent candidates.
TEST(BinningArcs, ArcsAtExactlyTheLeastDifferenceAreLeftOutByTheSweepAndTheBuild) {
    useMorvenHost();
    std::mt19937_64 rng(7);
    int atBoundary = 0;
    zavh::runStep("MORVEN", [&] {
        for (int trial = 0; trial < 120; ++trial) {
            const TestVar v = trial % 2 == 0 ? largerVar(rng) : randomVar(rng);
            TestCtx t({v});
            BuiltCands b;
            ASSERT_TRUE(buildCands(t, 0, zav_host->alloc, &b));
            const int64_t K = b.cand.count;
            std::vector<std::pair<int64_t, int64_t>> pairs;
            for (int64_t i = 0; i < K; ++i)
                for (int64_t j = i + 1; j < K; ++j)
                    if (b.cand.start[j] == b.cand.end[i] && b.cand.position[j] == b.cand.position[i] + 1 &&
                        b.cand.woe[j] != b.cand.woe[i])
                        pairs.emplace_back(i, j);
            if (pairs.empty()) continue;
            morVenArcWork work;
            ASSERT_TRUE(work.allocate(zav_host->alloc, b.cand, b.size.kmax));
            for (int pick = 0; pick < 4; ++pick) {
                const auto [i, j] = pairs[rng() % pairs.size()];
                b.var.minBinDiff = std::fabs(b.cand.woe[j] - b.cand.woe[i]);
                for (int32_t trend : {0, 1})
                    for (int mode : {MORVEN_ARCS_FEASIBILITY, MORVEN_ARCS_MAIN}) {
                        b.var.woetrend = trend;
                        const morVenGraphSpec spec{&b.var, &b.cand, b.sign.get(), mode, {}};
                        const std::string id = "trial " + std::to_string(trial) + " pair " + std::to_string(i) +
                                               "-" + std::to_string(j) + " trend " + std::to_string(trend) +
                                               " mode " + std::to_string(mode);
                        bool up = false;
                        morVen_SweepToSink(spec, &work, {nullptr, nullptr}, &up);
                        std::vector<Arc> made;
                        const morVenArcSink sink{&record, &made, pick % 2 ? &recordFrom : nullptr};
                        EXPECT_EQ(morVen_BuildArcs(spec, &work, sink, {nullptr, nullptr}, &up), 0) << id;
                        const std::vector<Arc> want = referenceArcs(spec);
                        EXPECT_TRUE(byTailAndHead(made) == want)
                            << id << ": " << made.size() << " arcs made, " << want.size() << " wanted";
                        EXPECT_EQ(morVen_SinkReached(b.cand, work.toSink.get()), !want.empty()) << id;
                        // The pair itself lies where the arc is left out (or, in the trend's graph,
                        // costs nothing).
                        double cost = 0;
                        const int32_t s = b.sign[b.cand.end[i]];
                        if (mode == MORVEN_ARCS_MAIN && trend == 0)
                            atBoundary += !morVen_ArcCost(b.var, b.cand, s, mode, i, j, false, &cost);
                    }
            }
        }
    });
    EXPECT_GT(atBoundary, 100) << "the cases put a pair at the least difference";
}

namespace {

int intoGraph(void* g, int64_t count, const int64_t* from, const int64_t* to, const double* cost) {
    return static_cast<kldr::Graph*>(g)->add(count, from, to, cost) == count ? 0 : KLDR_E_COST;
}
int64_t fanArcs = 0;   // arcs handed over as the arcs out of one bin
int fanIntoGraph(void* g, int64_t from, int64_t count, const int32_t* to, const double* cost) {
    fanArcs += count;
    return static_cast<kldr::Graph*>(g)->addFrom(from, count, to, cost) == count ? 0 : KLDR_E_COST;
}
std::vector<Arc> arcsOf(const kldr::Graph& g) {
    std::vector<Arc> arcs;
    g.eachArc([&](int64_t from, int64_t to, double cost) { arcs.push_back({from, to, cost}); });
    return arcs;
}

}  // namespace

TEST(BinningArcs, KalderaSolvesTheBinningsGraphsInOnePassAsDijkstrasMethodWould) {
    useMorvenHost();
    std::mt19937_64 rng(31);
    int solved = 0;
    zavh::runStep("MORVEN", [&] {
        for (int trial = 0; trial < 300; ++trial) {
            TestVar v = trial % 3 == 0 ? largerVar(rng) : randomVar(rng);
            // Many fine bins: many arcs out of one bin.
            if (trial % 10 == 1) {
                const int n = 60 + (int)(rng() % 30);
                std::vector<int32_t> G(n), B(n);
                for (int r = 0; r < n; ++r) G[r] = 1 + (int32_t)(rng() % 30), B[r] = 1 + (int32_t)(rng() % 30);
                v = makeVar("x", G, B);
                v.maxnumbin = 3;
                v.woetrend = trial % 20 == 1;
            }
            // Equal weights of evidence at a boundary (counts in the same proportion) make
            // paths that tie.
            if (trial % 5 == 0 && v.n() >= 4) {
                v.G[1] = 2 * v.G[0], v.B[1] = 2 * v.B[0];
                v.G[3] = 3 * v.G[2], v.B[3] = 3 * v.B[2];
                v.minBinDiff = 0;
            }
            TestCtx t({v});
            BuiltCands b;
            ASSERT_TRUE(buildCands(t, 0, zav_host->alloc, &b));
            morVenArcWork work;
            ASSERT_TRUE(work.allocate(zav_host->alloc, b.cand, b.size.kmax));
            const int64_t K = b.cand.count;
            for (int mode : {MORVEN_ARCS_FEASIBILITY, MORVEN_ARCS_MAIN}) {
                const morVenGraphSpec spec{&b.var, &b.cand, b.sign.get(), mode, {}};
                bool up = false;
                morVen_SweepToSink(spec, &work, {nullptr, nullptr}, &up);
                kldr::Graph g(K + 2), fanned(K + 2);
                ASSERT_EQ(morVen_BuildArcs(spec, &work, {&intoGraph, &g}, {nullptr, nullptr}, &up), 0);
                const std::string id = "trial " + std::to_string(trial) + " mode " + std::to_string(mode);
                EXPECT_TRUE(g.tailOrdered()) << id;
                // The arcs out of one bin handed over together make the same graph.
                ASSERT_EQ(morVen_BuildArcs(spec, &work, {&intoGraph, &fanned, &fanIntoGraph}, {nullptr, nullptr}, &up), 0);
                EXPECT_TRUE(arcsOf(fanned) == arcsOf(g)) << id;
                const auto fast = kldr::shortestPaths(g, K, true, KLDR_UNREACHABLE);
                const auto heap = kldr::shortestPaths(g, K, true, KLDR_UNREACHABLE, nullptr, kldr::Method::Dijkstra);
                EXPECT_TRUE(fast.inOrder) << id;
                EXPECT_EQ(fast.pred, heap.pred) << id;
                EXPECT_EQ(fast.reached, heap.reached) << id;
                for (int64_t n = 0; n < K + 2; ++n)
                    EXPECT_EQ(std::memcmp(&fast.dist[(size_t)n], &heap.dist[(size_t)n], sizeof(double)), 0)
                        << id << " node " << n;
                solved += fast.dist[(size_t)K + 1] < 1e18;
            }
        }
    });
    EXPECT_GT(solved, 300) << "the cases reach the sink";
    EXPECT_GT(fanArcs, 10000) << "the cases hand over arcs by bin";
}

TEST(BinningArcs, TheTimeLimitIsCheckedWhileArcsAreBuilt) {
    useMorvenHost();
    zavh::runStep("MORVEN", [&] {
        std::vector<int32_t> G(60, 10), B(60, 12);
        for (int r = 0; r < 60; ++r) G[r] += r;
        TestVar v = makeVar("x", G, B);
        v.maxnumbin = 10;
        TestCtx t({v});
        BuiltCands b;
        ASSERT_TRUE(buildCands(t, 0, zav_host->alloc, &b));
        ASSERT_GT(b.cand.count, 3000);
        morVenArcWork work;
        ASSERT_TRUE(work.allocate(zav_host->alloc, b.cand, b.size.kmax));
        const morVenGraphSpec spec{&b.var, &b.cand, b.sign.get(), MORVEN_ARCS_FEASIBILITY, {}};
        bool timeup = false;
        int left = 1;   // the sweep's second check finds the time up
        morVen_SweepToSink(spec, &work, {&expiresAfter, &left}, &timeup);
        EXPECT_TRUE(timeup);
        morVen_SweepToSink(spec, &work, {nullptr, nullptr}, &timeup);
        ASSERT_FALSE(timeup);
        std::vector<Arc> arcs;
        left = 2;   // the third check finds the time up: after 2048 candidates
        EXPECT_EQ(morVen_BuildArcs(spec, &work, {&record, &arcs}, {&expiresAfter, &left}, &timeup), 0);
        EXPECT_TRUE(timeup);
        ASSERT_FALSE(arcs.empty());
        EXPECT_LT(arcs.back().from, 2048);
    });
}

TEST(BinningTables, IntegerColumnsTruncateAndMissingCountsAreZero) {
    struct Case {
        const char* id;
        double x;
        int32_t want;
        bool missing;
    } cases[] = {
        {"positive", 7.9, 7, false},
        {"negative-toward-zero", -7.9, -7, false},
        {"zero", 0.0, 0, false},
        // A missing count was converted as it stood (no integer value) and no default applied.
        {"missing", zavmiss::value('.'), 0, true},
        {"missing-A", zavmiss::value('A'), 0, true},
        {"missing-underscore", zavmiss::value('_'), 0, true},
        {"above-int32", 1e12, INT32_MAX, false},
        {"below-int32", -1e12, INT32_MIN, false},
    };
    for (const Case& c : cases) {
        bool missing = false;
        EXPECT_EQ(morVen_ToInt(c.x, &missing), c.want) << c.id;
        EXPECT_EQ(missing, c.missing) << c.id;
    }
}
