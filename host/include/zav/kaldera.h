// KALDERA, the host's graph extension: directed graphs with non-negative arc costs and their
// shortest paths.
//
// A user loads it with vqExtensionLoad(toolkit, u"kaldera", 7, journal) and reaches its
// operations through the operation table in slot KLDR_SLOT_OPS of the extension's slot array;
// the functions at the end of this header call them by name (KLDR_Create(ext, 0), ...).
//
// Objects: an instance (KLDR_Create) owns the parameter objects made from it and every graph
// and result still alive when it is freed. Graphs and results are freed by their own calls
// (KLDR_Graph_Free, KLDR_ShortPath_Free); parameter objects live as long as their instance.
// One instance is used by one thread at a time; its log handler is called on that thread. An
// instance keeps the memory of the graphs and searches it has finished for the next ones, until
// it is freed.
//
// Shortest paths: Dijkstra's method from one source. Nodes are settled in order of their
// distance and, at equal distance, of their number; a node's predecessor changes only when a
// strictly shorter distance is found, and the arcs of a node are tried in the order they were
// added. So among paths of equal length the first one found wins, the same one every time.
// A node that cannot be reached has the distance KLDR_UNREACHABLE, a large finite value.
//
// Test switch (not for production use): the fault points "kaldera.arcs" (the calls that add
// arcs) and "kaldera.solve" (KLDR_ShortPath_Solve) make those calls fail as if out of memory;
// set through ZAV_TEST_FAULTS (syntax: host/ext/support/faults.h).
//
// Large graphs cost less when built in a way KALDERA can see:
// - arcs added in tail order (each arc's tail at least the tail of the arc before it) are kept
//   grouped by tail as they come: the graph needs no index of its own, and 16 bytes an arc;
// - when every arc, apart from those out of the source, goes from a lower to a higher node
//   number, a solve is one pass over the nodes in number order (linear in the arcs) instead of
//   Dijkstra's heap, with the same distances, paths and choice among equal paths;
// - KLDR_Graph_AddArcs adds a block of arcs in one call, KLDR_Graph_AddArcsFrom the arcs out of
//   one node (4-byte heads, read where the caller keeps them);
// - KLDR_Graph_AddArcRanges adds the arcs into many heads from a prefix and a suffix of one list
//   of tails: kept as the list (no memory per arc) and searched by the best tail of every prefix
//   and suffix, linear in the tails and heads.
//
// Codes: 0 success; KLDR_NOMEM (the toolkit's out-of-memory status, 0x803FC002); the other
// KLDR_E_* values below. Every failing call also reports a message through the instance's log
// handler when one is installed.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------------------------
// Codes and constants.
constexpr int KLDR_OK = 0;
constexpr int KLDR_NOMEM = (int)0x803FC002;    // out of memory
constexpr int KLDR_E_ARG = (int)0x803FD101;    // a null object or an argument out of range
constexpr int KLDR_E_NODE = (int)0x803FD102;   // a node number outside the graph
constexpr int KLDR_E_COST = (int)0x803FD103;   // an arc cost that is negative, infinite or missing
constexpr int KLDR_E_PARM = (int)0x803FD104;   // an unknown parameter id or an invalid value
constexpr int KLDR_E_STATE = (int)0x803FD105;  // a call out of order (no path selected, no paths kept)

constexpr double KLDR_UNREACHABLE = 1.0e300;   // distance of a node the source cannot reach

constexpr int KLDR_VERSION_MAJOR = 1;
constexpr int KLDR_VERSION_MINOR = 0;
constexpr int KLDR_VERSION_PATCH = 0;

// Graph parameters (KLDR_GraphParms_SetInt): id, meaning, default.
constexpr int KLDR_GP_DIRECTED = 100;    // 1 arcs are directed; 0 each arc is also added reversed (1)
constexpr int KLDR_GP_CHECKARCS = 104;   // 1 an arc that is refused is reported through the log
                                         //   handler; 0 refused silently (0)
constexpr int KLDR_GP_MULTIARCS = 301;   // 1 a pair of nodes may have several arcs; 0 a second arc
                                         //   of a pair replaces the first when it is cheaper (1)
