#include "binning/morven_binvar.h"

#include <cstring>

#include "binning/morven_arcs.h"
#include "binning/morven_cands.h"
#include "binning/morven_report.h"
#include "zav/calls.h"

namespace {

constexpr double kInfeasibleTrend = 1e-6;   // a trend shortfall above this cannot be met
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

bool timerExpired(void* ctx) { return morVen_TimeUp(static_cast<morVenCtx*>(ctx)); }

int addToGraph(void* graph, int64_t from, int64_t to, double cost) {
    int code = 0;
    KLDR_Graph_AddArc(static_cast<KLDR_GRAPH*>(graph), from, to, cost, 0, &code);
    return code;
}

// Solve from source, select the path to target and read it; every code is checked and a
// failing call is reported by name. 0 or that call's code.
int solveToTarget(KLDR_INSTANCE* in, KLDR_GRAPH* g, int64_t source, int64_t target, ResultHolder* res,
                  PathRead* path) {
    int code = 0;
    KLDR_SPPARMS* pp = KLDR_ShortPathParms_Create(in, &code);
    if (code || !pp) return morVen_KalderaRC(code ? code : KLDR_E_STATE, "KLDR_ShortPathParms_Create");
    if ((code = KLDR_ShortPathParms_SetInt(pp, KLDR_SP_PATHS, 1)))
        return morVen_KalderaRC(code, "KLDR_ShortPathParms_SetInt");
    res->reset();
    res->r = KLDR_ShortPath_Solve(g, pp, source, &code);
    if (code || !res->r) return morVen_KalderaRC(code ? code : KLDR_E_STATE, "KLDR_ShortPath_Solve");
    if ((code = KLDR_ShortPath_GetPath(res->r, source, target)))
        return morVen_KalderaRC(code, "KLDR_ShortPath_GetPath");
    path->length = KLDR_ShortPath_PathLength(res->r);
    path->nodes = KLDR_ShortPath_PathNodes(res->r);
    path->dist = KLDR_ShortPath_Distances(res->r);
    if (!path->dist) return morVen_KalderaRC(KLDR_E_STATE, "KLDR_ShortPath_Distances");
    if (path->dist[target] <= kUnreachable &&
        (path->length < 2 || !path->nodes || path->nodes[0] != target || path->nodes[path->length - 1] != source))
        return morVen_KalderaRC(KLDR_E_STATE, "KLDR_ShortPath_PathNodes");
    return 0;
}

// The variable's graph does not fit in memory: its message and status ERROR.
void graphTooLarge(morVenCtx* ctx, int v, const morVenCandSize& size) {
    xlogf("%1zVariable %s cannot be binned: its graph of %.0f nodes and up to %.0f arcs does not fit in memory.",
          ctx->name[v], (double)size.count + 2, size.arcbound);
    ctx->statuses[v] = MORVEN_ERROR;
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

bool morVen_TimeUp(morVenCtx* ctx) {
    ctx->elapsed = xtime() - ctx->starttime;
    return ctx->elapsed > ctx->maxtime;
}

double morVen_MemoryBudget() {
    struct {
        double bytes;
        int32_t selector;
    } avail{};
    if (vqSysInfo(ztoolkit(), 46, &avail, 0) == 0 && avail.bytes > 0) return avail.bytes / 2;
    return 4.0 * 1024 * 1024 * 1024;
}

int morVen_BinVar(morVenCtx* ctx, int v) {
    ZALLOC* a = zav_host->alloc;
    morVenVarView var = morVen_VarView(ctx, v);
    const morVenTimer timer{&timerExpired, ctx};

    // The weights of evidence divide by the goods and by the bads of the whole variable.
    if (!(var.gtot > 0) || !(var.btot > 0)) {
        morVen_Warn(ctx, "%2zVariable %s has no goods or no bads, so its weights of evidence cannot be computed.",
                    ctx->name[v]);
        ctx->statuses[v] = MORVEN_ERROR;
        return 0;
    }

    // Candidates, with 64-bit sizes checked against the memory before anything is built.
    morVenCandSize size;
    int st = morVen_CandSize(var, a, timer, &size);
    if (st == MORVEN_TIMEUP) return 0;
    if (st != MORVEN_BUILT || morVen_GraphBytes(size) > morVen_MemoryBudget()) {
        graphTooLarge(ctx, v, size);
        return 0;
    }
    morVenCand cand;
    morVenBlock<int32_t> sign;
    st = morVen_CandBuild(var, size, a, timer, &cand);
    if (st == MORVEN_TIMEUP) return 0;
    if (st != MORVEN_BUILT || !morVen_TrendSigns(var, a, &sign)) {
        graphTooLarge(ctx, v, size);
        return 0;
    }
    const int64_t K = cand.count, source = K, target = K + 1;

    // Graph parameters and the graph.
    int code = 0;
    KLDR_GRAPHPARMS* gp = KLDR_GraphParms_Create(ctx->instance, &code);
    if (code || !gp) return morVen_KalderaRC(code ? code : KLDR_E_STATE, "KLDR_GraphParms_Create");
    const int settings[3][2] = {{KLDR_GP_DIRECTED, 1}, {KLDR_GP_MULTIARCS, 1}, {KLDR_GP_CHECKARCS, 1}};
    for (const auto& s : settings)
        if ((code = KLDR_GraphParms_SetInt(gp, s[0], s[1]))) return morVen_KalderaRC(code, "KLDR_GraphParms_SetInt");
    GraphHolder graph;
    graph.g = KLDR_Graph_Create(gp, K + 2, &code);
    if (code || !graph.g) return morVen_KalderaRC(code ? code : KLDR_E_STATE, "KLDR_Graph_Create");
    const morVenArcSink sink{&addToGraph, nullptr};
    bool timeup = false;

    // The trend's feasibility: the least total shortfall of any binning.
    ResultHolder feasible;
    PathRead fpath;
    if (var.woetrend == 1) {
        morVenArcSink s = sink;
        s.arg = graph.g;
        if ((code = morVen_BuildArcs(var, cand, sign.get(), MORVEN_ARCS_FEASIBILITY, s, timer, &timeup)))
            return morVen_KalderaRC(code, "KLDR_Graph_AddArc");
        if (timeup) return 0;
        if ((code = solveToTarget(ctx->instance, graph.g, source, target, &feasible, &fpath))) return code;
        const double shortfall = fpath.dist[target];
        // No binning at all: that is the reason, not the trend.
        if (shortfall > kUnreachable) {
            if (morVen_TimeUp(ctx)) return 0;
            noBinning(ctx, v, var, false);
            return 0;
        }
        if (shortfall > kInfeasibleTrend) {
            morVen_Warn(ctx, "%2z Monotonicity is infeasible for variable %s and the constraint will be dropped.",
                        ctx->name[v]);
            ctx->woetrend[v] = var.woetrend = 0;
        }
        if (morVen_TimeUp(ctx)) return 0;
        KLDR_Graph_Free(graph.g);
        graph.g = KLDR_Graph_Create(gp, K + 2, &code);
        if (code || !graph.g) return morVen_KalderaRC(code ? code : KLDR_E_STATE, "KLDR_Graph_Create");
    }

    // The binning graph; with the trend kept it holds the feasible path's arcs too.
    morVenArcSink s = sink;
    s.arg = graph.g;
    if ((code = morVen_BuildArcs(var, cand, sign.get(), MORVEN_ARCS_MAIN, s, timer, &timeup)))
        return morVen_KalderaRC(code, "KLDR_Graph_AddArc");
    if (timeup) return 0;
    if (var.woetrend == 1) {
        for (int64_t m = fpath.length - 2; m >= 2; --m) {
            const int64_t from = fpath.nodes[m], to = fpath.nodes[m - 1];
            if ((code = addToGraph(graph.g, from, to, cand.loss[to])))
                return morVen_KalderaRC(code, "KLDR_Graph_AddArc");
        }
    }
    feasible.reset();

    // The binning: the shortest path from the source to the sink.
    ResultHolder result;
    PathRead path;
    if ((code = solveToTarget(ctx->instance, graph.g, source, target, &result, &path))) return code;
    if (morVen_TimeUp(ctx)) return 0;
    if (path.dist[target] > kUnreachable) {
        noBinning(ctx, v, var, morVen_AnyBinning(cand));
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
