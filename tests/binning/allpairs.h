// The graph that tests every ordered pair of candidates: quadratic in the number of candidates.
// Kept as the reference that the binning's build must match, written apart from its sweeps.
#pragma once

#include <vector>

#include "binning/morven_arcs.h"

struct RefArc {
    int64_t from, to;
    double cost;
};

// Every arc of the graph of spec: for each candidate i in order, its source arc, its sink arc,
// then its arcs to the candidates j (in order) that begin where i ends one position further;
// then the kept arcs, each at the cost of the bin it goes into.
std::vector<RefArc> allPairsArcs(const morVenGraphSpec& spec);

// The arcs of the list that lie on some path from source to sink, found by searches over the
// list itself; in the list's order.
std::vector<RefArc> onSourceSinkPaths(const std::vector<RefArc>& arcs, int64_t nodes, int64_t source, int64_t sink);
