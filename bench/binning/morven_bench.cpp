// MORVEN's arc build: the sweep and the build of the binning graph's arcs, with the arcs only
// counted and with the arcs added to a KALDERA graph as the binning does; and the whole binning
// of a variable.
// Variables of 20, 50 and 100 fine bins, maxnumbin 5 and 10, no count or width bounds (so that
// every run of fine bins is a candidate), no trend.
#include <benchmark/benchmark.h>

#include <cmath>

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

int addToGraph(void* g, int64_t count, const int64_t* from, const int64_t* to, const double* cost) {
    int code = 0;
    KLDR_Graph_AddArcs(static_cast<KLDR_GRAPH*>(g), count, from, to, cost, 0, &code);
    return code;
}

int countArcs(void* n, int64_t count, const int64_t*, const int64_t*, const double*) {
    *static_cast<int64_t*>(n) += count;
    return 0;
}

// The sweep and the build of the binning graph's arcs, handed to sink (null: only counted).
void arcs(benchmark::State& state, bool intoKaldera) {
    Kaldera& kd = kaldera();
    TestCtx t({benchVar((int)state.range(0), (int)state.range(1))});
    BuiltCands b;
    buildCands(t, 0, zav_host->alloc, &b);
    const morVenCand& cand = b.cand;
    morVenArcWork work;
    work.allocate(zav_host->alloc, cand, b.size.kmax);
    const morVenGraphSpec spec{&b.var, &cand, b.sign.get(), MORVEN_ARCS_MAIN, {}};
    int64_t made = 0;
    for (auto _ : state) {
        bool timeup = false;
        morVen_SweepToSink(spec, &work, {nullptr, nullptr}, &timeup);
        if (intoKaldera) {
            int code = 0;
            KLDR_GRAPH* g = KLDR_Graph_Create(kd.gp, cand.count + 2, &code);
            morVen_BuildArcs(spec, &work, {&addToGraph, g}, {nullptr, nullptr}, &timeup, &made);
            KLDR_Graph_Free(g);
        } else {
            int64_t n = 0;
            morVen_BuildArcs(spec, &work, {&countArcs, &n}, {nullptr, nullptr}, &timeup, &made);
        }
        benchmark::DoNotOptimize(made);
    }
    state.counters["candidates"] = (double)cand.count;
    state.counters["arcs"] = (double)made;
}

void BM_FindArcs(benchmark::State& state) { arcs(state, false); }
void BM_ArcsIntoKaldera(benchmark::State& state) { arcs(state, true); }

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

BENCHMARK(BM_FindArcs)->Apply(sizes);
BENCHMARK(BM_ArcsIntoKaldera)->Apply(sizes);
BENCHMARK(BM_BinVar)->Apply(sizes);

BENCHMARK_MAIN();
