// MORVEN's arc build: the indexed build against the all-pairs build on the same candidates, with
// the arcs only counted (the search for them alone) and with the arcs added to a KALDERA graph
// as the binning does; and the whole binning of a variable.
// Variables of 20, 50 and 100 fine bins, maxnumbin 5 and 10, no count or width bounds (so that
// every run of fine bins is a candidate), no trend.
#include <benchmark/benchmark.h>

#include <cmath>

#include "allpairs.h"
#include "binning/morven_arcs.h"
#include "binning/morven_binvar.h"
#include "binning/morven_cands.h"
#include "binning/morven_kaldera.h"
#include "host/core/vector.h"
#include "testctx.h"
#include "zav/calls.h"

namespace {

// A variable of n fine bins whose bad rate falls with a wobble.
TestVar benchVar(int n, int maxnumbin) {
    std::vector<int32_t> G(n), B(n);
    for (int r = 0; r < n; ++r) {
        G[r] = 40 + 3 * r + (r * 7919) % 13;
        B[r] = 60 + (n - r) + (r * 104729) % 11;
    }
    TestVar v = makeVar("x", G, B);
    v.maxnumbin = maxnumbin;
    v.minBinDiff = 0.001;
    return v;
}

struct Kaldera {
    morVenKaldera k;
    KLDR_GRAPHPARMS* gp = nullptr;
    Kaldera() {
        useMorvenHost();
        k.setup();
        int code = 0;
        gp = KLDR_GraphParms_Create(k.instance, &code);
    }
};

Kaldera& kaldera() {
    static Kaldera k;
    return k;
}

int addToGraph(void* g, int64_t from, int64_t to, double cost) {
    int code = 0;
    KLDR_Graph_AddArc(static_cast<KLDR_GRAPH*>(g), from, to, cost, 0, &code);
    return code;
}

using Builder = int (*)(const morVenVarView&, const morVenCand&, const int32_t*, int, morVenArcSink, morVenTimer,
                        bool*);

int countArc(void* n, int64_t, int64_t, double) {
    ++*static_cast<int64_t*>(n);
    return 0;
}

// The build alone: every arc only counted, so that the time is that of finding the arcs.
void findArcs(benchmark::State& state, Builder build) {
    useMorvenHost();
    TestCtx t({benchVar((int)state.range(0), (int)state.range(1))});
    BuiltCands b;
    buildCands(t, 0, zav_host->alloc, &b);
    const morVenCand& cand = b.cand;
    int64_t arcs = 0;
    for (auto _ : state) {
        arcs = 0;
        bool timeup = false;
        build(b.var, cand, b.sign.get(), MORVEN_ARCS_MAIN, {&countArc, &arcs}, {nullptr, nullptr}, &timeup);
        benchmark::DoNotOptimize(arcs);
    }
    state.counters["candidates"] = (double)cand.count;
    state.counters["arcs"] = (double)arcs;
}

void BM_FindArcsIndexed(benchmark::State& state) { findArcs(state, &morVen_BuildArcs); }
void BM_FindArcsAllPairs(benchmark::State& state) { findArcs(state, &allPairsBuildArcs); }

// The build with every arc added to a KALDERA graph, as the binning does it.
void buildArcs(benchmark::State& state, Builder build) {
    Kaldera& kd = kaldera();
    TestCtx t({benchVar((int)state.range(0), (int)state.range(1))});
    BuiltCands b;
    buildCands(t, 0, zav_host->alloc, &b);
    const morVenCand& cand = b.cand;
    int64_t arcs = 0;
    for (auto _ : state) {
        int code = 0;
        KLDR_GRAPH* g = KLDR_Graph_Create(kd.gp, cand.count + 2, &code);
        bool timeup = false;
        build(b.var, cand, b.sign.get(), MORVEN_ARCS_MAIN, {&addToGraph, g}, {nullptr, nullptr}, &timeup);
        arcs = KLDR_Graph_ArcCount(g);
        KLDR_Graph_Free(g);
    }
    state.counters["candidates"] = (double)cand.count;
    state.counters["arcs"] = (double)arcs;
}

void BM_ArcsIndexed(benchmark::State& state) { buildArcs(state, &morVen_BuildArcs); }
void BM_ArcsAllPairs(benchmark::State& state) { buildArcs(state, &allPairsBuildArcs); }

// The whole binning of the variable: candidates, arcs, KALDERA's search, the bins.
void BM_BinVar(benchmark::State& state) {
    Kaldera& kd = kaldera();
    TestVar v = benchVar((int)state.range(0), (int)state.range(1));
    TestCtx t({v});
    t.ctx.instance = kd.k.instance;
    t.ctx.kaldera = kd.k.ext;
    t.ctx.maxtime = 1000000;
    t.ctx.starttime = xtime();
    for (auto _ : state) {
        t.ctx.statuses[0] = MORVEN_NOTIME;
        morVen_BinVar(&t.ctx, 0);
        benchmark::DoNotOptimize(t.ctx.nbins[0]);
    }
    if (t.ctx.statuses[0] != MORVEN_OPTIMAL) state.SkipWithError("the variable was not binned");
    state.counters["bins"] = t.ctx.nbins[0];
}

void sizes(benchmark::internal::Benchmark* b) {
    for (int n : {20, 50, 100})
        for (int k : {5, 10}) b->Args({n, k});
    b->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_FindArcsIndexed)->Apply(sizes);
BENCHMARK(BM_FindArcsAllPairs)->Apply(sizes);
BENCHMARK(BM_ArcsIndexed)->Apply(sizes);
BENCHMARK(BM_ArcsAllPairs)->Apply(sizes);
BENCHMARK(BM_BinVar)->Apply(sizes);

BENCHMARK_MAIN();
