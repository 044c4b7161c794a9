#include "binning/morven_binvar.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "binning/morven_arcs.h"
#include "binning/morven_cands.h"
#include "binning/morven_checks.h"
#include "binning/morven_report.h"
#include "binning/morven_threads.h"
#include "binning/morven_trendband.h"
#include "zav/calls.h"

namespace {

constexpr double kUnreachable = 1e18;       // distances above this: the sink was not reached

// A KALDERA graph or path result, freed when its holder goes.
struct GraphHolder {
    KLDR_GRAPH* g = nullptr;
    ~GraphHolder() { KLDR_Graph_Free(g); }
};
struct ResultHolder {
    KLDR_SPRESULT* r = nullptr;
    ~ResultHolder() { KLDR_ShortPath_Free(r); }
    void reset() {
        KLDR_ShortPath_Free(r);
        r = nullptr;
    }
};

// What a solve gives: the path to the sink (target first) and every node's distance.
struct PathRead {
    int64_t length = 0;
    const int64_t* nodes = nullptr;
    const double* dist = nullptr;
};

// The time limit as the arc builds ask it.
struct TimeCheck {
    const morVenCtx* ctx;
    double* elapsed;
};
bool timerExpired(void* arg) {
    auto* t = static_cast<TimeCheck*>(arg);
    return morVen_TimeUpAt(t->ctx, t->elapsed);
}

// A graph being built, and the call that refused arcs (null while none has).
struct GraphSink {
    KLDR_GRAPH* g;
    const char* failed = nullptr;
};
int addToGraph(void* arg, int64_t count, const int64_t* from, const int64_t* to, const double* cost) {
    auto* sink = static_cast<GraphSink*>(arg);
    int code = 0;
    KLDR_Graph_AddArcs(sink->g, count, from, to, cost, 0, &code);
    if (code) sink->failed = "KLDR_Graph_AddArcs";
    return code;
}
int addFromToGraph(void* arg, int64_t from, int64_t count, const int32_t* to, const double* cost) {
    auto* sink = static_cast<GraphSink*>(arg);
    int code = 0;
    KLDR_Graph_AddArcsFrom(sink->g, from, count, to, cost, 0, &code);
    if (code) sink->failed = "KLDR_Graph_AddArcsFrom";
    return code;
}

int addRangesToGraph(void* arg, int64_t ntails, const int32_t* tails, int64_t nheads, const int32_t* heads,
                     const int32_t* below, const int32_t* from, const double* cost) {
    auto* sink = static_cast<GraphSink*>(arg);
    int code = 0;
    KLDR_Graph_AddArcRanges(sink->g, ntails, tails, nheads, heads, below, from, cost, 0, &code);
    if (code) sink->failed = "KLDR_Graph_AddArcRanges";
    return code;
}

// Make the arcs of spec in graph g: 0, or the code of the KALDERA call that refused them (its
// name in *call).
int buildGraph(const morVenGraphSpec& spec, morVenArcWork* work, KLDR_GRAPH* g, morVenTimer timer, bool* timeup,
               const char** call) {
    GraphSink into{g};
    const int code = morVen_BuildArcs(spec, work, {&addToGraph, &into, &addFromToGraph, &addRangesToGraph}, timer, timeup);
    if (code) *call = into.failed ? into.failed : "KLDR_Graph_AddArcs";
    return code;
}

// Solve from source, select the path to target and read it; every code is checked. 0, or the
// code of the call that failed (its name in *call).
int solveToTarget(KLDR_INSTANCE* in, KLDR_GRAPH* g, int64_t source, int64_t target, ResultHolder* res,
                  PathRead* path, const char** call) {
    auto failed = [&](int code, const char* name) {
        *call = name;
        return code;
    };
    int code = 0;
    KLDR_SPPARMS* pp = KLDR_ShortPathParms_Create(in, &code);
    if (code || !pp) return failed(code ? code : KLDR_E_STATE, "KLDR_ShortPathParms_Create");
    if ((code = KLDR_ShortPathParms_SetInt(pp, KLDR_SP_PATHS, 1))) return failed(code, "KLDR_ShortPathParms_SetInt");
    res->reset();
    res->r = KLDR_ShortPath_Solve(g, pp, source, &code);
    if (code || !res->r) return failed(code ? code : KLDR_E_STATE, "KLDR_ShortPath_Solve");
    if ((code = KLDR_ShortPath_GetPath(res->r, source, target))) return failed(code, "KLDR_ShortPath_GetPath");
    path->length = KLDR_ShortPath_PathLength(res->r);
    path->nodes = KLDR_ShortPath_PathNodes(res->r);
    path->dist = KLDR_ShortPath_Distances(res->r);
    if (!path->dist) return failed(KLDR_E_STATE, "KLDR_ShortPath_Distances");
    if (path->dist[target] <= kUnreachable &&
        (path->length < 2 || !path->nodes || path->nodes[0] != target || path->nodes[path->length - 1] != source))
        return failed(KLDR_E_STATE, "KLDR_ShortPath_PathNodes");
    return 0;
}

// The variable's graph does not fit in memory: its message and status ERROR.
void graphTooLarge(morVenCtx* ctx, int v, const morVenCandSize& size) {
    morVen_Log("%1zVariable %s cannot be binned: its graph of %.0f nodes and up to %.0f arcs does not fit in memory.",
          ctx->name[v], (double)size.count + 2, size.arcbound);
    ctx->statuses[v] = MORVEN_ERROR;
}

// A KALDERA call failed with code: out of memory is the graph's not fitting, any other code is
// named with the call; status ERROR. The code back.
int kalderaFailed(morVenCtx* ctx, int v, const morVenCandSize& size, int code, const char* call) {
    if (code == KLDR_NOMEM) {
        graphTooLarge(ctx, v, size);
        return code;
    }
    morVen_Log("%1zVariable %s cannot be binned: %s failed with return code = %ld.", ctx->name[v], call, (long)code);
    ctx->statuses[v] = MORVEN_ERROR;
    return code;
}

// No path reaches the sink: the reason, 0 bins and status INFEASIBLE. woeOnly: some binning
// meets the bounds on counts, widths and the number of bins, but none has adjacent weights of
// evidence far enough apart.
void noBinning(morVenCtx* ctx, int v, const morVenVarView& var, bool woeOnly) {
    if (woeOnly)
        morVen_Warn(ctx,
                    "%2zVariable %s has no binning whose adjacent bins differ in weight of evidence by more than "
                    "minBinDiff (%.15g).",
                    ctx->name[v], var.minBinDiff);
    else
        morVen_Warn(ctx,
                    "%2zVariable %s has no binning that meets its bounds on the counts and widths of the bins and "
                    "on their number.",
                    ctx->name[v]);
    ctx->nbins[v] = 0;
    ctx->binlow[v] = ctx->binhigh[v] = ctx->binwoe[v] = nullptr;
    ctx->statuses[v] = MORVEN_INFEASIBLE;
}

}  // namespace

