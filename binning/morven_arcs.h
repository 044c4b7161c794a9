// The arcs of a variable's layered graph. Nodes 0 .. K-1 are the candidate bins, K the source
// and K + 1 the sink; a path from the source to the sink is a binning.
//
// Only arcs that lie on some path from the source to the sink are made: a backward sweep over
// the candidates (from the last to the first) first marks those from which the sink can be
// reached, then the arcs are made in candidate order, each candidate's only when the source
// reaches it (a forward sweep that goes along with the making) and only into candidates of the
// backward mark. The shortest path, its distance and the choice among equal paths are those of
// the whole graph: every arc into a node of such a path from a node that the source reaches
// is kept. (Where the arcs go over as ranges, morVen_BuildArcs, the forward sweep is left to the
// search: the arcs out of candidates the source does not reach are kept, and change nothing.)
#pragma once

#include <cstdint>

#include "binning/morven_cands.h"

// A trend followed within this total shortfall counts as followed.
constexpr double MORVEN_TREND_TOLERANCE = 1e-6;

enum morVenArcMode : int {
    // The binning graph: the source arc into a bin and every arc into a bin carry that bin's
    // loss; arcs to the sink cost 0; adjacent bins are joined only when their weights of
    // evidence differ as the trend asks (by more than minBinDiff).
    MORVEN_ARCS_MAIN = 0,
    // The feasibility graph of the trend: adjacent pairs are joined by an arc that costs how far
    // it falls short of the trend, source and sink arcs cost 0. An arc that falls short by more
    // than the tolerance is left out: any path through it falls short by more, and of such a
    // path the feasibility pass needs to know no more than that (the pass tells "no path" from
    // "no binning at all" by the candidates' chains, morVen_SweepToSink).
    MORVEN_ARCS_FEASIBILITY = 1
};

// Whether the arc from candidate i to the adjacent candidate j belongs to the binning graph:
// d = WOE_j - WOE_i and s the trend sign at the boundary.
// With the trend: s * (d - s * minBinDiff) > 0, written out for the signs (no conversions).
inline bool morVen_ArcAllowed(int32_t woetrend, int32_t s, double d, double minBinDiff) {
    if (woetrend == 1) return s > 0 ? d - minBinDiff > 0 : s < 0 && d + minBinDiff < 0;
    return d - minBinDiff > 0 || d + minBinDiff < 0;
}

// The cost of the arc from i to the adjacent j in the feasibility graph: -s * (d - s * minBinDiff)
// when that is positive, else 0 (written out for the signs: no conversions).
inline double morVen_ShortfallCost(int32_t s, double d, double minBinDiff) {
    const double c = s > 0 ? -(d - minBinDiff) : s < 0 ? d + minBinDiff : 0.0;
    return c > 0 ? c : 0.0;
}

// Whether candidate i is a first bin (the source's arc goes into it) and whether it can be the
// last bin (its arc goes to the sink).
inline bool morVen_IsFirst(const morVenCand& cand, int64_t i) { return cand.start[i] == 0 && cand.position[i] == 0; }
inline bool morVen_IsLast(const morVenVarView& var, const morVenCand& cand, int64_t i) {
    return cand.end[i] == cand.n && cand.position[i] >= (int64_t)var.minnumbin - 1;
}
// The cost of the source's arc into the first bin i.
inline double morVen_SourceCost(const morVenCand& cand, int mode, int64_t i) {
    return mode == MORVEN_ARCS_FEASIBILITY ? 0.0 : cand.loss[i];
}

// The arc from candidate i to candidate j, which begins where i ends one position further: false
// when the graph of the mode leaves it out, else true with its cost. s is the trend sign at the
// boundary, kept: the arc is one of the kept arcs.
inline bool morVen_ArcCost(const morVenVarView& var, const morVenCand& cand, int32_t s, int mode, int64_t i,
                           int64_t j, bool kept, double* cost) {
    const double d = cand.woe[j] - cand.woe[i];
    if (mode == MORVEN_ARCS_FEASIBILITY) {
        *cost = morVen_ShortfallCost(s, d, var.minBinDiff);
        return *cost <= MORVEN_TREND_TOLERANCE;
    }
    if (!kept && !morVen_ArcAllowed(var.woetrend, s, d, var.minBinDiff)) return false;
    *cost = cand.loss[j];
    return true;
}
inline bool morVen_InnerArc(const morVenVarView& var, const morVenCand& cand, const int32_t* sign, int mode,
                            int64_t i, int64_t j, double* cost) {
    return morVen_ArcCost(var, cand, sign[cand.end[i]], mode, i, j, false, cost);
}

