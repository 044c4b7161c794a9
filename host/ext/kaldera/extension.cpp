// The KALDERA extension: its objects, its operation table and the exports through which the
// host's loader makes it (vqextent, the factory "kaldera", vqvercn1).
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

#include "host/ext/kaldera/graph.h"
#include "host/ext/support/faults.h"
#include "zav/image.h"
#include "zav/kaldera.h"
#include "zav/toolkit.h"

namespace {

struct Instance;

struct GraphParms : KLDR_GRAPHPARMS {
    Instance* owner = nullptr;   // the instance that made and owns it
    bool directed = true;        // KLDR_GP_DIRECTED
    bool reportArcs = false;     // KLDR_GP_CHECKARCS
    bool multiArcs = true;       // KLDR_GP_MULTIARCS
};

struct SpParms : KLDR_SPPARMS {
    Instance* owner = nullptr;   // the instance that made and owns it
    bool keepPaths = true;       // KLDR_SP_PATHS
};

struct GraphObj : KLDR_GRAPH {
    Instance* owner = nullptr;   // the instance that owns it until KLDR_Graph_Free
    GraphParms settings;         // the parameters as they were when the graph was made
    kldr::Graph graph;        // nodes and arcs

    GraphObj(int64_t nodes, kldr::Spares* spares, bool ownCosts) : graph(nodes, spares, ownCosts) {}
};

struct ResultObj : KLDR_SPRESULT {
    Instance* owner = nullptr;     // the instance that owns it until KLDR_ShortPath_Free
    kldr::ShortPaths paths;     // distances and predecessors
    std::vector<int64_t> path;     // the selected path, target first
    bool selected = false;         // a path was selected
    ~ResultObj();                  // gives its arrays back to the instance
};

struct Instance : KLDR_INSTANCE {
    void** ext = nullptr;                       // the extension that made it
    int flags = 0;                              // creation flags (1: trace each solve)
    KLDR_LOGHANDLER* handler = nullptr;         // the installed log handler, or null
    // Memory its graphs and searches reuse: declared before the graphs and results, which give
    // their memory back when they go.
    kldr::Spares spares;
    kldr::SearchScratch scratch;
    std::vector<std::unique_ptr<GraphParms>> graphParms;
    std::vector<std::unique_ptr<SpParms>> spParms;
    std::unordered_map<KLDR_GRAPH*, std::unique_ptr<GraphObj>> graphs;        // alive
    std::unordered_map<KLDR_SPRESULT*, std::unique_ptr<ResultObj>> results;   // alive
};

ResultObj::~ResultObj() {
    owner->spares.give(std::move(paths.dist));
    owner->spares.give(std::move(paths.pred));
}

constexpr int KLDR_FLAG_TRACE = 1;

std::atomic<int64_t> g_liveInstances{0};   // instances made and not yet freed

// The test switch (ZAV_TEST_FAULTS): "kaldera.arcs" fails the calls that add arcs, "kaldera.solve"
// the searches, each as memory running out there would.
zavx::FaultSwitch g_faults("kaldera", {"arcs", "solve"});

// Throws std::bad_alloc when the test switch fails this call at the point.
void faultPoint(const char* point) {
    if (g_faults.hit(point)) throw std::bad_alloc();
}

// Send a message through the instance's log handler (when one is installed).
void report(Instance* in, int level, int id, ...) {
    if (!in || !in->handler || !in->handler->logMsg) return;
    va_list ap;
    va_start(ap, id);
    in->handler->logMsg(in->handler, level, id, ap);
    va_end(ap);
}

// A failure: the message (when the instance has a handler), then the code through *code.
int fail(Instance* in, int* code, int status, const char* call) {
    if (status == KLDR_NOMEM) report(in, KLDR_LOG_ERROR, KLDR_MSG_NOMEM, call);
    else if (status == KLDR_E_STATE) report(in, KLDR_LOG_ERROR, KLDR_MSG_STATE, call);
    if (code) *code = status;
    return status;
}

extern const KLDR_OPS kOps;

int opGetVersion(void**, int* major, int* minor, int* patch) {
    if (major) *major = KLDR_VERSION_MAJOR;
    if (minor) *minor = KLDR_VERSION_MINOR;
    if (patch) *patch = KLDR_VERSION_PATCH;
    return KLDR_OK;
}

KLDR_INSTANCE* opCreate(void** ext, int flags) {
    try {
        auto in = std::make_unique<Instance>();
        in->ops = &kOps;
        in->ext = ext;
        in->flags = flags;
        ++g_liveInstances;
        return in.release();   // owned by the caller until KLDR_Free
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

int opSetLogHandler(KLDR_INSTANCE* i, KLDR_LOGHANDLER* h) {
    if (!i) return KLDR_E_ARG;
    auto* in = static_cast<Instance*>(i);
    in->handler = h;
    if (h) report(in, KLDR_LOG_NOTE, KLDR_MSG_VERSION, KLDR_VERSION_MAJOR, KLDR_VERSION_MINOR, KLDR_VERSION_PATCH);
    return KLDR_OK;
}

KLDR_LOGHANDLER* opGetLogHandler(KLDR_INSTANCE* i) { return i ? static_cast<Instance*>(i)->handler : nullptr; }

int opFree(KLDR_INSTANCE* i) {
    if (!i) return KLDR_OK;
    std::unique_ptr<Instance> in(static_cast<Instance*>(i));   // with its parameters, graphs and results
    --g_liveInstances;
    return KLDR_OK;
}

// A parameter object of the instance (kept in list, freed with the instance); null with
// *code on failure.
template <class P>
P* makeParms(KLDR_INSTANCE* i, int* code, std::vector<std::unique_ptr<P>> Instance::*list, const char* call) {
    auto* in = static_cast<Instance*>(i);
    if (!in) {
        if (code) *code = KLDR_E_ARG;
        return nullptr;
    }
    try {
        auto p = std::make_unique<P>();
        p->ops = &kOps;
        p->owner = in;
        (in->*list).push_back(std::move(p));
    } catch (const std::bad_alloc&) {
        fail(in, code, KLDR_NOMEM, call);
        return nullptr;
    }
    if (code) *code = KLDR_OK;
    return (in->*list).back().get();
}

KLDR_GRAPHPARMS* opGraphParmsCreate(KLDR_INSTANCE* i, int* code) {
    return makeParms(i, code, &Instance::graphParms, "KLDR_GraphParms_Create");
}

int opGraphParmsSetInt(KLDR_GRAPHPARMS* pp, int id, int64_t value) {
    auto* p = static_cast<GraphParms*>(pp);
    if (!p) return KLDR_E_ARG;
    bool* what = id == KLDR_GP_DIRECTED ? &p->directed
               : id == KLDR_GP_CHECKARCS ? &p->reportArcs
               : id == KLDR_GP_MULTIARCS ? &p->multiArcs
               : nullptr;
    if (!what || (value != 0 && value != 1)) {   // every graph parameter is a switch
        report(p->owner, KLDR_LOG_ERROR, KLDR_MSG_BADPARM, "KLDR_GraphParms_SetInt", id, (long long)value);
        return KLDR_E_PARM;
    }
    *what = value == 1;
    return KLDR_OK;
}

KLDR_GRAPH* opGraphCreate(KLDR_GRAPHPARMS* pp, int64_t nodes, int* code) {
    auto* p = static_cast<GraphParms*>(pp);
    if (!p) {
        if (code) *code = KLDR_E_ARG;
        return nullptr;
    }
    Instance* in = p->owner;
    if (nodes < 0) {
        report(in, KLDR_LOG_ERROR, KLDR_MSG_BADNODE, "KLDR_Graph_Create", (long long)nodes, 0LL);
        if (code) *code = KLDR_E_ARG;
        return nullptr;
    }
    // Node numbers are kept in 31 bits; a graph of more nodes could not be searched anyway.
    if (nodes > kldr::Graph::kMaxNodes) {
        fail(in, code, KLDR_NOMEM, "KLDR_Graph_Create");
        return nullptr;
    }
    try {
        auto g = std::make_unique<GraphObj>(nodes, &in->spares, !p->multiArcs);
        g->ops = &kOps;
        g->owner = in;
        g->settings.directed = p->directed;
        g->settings.reportArcs = p->reportArcs;
        g->settings.multiArcs = p->multiArcs;
        KLDR_GRAPH* key = g.get();
        in->graphs.emplace(key, std::move(g));
        if (code) *code = KLDR_OK;
        return key;
    } catch (const std::bad_alloc&) {
        fail(in, code, KLDR_NOMEM, "KLDR_Graph_Create");
        return nullptr;
    }
}

// Whether the graph takes the arc: 0, or the refusal's code after its message (when the graph
// reports refused arcs and call, which names the operation in the message, is given).
int checkArc(GraphObj* g, int64_t from, int64_t to, double cost, const char* call) {
    const int64_t n = g->graph.nodes();
    if (from < 0 || from >= n || to < 0 || to >= n) {
        if (g->settings.reportArcs && call)
            report(g->owner, KLDR_LOG_ERROR, KLDR_MSG_BADNODE, call, (long long)(from < 0 || from >= n ? from : to),
                   (long long)n);
        return KLDR_E_NODE;
    }
    if (!(cost >= 0.0) || !std::isfinite(cost)) {
        if (g->settings.reportArcs && call)
            report(g->owner, KLDR_LOG_ERROR, KLDR_MSG_BADCOST, (long long)from, (long long)to, cost);
        return KLDR_E_COST;
    }
    return KLDR_OK;
}

// Add a checked arc (and its reverse in an undirected graph); the number of the arc. Throws
// std::bad_alloc.
int64_t insertArc(GraphObj* g, int64_t from, int64_t to, double cost) {
    int64_t k = g->settings.multiArcs ? g->graph.add(from, to, cost) : g->graph.addOrKeepCheaper(from, to, cost);
    if (!g->settings.directed && from != to) {
        if (g->settings.multiArcs) g->graph.add(to, from, cost);
        else g->graph.addOrKeepCheaper(to, from, cost);
    }
    return k;
}

int64_t opGraphAddArc(KLDR_GRAPH* gg, int64_t from, int64_t to, double cost, int64_t flags, int* code) {
    auto* g = static_cast<GraphObj*>(gg);
    if (!g || flags != 0) {
        if (code) *code = KLDR_E_ARG;
        return -1;
    }
    if (int st = checkArc(g, from, to, cost, "KLDR_Graph_AddArc")) {
        if (code) *code = st;
        return -1;
    }
    try {
        faultPoint("arcs");
        int64_t k = insertArc(g, from, to, cost);
        if (code) *code = KLDR_OK;
        return k;
    } catch (const std::bad_alloc&) {
        fail(g->owner, code, KLDR_NOMEM, "KLDR_Graph_AddArc");
        return -1;
    }
}

// Add arcs 0 .. count - 1 (arcOf(i) gives each) as count calls of KLDR_Graph_AddArc would: a
// directed graph of several arcs per pair takes them by fast(), the others one at a time. The
// arcs added, up to the first refused (reported as made by call, whose code *code gets).
template <class ArcOf, class Fast>
int64_t addArcSeries(GraphObj* g, int64_t count, const char* call, ArcOf arcOf, Fast fast, int* code) {
    int64_t ok = 0;   // the arcs the graph takes: those before the first it refuses
    try {
        faultPoint("arcs");
        if (g->settings.directed && g->settings.multiArcs) {
            ok = fast();
        } else {
            // The arc is read before it is checked (not in the arguments of the check, whose
            // order of evaluation is not fixed).
            for (; ok < count; ++ok) {
                const kldr::Arc a = arcOf(ok);
                if (checkArc(g, a.from, a.to, a.cost, nullptr) != KLDR_OK) break;
                insertArc(g, a.from, a.to, a.cost);
            }
        }
    } catch (const std::bad_alloc&) {
        fail(g->owner, code, KLDR_NOMEM, call);
        return -1;
    }
    if (ok < count) {
        const kldr::Arc a = arcOf(ok);
        if (code) *code = checkArc(g, a.from, a.to, a.cost, call);
        return ok;
    }
    if (code) *code = KLDR_OK;
    return count;
}

int64_t opGraphAddArcs(KLDR_GRAPH* gg, int64_t count, const int64_t* from, const int64_t* to, const double* cost,
                       int64_t flags, int* code) {
    auto* g = static_cast<GraphObj*>(gg);
    if (!g || flags != 0 || count < 0 || (count > 0 && (!from || !to || !cost))) {
        if (code) *code = KLDR_E_ARG;
        return -1;
    }
    return addArcSeries(
        g, count, "KLDR_Graph_AddArcs", [=](int64_t i) { return kldr::Arc{from[i], to[i], cost[i]}; },
        [=] { return g->graph.add(count, from, to, cost); }, code);
}

int64_t opGraphAddArcsFrom(KLDR_GRAPH* gg, int64_t from, int64_t count, const int32_t* to, const double* cost,
                           int64_t flags, int* code) {
    auto* g = static_cast<GraphObj*>(gg);
    if (!g || flags != 0 || count < 0 || (count > 0 && (!to || !cost))) {
        if (code) *code = KLDR_E_ARG;
        return -1;
    }
    return addArcSeries(
        g, count, "KLDR_Graph_AddArcsFrom", [=](int64_t i) { return kldr::Arc{from, to[i], cost[i]}; },
        [=] { return g->graph.addFrom(from, count, to, cost); }, code);
}

int64_t opGraphAddArcRanges(KLDR_GRAPH* gg, int64_t ntails, const int32_t* tails, int64_t nheads, const int32_t* heads,
                            const int32_t* below, const int32_t* from, const double* cost, int64_t flags, int* code) {
    auto* g = static_cast<GraphObj*>(gg);
    if (!g || flags != 0 || ntails < 0 || nheads < 0 || ntails > INT32_MAX || (ntails > 0 && !tails) ||
        (nheads > 0 && (!heads || !below || !from || !cost))) {
        if (code) *code = KLDR_E_ARG;
        return -1;
    }
    // Every part within the list, every node and cost checked before anything is added.
    const int64_t n = g->graph.nodes();
    int64_t lastTail = -1, firstHead = n;
    for (int64_t i = 0; i < ntails; ++i) {
        if (int st = checkArc(g, tails[i], nheads > 0 ? heads[0] : 0, 0.0, "KLDR_Graph_AddArcRanges")) {
            if (code) *code = st;
            return -1;
        }
        lastTail = std::max<int64_t>(lastTail, tails[i]);
    }
    for (int64_t x = 0; x < nheads; ++x) {
        if (below[x] < 0 || below[x] > from[x] || from[x] > ntails) {
            if (code) *code = KLDR_E_ARG;
            return -1;
        }
        if (int st = checkArc(g, ntails > 0 ? tails[0] : 0, heads[x], cost[x], "KLDR_Graph_AddArcRanges")) {
            if (code) *code = st;
            return -1;
        }
        firstHead = std::min<int64_t>(firstHead, heads[x]);
    }
    try {
        faultPoint("arcs");
        int64_t added = 0;
        if (g->settings.directed && g->settings.multiArcs && lastTail < firstHead) {
            added = g->graph.addRanges(ntails, tails, nheads, heads, below, from, cost);
        } else {
            for (int64_t x = 0; x < nheads; ++x) {
                for (int64_t i = 0; i < below[x]; ++i, ++added) insertArc(g, tails[i], heads[x], cost[x]);
                for (int64_t i = from[x]; i < ntails; ++i, ++added) insertArc(g, tails[i], heads[x], cost[x]);
            }
        }
        if (code) *code = KLDR_OK;
        return added;
    } catch (const std::bad_alloc&) {
        fail(g->owner, code, KLDR_NOMEM, "KLDR_Graph_AddArcRanges");
        return -1;
    }
}

int64_t opGraphArcCount(KLDR_GRAPH* gg) {
    return gg ? static_cast<GraphObj*>(gg)->graph.arcs() + static_cast<GraphObj*>(gg)->graph.rangeArcs() : 0;
}

int opGraphFree(KLDR_GRAPH* gg) {
    if (!gg) return KLDR_OK;
    auto* g = static_cast<GraphObj*>(gg);
    return g->owner->graphs.erase(gg) ? KLDR_OK : KLDR_E_ARG;
}

KLDR_SPPARMS* opSpParmsCreate(KLDR_INSTANCE* i, int* code) {
    return makeParms(i, code, &Instance::spParms, "KLDR_ShortPathParms_Create");
}

int opSpParmsSetInt(KLDR_SPPARMS* pp, int id, int64_t value) {
    auto* p = static_cast<SpParms*>(pp);
    if (!p) return KLDR_E_ARG;
    if (id == KLDR_SP_PATHS && (value == 0 || value == 1)) {
        p->keepPaths = value == 1;
        return KLDR_OK;
    }
    report(p->owner, KLDR_LOG_ERROR, KLDR_MSG_BADPARM, "KLDR_ShortPathParms_SetInt", id, (long long)value);
    return KLDR_E_PARM;
}

KLDR_SPRESULT* opSolve(KLDR_GRAPH* gg, KLDR_SPPARMS* pp, int64_t source, int* code) {
    auto* g = static_cast<GraphObj*>(gg);
    auto* p = static_cast<SpParms*>(pp);
    if (!g || !p) {
        if (code) *code = KLDR_E_ARG;
        return nullptr;
    }
    Instance* in = g->owner;
    if (source < 0 || source >= g->graph.nodes()) {
        report(in, KLDR_LOG_ERROR, KLDR_MSG_BADNODE, "KLDR_ShortPath_Solve", (long long)source,
               (long long)g->graph.nodes());
        if (code) *code = KLDR_E_NODE;
        return nullptr;
    }
    try {
        faultPoint("solve");
        auto r = std::make_unique<ResultObj>();
        r->ops = &kOps;
        r->owner = in;
        r->paths = kldr::shortestPaths(g->graph, source, p->keepPaths, KLDR_UNREACHABLE, &in->scratch,
                                       kldr::Method::Automatic, &in->spares);
        if (in->flags & KLDR_FLAG_TRACE)
            report(in, KLDR_LOG_DEBUG, KLDR_MSG_SOLVED, (long long)g->graph.nodes(),
                   (long long)(g->graph.arcs() + g->graph.rangeArcs()),
                   (long long)source, (long long)r->paths.reached);
        KLDR_SPRESULT* key = r.get();
        in->results.emplace(key, std::move(r));
        if (code) *code = KLDR_OK;
        return key;
    } catch (const std::bad_alloc&) {
        fail(in, code, KLDR_NOMEM, "KLDR_ShortPath_Solve");
        return nullptr;
    }
}

int opGetPath(KLDR_SPRESULT* rr, int64_t source, int64_t target) {
    auto* r = static_cast<ResultObj*>(rr);
    if (!r) return KLDR_E_ARG;
    const int64_t n = (int64_t)r->paths.dist.size();
    if (source != r->paths.source || target < 0 || target >= n) {
        report(r->owner, KLDR_LOG_ERROR, KLDR_MSG_BADNODE, "KLDR_ShortPath_GetPath",
               (long long)(source != r->paths.source ? source : target), (long long)n);
        return KLDR_E_NODE;
    }
    if (r->paths.pred.empty()) return fail(r->owner, nullptr, KLDR_E_STATE, "KLDR_ShortPath_GetPath");
    try {
        r->path = kldr::pathTo(r->paths, target, KLDR_UNREACHABLE);
    } catch (const std::bad_alloc&) {
        r->path.clear();
        r->selected = false;
        return fail(r->owner, nullptr, KLDR_NOMEM, "KLDR_ShortPath_GetPath");
    }
    r->selected = true;
    return KLDR_OK;
}

int64_t opPathLength(KLDR_SPRESULT* rr) {
    auto* r = static_cast<ResultObj*>(rr);
    return r && r->selected ? (int64_t)r->path.size() : 0;
}

const int64_t* opPathNodes(KLDR_SPRESULT* rr) {
    auto* r = static_cast<ResultObj*>(rr);
    return r && r->selected && !r->path.empty() ? r->path.data() : nullptr;
}

const double* opDistances(KLDR_SPRESULT* rr) {
    auto* r = static_cast<ResultObj*>(rr);
    return r ? r->paths.dist.data() : nullptr;
}

int opSpFree(KLDR_SPRESULT* rr) {
    if (!rr) return KLDR_OK;
    auto* r = static_cast<ResultObj*>(rr);
    return r->owner->results.erase(rr) ? KLDR_OK : KLDR_E_ARG;
}

int64_t opLiveInstances(void**) { return g_liveInstances.load(); }

const KLDR_OPS kOps = {opGetVersion,      opCreate,       opSetLogHandler, opGetLogHandler, opFree,
                       opGraphParmsCreate, opGraphParmsSetInt, opGraphCreate, opGraphAddArc,
                       opGraphArcCount,   opGraphFree,    opSpParmsCreate, opSpParmsSetInt, opSolve,
                       opGetPath,         opPathLength,   opPathNodes,     opDistances,     opSpFree,
                       opLiveInstances,   opGraphAddArcs, opGraphAddArcsFrom, opGraphAddArcRanges};

// The extension's destroy routine (slot 6): frees the slot array.
int destroyExtension(void** ext) {
    std::unique_ptr<void*[]> slots(ext);
    return 0;
}

// Slot 9: instance creation by the toolkit's convention.
KLDR_INSTANCE* createBySlot(void** ext) { return opCreate(ext, 0); }

const ZVERCON kVercon = {"1.0.0", "main", "", 0, "zav", "kaldera", "zav", "", "", "version", "::", "",
                         "ZAV_VERSION_HOTFIX_NUMBER=                                       ",
                         "KALDERA graph extension",
                         "VERCON_IMAGE_DESCRIPTION=                                        ",
                         "x86_64-linux-gnu", {}};

}  // namespace

extern "C" __attribute__((visibility("default"))) int vqextent(VQTOOLKIT*) { return 0; }

// The factory: a new slot array for each load.
extern "C" __attribute__((visibility("default"))) void** kaldera(void*, VQJOURNAL*) {
    g_faults.setFromEnvironmentOnce();
    std::unique_ptr<void*[]> slots;
    try {
        slots = std::make_unique<void*[]>(KLDR_SLOT_COUNT);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    slots[KLDR_SLOT_OPS] = const_cast<KLDR_OPS*>(&kOps);
    slots[KLDR_SLOT_DESTROY] = reinterpret_cast<void*>(&destroyExtension);
    slots[VQEXT_SLOT_INSTANCE] = reinterpret_cast<void*>(&createBySlot);
    return slots.release();
}

extern "C" __attribute__((visibility("default"))) void vqvercn1(void* record) {
    std::memcpy(record, &kVercon, sizeof kVercon);
}
