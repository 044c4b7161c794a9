/*
 * Builds a reference graph with plain loops and then prunes it; the candidates are nodes 0 to K -
 * 1, the source is K and the sink K + 1.
 */
#include "allpairs.h"

std::vector<RefArc> allPairsArcs(const morVenGraphSpec& spec) {
    const morVenVarView& var = *spec.var;
    const morVenCand& cand = *spec.cand;
    const int64_t K = cand.count;
    std::vector<RefArc> arcs;
    for (int64_t i = 0; i < K; ++i) {
        if (morVen_IsFirst(cand, i)) arcs.push_back({K, i, morVen_SourceCost(cand, spec.mode, i)});
        if (morVen_IsLast(var, cand, i)) arcs.push_back({i, K + 1, 0.0});
        for (int64_t j = 0; j < K; ++j) {
            if (cand.start[j] != cand.end[i] || cand.position[j] - cand.position[i] != 1) continue;
            double cost;
            if (morVen_InnerArc(var, cand, spec.sign, spec.mode, i, j, &cost)) arcs.push_back({i, j, cost});
        }
    }
    // Appended without a look at the arcs above, so the same pair can occur twice in the list.
    for (int64_t m = 0; m < spec.kept.count; ++m)
        arcs.push_back({spec.kept.from[m], spec.kept.to[m], cand.loss[spec.kept.to[m]]});
    return arcs;
}

std::vector<RefArc> onSourceSinkPaths(const std::vector<RefArc>& arcs, int64_t nodes, int64_t source, int64_t sink) {
    // Reached from the source, and reaching the sink: repeated passes until nothing changes.
    std::vector<char> fwd((size_t)nodes, 0), bwd((size_t)nodes, 0);
    fwd[(size_t)source] = 1;
    bwd[(size_t)sink] = 1;
    // Marks only go from 0 to 1, so the passes come to an end whatever the order of the arcs, even
    // with cycles.
    for (bool changed = true; changed;) {
        changed = false;
        for (const RefArc& a : arcs) {
            if (fwd[(size_t)a.from] && !fwd[(size_t)a.to]) fwd[(size_t)a.to] = 1, changed = true;
            if (bwd[(size_t)a.to] && !bwd[(size_t)a.from]) bwd[(size_t)a.from] = 1, changed = true;
        }
    }
    // An arc from 3 to 1 is dropped when node 1 has no way to the sink, even if the source reaches
    // both ends.
    std::vector<RefArc> kept;
    for (const RefArc& a : arcs)
        if (fwd[(size_t)a.from] && bwd[(size_t)a.to]) kept.push_back(a);
    return kept;
}