// Shortest-path parameters (KLDR_ShortPathParms_SetInt).
constexpr int KLDR_SP_PATHS = 2;         // 1 keep predecessors, so that paths can be asked for;
                                         //   0 distances only (1)

// Message levels of the log handler.
constexpr int KLDR_LOG_TRACE = 1;        // detail
constexpr int KLDR_LOG_NOTE = 2;
constexpr int KLDR_LOG_WARNING = 3;
constexpr int KLDR_LOG_ERROR = 4;
constexpr int KLDR_LOG_DEBUG = 100;      // debug detail (also 101)

// Message ids: host message codes whose texts are in the host's code catalog.
constexpr int KLDR_MSG_VERSION = (int)0x803FD180;   // (major, minor, patch)
constexpr int KLDR_MSG_BADNODE = (int)0x803FD181;   // (call name, node, node count)
constexpr int KLDR_MSG_BADCOST = (int)0x803FD182;   // (from, to, cost)
constexpr int KLDR_MSG_BADPARM = (int)0x803FD183;   // (call name, id, value)
constexpr int KLDR_MSG_NOMEM = (int)0x803FD184;     // (call name)
constexpr int KLDR_MSG_STATE = (int)0x803FD185;     // (call name)
constexpr int KLDR_MSG_SOLVED = (int)0x803FD186;    // (nodes, arcs, source, reached nodes)

// ---------------------------------------------------------------------------------------------
// The log handler: a record whose first three words KALDERA calls. The user owns the record and
// may keep more words behind these three.
struct KLDR_LOGHANDLER;
// Print the message of id (a host message code) formatted with the arguments, at the level.
using KLDR_LOGMSG = int (*)(KLDR_LOGHANDLER* h, int level, int id, va_list ap);
// Print a message given as a 16-bit format text a of b characters, with the arguments.
using KLDR_LOGMSGEX = int (*)(KLDR_LOGHANDLER* h, int level, const char16_t* a, int64_t b, va_list ap);
// Pass a query code to the handler's journal; its status.
using KLDR_LOGQUERY = int (*)(KLDR_LOGHANDLER* h, int code);
struct KLDR_LOGHANDLER {
    KLDR_LOGMSG logMsg;        // slot 0
    KLDR_LOGMSGEX logMsgEx;    // slot 1
    KLDR_LOGQUERY logQuery;    // slot 2
};
static_assert(sizeof(KLDR_LOGHANDLER) == 24);

// ---------------------------------------------------------------------------------------------
// Objects. Each begins with the extension's operation table.
struct KLDR_OPS;
struct KLDR_INSTANCE {
    const KLDR_OPS* ops;       // the operation table
};
struct KLDR_GRAPHPARMS {
    const KLDR_OPS* ops;
};
struct KLDR_GRAPH {
    const KLDR_OPS* ops;
};
struct KLDR_SPPARMS {
    const KLDR_OPS* ops;
};
struct KLDR_SPRESULT {
    const KLDR_OPS* ops;
};