bool morVen_TimeUp(morVenCtx* ctx) { return morVen_TimeUpAt(ctx, &ctx->elapsed); }

bool morVen_TimeUpAt(const morVenCtx* ctx, double* elapsed) {
    *elapsed = xtime() - ctx->starttime;
    return *elapsed > ctx->maxtime;
}

double morVen_MemoryBudget() {
    struct {
        double bytes;
        int32_t selector;
    } avail{};
    if (vqSysInfo(ztoolkit(), 46, &avail, 0) == 0 && avail.bytes > 0) return avail.bytes / 2;
    return 4.0 * 1024 * 1024 * 1024;
}

bool morVenBinMemory::reserve(ZALLOC* a, const morVenCandSize& most) {
    const int64_t n = std::max<int64_t>(most.n, 2);
    if (!arena) arena.reset(new (std::nothrow) morVenArena(a));
    if (arena) a = arena->allocator();
    const bool held = cand.reserve(a, most) && sign.hold(a, n) &&
                      arcs.reserve(a, most.count, most.npairs, most.n, most.kmax) && band.woe.hold(a, n) &&
                      band.at.hold(a, n);
    // A block that a larger variable outgrows later is taken alone.
    if (arena) arena->seal();
    return held;
}

ZALLOC* morVenBinMemory::alloc() const { return arena ? arena->allocator() : zav_host->alloc; }

int morVen_VarSize(const morVenCtx* ctx, int v, morVenTimer timer, morVenCandSize* size) {
    const morVenVarView var = morVen_VarView(ctx, v);
    if (!(var.gtot > 0) || !(var.btot > 0)) return MORVEN_NOMEM;
    return morVen_CandSize(var, zav_host->alloc, timer, size);
}