// Arcs that the binning graph holds besides its own: those of the feasibility pass's path
// (from[m] -> to[m], tails rising), each at the cost of the bin it goes into.
struct morVenKeptArcs {
    const int64_t* from = nullptr;
    const int64_t* to = nullptr;
    int64_t count = 0;
};

// The graph of a mode, as the sweeps and the build read it.
struct morVenGraphSpec {
    const morVenVarView* var;
    const morVenCand* cand;
    const int32_t* sign;     // trend signs per fine bin
    int mode;                // morVenArcMode
    morVenKeptArcs kept;     // only in the binning graph
};

// Where the arcs go: add is called with blocks of arcs in the order of the graph, addFrom
// (when given) with the arcs out of one node that lie side by side in the build's lists; a
// nonzero answer of either stops the build and is returned. Without addFrom every arc goes
// through add.
// addRanges (when given) takes, in the binning graph, the arcs into the bins of one cell as
// ranges of one list of tails: heads[x] gets an arc from each of tails[0 .. below[x] - 1] and of
// tails[from[x] .. ntails - 1] at cost[x]; the other arcs then go through add.
struct morVenArcSink {
    int (*add)(void* arg, int64_t count, const int64_t* from, const int64_t* to, const double* cost);
    void* arg;
    int (*addFrom)(void* arg, int64_t from, int64_t count, const int32_t* to, const double* cost) = nullptr;
    int (*addRanges)(void* arg, int64_t ntails, const int32_t* tails, int64_t nheads, const int32_t* heads,
                     const int32_t* below, const int32_t* from, const double* cost) = nullptr;
};

// The memory of the sweeps and of the arc blocks, kept from one graph of a variable to the
// next.
struct morVenArcWork {
    static constexpr int64_t kBlock = 512;    // arcs handed to the sink at a time (in the first-level cache)
    int64_t kmax = 0;               // positions of the candidates
    morVenBlock<bool> toSink;       // per candidate: the sink can be reached from it
    morVenBlock<bool> fromSource;   // per candidate: the source reaches it (within toSink)
    morVenBlock<int64_t> from, to;  // the block being filled
    morVenBlock<double> cost;
    morVenBlock<double> fanCost;    // the costs of arcs out of one node, computed a block at a time
    morVenBlock<double> zeros;      // a block of costs 0
    // Per (first fine bin, position) "cell": of the candidates there that reach the sink, the
    // highest and the lowest weight of evidence (-inf and +inf: none); whether one there lies on
    // a chain of bins to the last fine bin.
    morVenBlock<double> highest, lowest;
    morVenBlock<bool> chained;
    // Whether the weights of evidence are all finite: then the sweep looks at two candidates of
    // a cell and the build finds the arcs of a candidate by the rank tables below.
    bool ordered = false;
    // Those lists, one per (first fine bin, position) (cellStart: where each begins, one more at
    // the end; cellCount: how many each holds, counted by the sweep): the candidates that reach
    // the sink, by weight of evidence, and their losses (the costs of the arcs into them, handed
    // over as they lie).
    morVenBlock<int64_t> cellStart;
    morVenBlock<int32_t> cellCount;
    morVenBlock<int32_t> listPlace;     // per candidate there: its place in the lists
    // Per cell, while the arcs are made: the places of its list below markedBelow and from
    // markedFrom on are heads of arcs handed over in calls of their own, their heads unmarked
    // (such arcs go into one end of a list or the other).
    morVenBlock<int64_t> markedBelow, markedFrom;
    morVenBlock<int32_t> cellCand;      // node numbers (a graph has fewer than 2^31 nodes)
    morVenBlock<double> cellLoss;
    // The runs (first fine bin, end) of each first fine bin by weight of evidence, which orders
    // the lists.
    morVenBlock<int64_t> runOrder;
    // Whether an arc joins depends on the weights of evidence only, so the arcs of a candidate
    // end where the runs of one rank in that order begin, whatever the cell: found once per run
    // of the tails, by the runs' weights of evidence in that order (rankWoe), and carried into a
    // cell by rankCut, which holds per first fine bin e, from (pairoff[e] + e) * kmax, a row of
    // kmax per rank r and one more: per position q, the place in the lists where the candidates
    // of the cell (e, q) of rank r and above begin.
    morVenBlock<double> rankWoe;
    morVenBlock<int32_t> rankCut;
    // For arcs handed over as ranges: the runs of each end by weight of evidence (endOff: where
    // the runs of each end begin, one more at the end), the tails of the cells of one end by
    // position (tailOff: where those of each position begin), and the two parts per head of
    // one cell (a cell's heads are runs of one start: at most the fine bins).
    morVenBlock<int64_t> endOrder, endOff, tailOff;
    morVenBlock<int32_t> tails, below, above;
    // For the candidates (built, with their weights of evidence), with kmax positions, from the
    // allocator (the blocks it holds are used again when they are large enough); false when it
    // refuses.
    bool allocate(ZALLOC* a, const morVenCand& cand, int64_t kmax);
    // Room in every block for K candidates in npairs runs of n fine bins with kmax positions
    // (blocks already as large are kept); false when the allocator refuses.
    bool reserve(ZALLOC* a, int64_t K, int64_t npairs, int64_t n, int64_t kmax);
};