struct KLDR_OPS {
    int (*getVersion)(void** ext, int* major, int* minor, int* patch);
    KLDR_INSTANCE* (*create)(void** ext, int flags);                        // null: no memory
    int (*setLogHandler)(KLDR_INSTANCE* in, KLDR_LOGHANDLER* h);            // null uninstalls
    KLDR_LOGHANDLER* (*getLogHandler)(KLDR_INSTANCE* in);
    int (*free)(KLDR_INSTANCE* in);                                         // with all it owns
    KLDR_GRAPHPARMS* (*graphParmsCreate)(KLDR_INSTANCE* in, int* code);
    int (*graphParmsSetInt)(KLDR_GRAPHPARMS* p, int id, int64_t value);
    // A graph of nodes 0 .. nodes - 1 without arcs.
    KLDR_GRAPH* (*graphCreate)(KLDR_GRAPHPARMS* p, int64_t nodes, int* code);
    // Add the arc from -> to of the cost (finite, not negative); flags 0. The arc's number
    // (0-based, in the order of addition), -1 when refused.
    int64_t (*graphAddArc)(KLDR_GRAPH* g, int64_t from, int64_t to, double cost, int64_t flags,
                           int* code);
    int64_t (*graphArcCount)(KLDR_GRAPH* g);
    int (*graphFree)(KLDR_GRAPH* g);                                        // null: nothing
    KLDR_SPPARMS* (*shortPathParmsCreate)(KLDR_INSTANCE* in, int* code);
    int (*shortPathParmsSetInt)(KLDR_SPPARMS* p, int id, int64_t value);
    // Shortest paths from source to every node; null with the code on failure.
    KLDR_SPRESULT* (*shortPathSolve)(KLDR_GRAPH* g, KLDR_SPPARMS* p, int64_t source, int* code);
    // Select the path from source (the solve's) to target. An unreachable target selects an
    // empty path (length 0); the code is still 0.
    int (*shortPathGetPath)(KLDR_SPRESULT* r, int64_t source, int64_t target);
    int64_t (*shortPathPathLength)(KLDR_SPRESULT* r);       // nodes on the path, both ends
    const int64_t* (*shortPathPathNodes)(KLDR_SPRESULT* r); // target first, source last
    const double* (*shortPathDistances)(KLDR_SPRESULT* r);  // per node; KLDR_UNREACHABLE
    int (*shortPathFree)(KLDR_SPRESULT* r);                  // null: nothing
    // Instances made by the extension's library (by any load) and not yet freed: a check that
    // users release what they make.
    int64_t (*liveInstances)(void** ext);
    // Add count arcs from[i] -> to[i] of cost[i], in this order, as count calls of graphAddArc
    // would; flags 0. The arcs added: count, or the number before the first arc refused (which
    // is reported as graphAddArc reports it; *code is then its code); -1 when an argument is
    // refused or memory ran out (*code tells which).
    int64_t (*graphAddArcs)(KLDR_GRAPH* g, int64_t count, const int64_t* from, const int64_t* to, const double* cost,
                            int64_t flags, int* code);
    // Add count arcs from -> to[i] of cost[i] out of one node, as graphAddArcs would add them
    // with every from[i] equal to from (the same result and codes); flags 0.
    int64_t (*graphAddArcsFrom)(KLDR_GRAPH* g, int64_t from, int64_t count, const int32_t* to, const double* cost,
                                int64_t flags, int* code);
    // Add arcs given as ranges of a list of tails: each head heads[x] (x = 0 .. nheads - 1) gets
    // an arc from each of tails[0 .. below[x] - 1] and from each of tails[from[x] .. ntails - 1],
    // of cost[x] (0 <= below[x] <= from[x] <= ntails); flags 0. The paths found are those of the
    // same arcs added one by one. Nothing is added when any node, part or cost is refused
    // (reported as graphAddArc reports it; -1, *code its code). The arcs added. When every tail
    // comes before every head (by number) in a directed graph of several arcs per pair, the
    // graph keeps the list instead of the arcs, and a search in node order takes each head's
    // best tail from the best of every prefix and suffix of the list.
    int64_t (*graphAddArcRanges)(KLDR_GRAPH* g, int64_t ntails, const int32_t* tails, int64_t nheads,
                                 const int32_t* heads, const int32_t* below, const int32_t* from, const double* cost,
                                 int64_t flags, int* code);
};

// The extension's slot array: slots 0-2 are the loader's (toolkit.h), slot 3 the operation
// table, slot 6 the extension's destroy routine, slot 9 instance creation.
constexpr int KLDR_SLOT_OPS = 3;
constexpr int KLDR_SLOT_DESTROY = 6;
constexpr int KLDR_SLOT_COUNT = 16;

inline const KLDR_OPS* kldrOps(void** ext) { return static_cast<const KLDR_OPS*>(ext[KLDR_SLOT_OPS]); }