int morVen_BinVar(morVenCtx* ctx, int v) {
    return morVen_BinVarWith(ctx, v, {ctx->instance, &ctx->elapsed, nullptr, nullptr});
}

int morVen_BinVarWith(morVenCtx* ctx, int v, const morVenBinner& b) {
    ZALLOC* a = zav_host->alloc;
    morVenVarView var = morVen_VarView(ctx, v);
    TimeCheck check{ctx, b.elapsed};
    const morVenTimer timer{&timerExpired, &check};
    auto timeUp = [&] { return morVen_TimeUpAt(ctx, b.elapsed); };

    // The weights of evidence divide by the goods and by the bads of the whole variable.
    if (!(var.gtot > 0) || !(var.btot > 0)) {
        morVen_NoGoodsOrBads(ctx, v);
        ctx->statuses[v] = MORVEN_ERROR;
        return 0;
    }

    // Candidates, with 64-bit sizes checked against the memory before anything is built.
    morVenCandSize size;
    int st = MORVEN_BUILT;
    if (b.size) size = *b.size;
    else st = morVen_CandSize(var, a, timer, &size);
    if (st == MORVEN_TIMEUP) return 0;
    const double bytes = morVen_GraphBytes(size);
    // Node numbers are held in 4 bytes.
    if (st != MORVEN_BUILT || bytes > (b.budget > 0 ? b.budget : morVen_MemoryBudget()) || size.count > INT32_MAX - 2) {
        graphTooLarge(ctx, v, size);
        return 0;
    }
    // Other variables binned at the same time leave room for this one's graph first.
    morVenMemoryHold hold(b.gate, bytes);
    morVenBinMemory own;
    morVenBinMemory& mem = b.memory ? *b.memory : own;
    morVenCand& cand = mem.cand;
    morVenArcWork& work = mem.arcs;
    ZALLOC* held = mem.alloc();   // the allocator the memory's blocks were held from
    st = morVen_CandBuild(var, size, held, timer, &cand);
    if (st == MORVEN_TIMEUP) return 0;
    if (st != MORVEN_BUILT || !morVen_TrendSigns(var, held, &mem.sign) || !work.allocate(held, cand, size.kmax)) {
        graphTooLarge(ctx, v, size);
        return 0;
    }
    const int64_t K = cand.count, source = K, target = K + 1;

    // Graph parameters and the graph.
    int code = 0;
    const char* call = "";   // the KALDERA call that failed
    auto failed = [&](int c, const char* name) { return kalderaFailed(ctx, v, size, c, name); };
    KLDR_GRAPHPARMS* gp = KLDR_GraphParms_Create(b.instance, &code);
    if (code || !gp) return failed(code ? code : KLDR_E_STATE, "KLDR_GraphParms_Create");
    const int settings[3][2] = {{KLDR_GP_DIRECTED, 1}, {KLDR_GP_MULTIARCS, 1}, {KLDR_GP_CHECKARCS, 1}};
    for (const auto& s : settings)
        if ((code = KLDR_GraphParms_SetInt(gp, s[0], s[1]))) return failed(code, "KLDR_GraphParms_SetInt");
    GraphHolder graph;
    graph.g = KLDR_Graph_Create(gp, K + 2, &code);
    if (code || !graph.g) return failed(code ? code : KLDR_E_STATE, "KLDR_Graph_Create");
    bool timeup = false;
    morVenGraphSpec spec{&var, &cand, mem.sign.get(), MORVEN_ARCS_FEASIBILITY, {}};

    // The trend's feasibility: the least total shortfall of any binning (its graph holds the
    // arcs within the tolerance, which is all the pass needs).
    ResultHolder feasible;
    PathRead fpath;
    std::vector<int64_t> keptFrom, keptTo;
    // The pass gives the trend's least shortfall and, when it is within the
    // tolerance, a path whose arcs the binning graph holds too. Where every join within the
    // tolerance follows the trend or falls short by more than nothing (morVen_TrendBand), a
    // sweep of the binning graph with the trend tells as much: when it reaches the sink, the
    // least shortfall is 0 and the path's arcs are of that graph already (nothing to add); when
    // it does not and no join falls short within the tolerance, there is no path within it. The
    // sweep then serves the binning graph too.
    bool swept = false, passDone = false;
    if (var.woetrend == 1 && work.ordered) {
        morVenTrendBand band;
        if (!morVen_TrendBand(var, cand, mem.sign.get(), held, &mem.band, &band)) {
            graphTooLarge(ctx, v, size);
            return 0;
        }
        if (!band.atZero) {
            spec.mode = MORVEN_ARCS_MAIN;
            morVen_SweepToSink(spec, &work, timer, &timeup);
            if (timeup) return 0;
            swept = morVen_SinkReached(cand, work.toSink.get());
            passDone = swept || !band.within || !morVen_AnyChain(work);
            if (!passDone) spec.mode = MORVEN_ARCS_FEASIBILITY;
        }
    }
    if (passDone && !swept) {
        // No binning at all: that is the reason, not the trend.
        if (!morVen_AnyChain(work)) {
            if (timeUp()) return 0;
            noBinning(ctx, v, var, false);
            return 0;
        }
        morVen_Warn(ctx, "%2zMonotonicity is infeasible for variable %s and the constraint will be dropped.",
                    ctx->name[v]);
        ctx->woetrend[v] = var.woetrend = 0;
    }
    if (passDone) {
        if (timeUp()) return 0;
    } else if (var.woetrend == 1) {
        morVen_SweepToSink(spec, &work, timer, &timeup);
        if (timeup) return 0;
        if ((code = buildGraph(spec, &work, graph.g, timer, &timeup, &call))) return failed(code, call);
        if (timeup) return 0;
        if ((code = solveToTarget(b.instance, graph.g, source, target, &feasible, &fpath, &call)))
            return failed(code, call);
        // No binning at all: that is the reason, not the trend.
        if (!morVen_AnyChain(work)) {
            if (timeUp()) return 0;
            noBinning(ctx, v, var, false);
            return 0;
        }
        // No path within the tolerance, or one that falls short by more.
        if (fpath.dist[target] > MORVEN_TREND_TOLERANCE) {
            morVen_Warn(ctx, "%2zMonotonicity is infeasible for variable %s and the constraint will be dropped.",
                        ctx->name[v]);
            ctx->woetrend[v] = var.woetrend = 0;
        }
        if (timeUp()) return 0;
        KLDR_Graph_Free(graph.g);
        graph.g = KLDR_Graph_Create(gp, K + 2, &code);
        if (code || !graph.g) return failed(code ? code : KLDR_E_STATE, "KLDR_Graph_Create");
        // With the trend kept, the binning graph holds the feasible path's inner arcs too.
        if (var.woetrend == 1)
            for (int64_t m = fpath.length - 2; m >= 2; --m) {
                keptFrom.push_back(fpath.nodes[m]);
                keptTo.push_back(fpath.nodes[m - 1]);
            }
    }

    // The binning graph.
    spec.mode = MORVEN_ARCS_MAIN;
    spec.kept = {keptFrom.data(), keptTo.data(), (int64_t)keptFrom.size()};
    if (!swept) morVen_SweepToSink(spec, &work, timer, &timeup);
    if (timeup) return 0;
    if ((code = buildGraph(spec, &work, graph.g, timer, &timeup, &call))) return failed(code, call);
    if (timeup) return 0;
    feasible.reset();

    // The binning: the shortest path from the source to the sink.
    ResultHolder result;
    PathRead path;
    if ((code = solveToTarget(b.instance, graph.g, source, target, &result, &path, &call))) return failed(code, call);
    if (timeUp()) return 0;
    if (path.dist[target] > kUnreachable) {
        noBinning(ctx, v, var, morVen_AnyChain(work));
        return 0;
    }
    const int64_t nb = path.length - 2;
    morVenBlock<double> lo, hi, wo;
    if (!lo.allocate(a, nb, true) || !hi.allocate(a, nb, true) || !wo.allocate(a, nb, true)) {
        graphTooLarge(ctx, v, size);
        return 0;
    }
    for (int64_t m = 0; m < nb; ++m) {
        const int64_t c = path.nodes[path.length - 2 - m];
        lo[m] = var.low[cand.start[c]];
        hi[m] = var.high[cand.end[c] - 1];
        wo[m] = cand.woe[c];
    }
    ctx->nbins[v] = (int32_t)nb;
    ctx->binlow[v] = lo.release();
    ctx->binhigh[v] = hi.release();
    ctx->binwoe[v] = wo.release();
    ctx->statuses[v] = MORVEN_OPTIMAL;
    return 0;
}