// The backward sweep: work->toSink[c] = true when the sink can be reached from candidate c in
// the graph of spec (with a null spec.sign: the graph of the chains of bins from the first fine
// bin to the last, whatever the weights of evidence). Linear in the candidates: a candidate
// looks only at the candidates of the next position, among those that reach the sink, of the
// highest and the lowest weight of evidence. It counts per cell the candidates that reach the
// sink, for the build. The timer is asked every 1024 candidates; when it expires the sweep stops
// with *timeup set.
void morVen_SweepToSink(const morVenGraphSpec& spec, morVenArcWork* work, morVenTimer timer, bool* timeup);

// After a sweep: whether some chain of bins goes from the first fine bin to the last, whatever
// the weights of evidence (whether any binning meets the bounds on counts, widths and number).
bool morVen_AnyChain(const morVenArcWork& work);

// Whether the source reaches the sink through the marks of a backward sweep: some first bin
// is marked.
bool morVen_SinkReached(const morVenCand& cand, const bool* toSink);

// Make the arcs of the graph of spec that lie on a path from the source to the sink, toSink
// being the backward sweep's marks (the sweep must have run on work): for every candidate i in
// order that the source reaches and that reaches the sink, its sink arc, then its arcs to the
// candidates j of the next position that begin where i ends and reach the sink (in the order of
// their weights of evidence; the order of the arcs out of one node changes no shortest path);
// then the source's arcs, in the order of the first bins. Whether the source reaches a
// candidate is known when its turn comes (a forward sweep that goes along with the making):
// the few arcs of a candidate that go through the block mark their heads; the many that go
// over in one call, into one end of a cell's list, move that end's mark in the cell. Every
// arc's tail is thus at least the tail of the arc before it
// (the source is the node after the candidates), and every arc that does not leave the source
// goes to a higher node. The timer is asked every 1024 candidates; when it expires the build
// stops with *timeup set. *made (when given) counts the arcs. 0, or the sink's nonzero answer.
// With the weights of evidence ordered and a sink that takes ranges, the binning graph's arcs
// between bins go over as ranges instead, one call per cell of heads (q, e) with its tails (the
// candidates of position q - 1 that end at e and reach the sink, by weight of evidence): the
// tails whose arcs the rules allow into a head are a prefix of that list (the head's weight of
// evidence far enough above), a suffix (far enough below), or both. Then every candidate that
// reaches the sink, in order, gives its sink arc and the kept arc the rules leave out, and the
// source its arcs; the source's reach is left to the search.
int morVen_BuildArcs(const morVenGraphSpec& spec, morVenArcWork* work, morVenArcSink sink, morVenTimer timer,
                     bool* timeup, int64_t* made = nullptr);