// ---------------------------------------------------------------------------------------------
// Calls by name.
inline int KLDR_GetVersion(void** ext, int* a, int* b, int* c) { return kldrOps(ext)->getVersion(ext, a, b, c); }
inline KLDR_INSTANCE* KLDR_Create(void** ext, int flags) { return kldrOps(ext)->create(ext, flags); }
inline int KLDR_SetLogHandler(KLDR_INSTANCE* in, KLDR_LOGHANDLER* h) { return in->ops->setLogHandler(in, h); }
inline KLDR_LOGHANDLER* KLDR_GetLogHandler(KLDR_INSTANCE* in) { return in->ops->getLogHandler(in); }
inline int KLDR_Free(KLDR_INSTANCE* in) { return in ? in->ops->free(in) : 0; }
inline KLDR_GRAPHPARMS* KLDR_GraphParms_Create(KLDR_INSTANCE* in, int* code) {
    return in->ops->graphParmsCreate(in, code);
}
inline int KLDR_GraphParms_SetInt(KLDR_GRAPHPARMS* p, int id, int64_t v) { return p->ops->graphParmsSetInt(p, id, v); }
inline KLDR_GRAPH* KLDR_Graph_Create(KLDR_GRAPHPARMS* p, int64_t nodes, int* code) {
    return p->ops->graphCreate(p, nodes, code);
}
inline int64_t KLDR_Graph_AddArc(KLDR_GRAPH* g, int64_t from, int64_t to, double cost, int64_t flags, int* code) {
    return g->ops->graphAddArc(g, from, to, cost, flags, code);
}
inline int64_t KLDR_Graph_AddArcs(KLDR_GRAPH* g, int64_t count, const int64_t* from, const int64_t* to,
                                  const double* cost, int64_t flags, int* code) {
    return g->ops->graphAddArcs(g, count, from, to, cost, flags, code);
}
inline int64_t KLDR_Graph_AddArcsFrom(KLDR_GRAPH* g, int64_t from, int64_t count, const int32_t* to,
                                      const double* cost, int64_t flags, int* code) {
    return g->ops->graphAddArcsFrom(g, from, count, to, cost, flags, code);
}
inline int64_t KLDR_Graph_AddArcRanges(KLDR_GRAPH* g, int64_t ntails, const int32_t* tails, int64_t nheads,
                                       const int32_t* heads, const int32_t* below, const int32_t* from,
                                       const double* cost, int64_t flags, int* code) {
    return g->ops->graphAddArcRanges(g, ntails, tails, nheads, heads, below, from, cost, flags, code);
}
inline int64_t KLDR_Graph_ArcCount(KLDR_GRAPH* g) { return g->ops->graphArcCount(g); }
inline int KLDR_Graph_Free(KLDR_GRAPH* g) { return g ? g->ops->graphFree(g) : 0; }
inline KLDR_SPPARMS* KLDR_ShortPathParms_Create(KLDR_INSTANCE* in, int* code) {
    return in->ops->shortPathParmsCreate(in, code);
}
inline int KLDR_ShortPathParms_SetInt(KLDR_SPPARMS* p, int id, int64_t v) {
    return p->ops->shortPathParmsSetInt(p, id, v);
}
inline KLDR_SPRESULT* KLDR_ShortPath_Solve(KLDR_GRAPH* g, KLDR_SPPARMS* p, int64_t source, int* code) {
    return g->ops->shortPathSolve(g, p, source, code);
}
inline int KLDR_ShortPath_GetPath(KLDR_SPRESULT* r, int64_t source, int64_t target) {
    return r->ops->shortPathGetPath(r, source, target);
}
inline int64_t KLDR_ShortPath_PathLength(KLDR_SPRESULT* r) { return r->ops->shortPathPathLength(r); }
inline const int64_t* KLDR_ShortPath_PathNodes(KLDR_SPRESULT* r) { return r->ops->shortPathPathNodes(r); }
inline const double* KLDR_ShortPath_Distances(KLDR_SPRESULT* r) { return r->ops->shortPathDistances(r); }
inline int KLDR_ShortPath_Free(KLDR_SPRESULT* r) { return r ? r->ops->shortPathFree(r) : 0; }
inline int64_t KLDR_LiveInstances(void** ext) { return kldrOps(ext)->liveInstances(ext); }
