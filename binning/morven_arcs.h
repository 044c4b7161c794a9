// The arcs of a variable's layered graph. Nodes 0 .. K-1 are the candidate bins, K the source
// and K + 1 the sink; a path from the source to the sink is a binning.
#pragma once

#include <cstdint>

#include "binning/morven_cands.h"

// Where the arcs go: add is called once per arc, in the order of the graph; a nonzero answer
// stops the build and is returned.
struct morVenArcSink {
    int (*add)(void* arg, int64_t from, int64_t to, double cost);
    void* arg;
};

enum morVenArcMode : int {
    // The binning graph: the source arc into a bin and every arc into a bin carry that bin's
    // loss; arcs to the sink cost 0; adjacent bins are joined only when their weights of
    // evidence differ as the trend asks (by more than minBinDiff).
    MORVEN_ARCS_MAIN = 0,
    // The feasibility graph of the trend: every adjacent pair is joined; an arc costs how far it
    // falls short of the trend, source and sink arcs 0.
    MORVEN_ARCS_FEASIBILITY = 1
};

// Whether the arc from candidate i to the adjacent candidate j belongs to the binning graph:
// d = WOE_j - WOE_i and s the trend sign at the boundary.
inline bool morVen_ArcAllowed(int32_t woetrend, int32_t s, double d, double minBinDiff) {
    if (woetrend == 1) return s * (d - s * minBinDiff) > 0;
    return d - minBinDiff > 0 || d + minBinDiff < 0;
}

// The cost of the arc from i to the adjacent j in the feasibility graph.
inline double morVen_ShortfallCost(int32_t s, double d, double minBinDiff) {
    double c = -s * (d - s * minBinDiff);
    return c > 0 ? c : 0.0;
}

// The arcs of candidate i from the source (when it is a first bin) and to the sink (when it
// can be a last bin), in this order. 0, or the sink's nonzero answer.
int morVen_EndArcs(const morVenVarView& var, const morVenCand& cand, int mode, int64_t i, morVenArcSink sink);

// The arc from candidate i to candidate j, which begins where i ends one position further: false
// when the graph of the mode leaves it out, else true with its cost.
inline bool morVen_InnerArc(const morVenVarView& var, const morVenCand& cand, const int32_t* sign, int mode,
                            int64_t i, int64_t j, double* cost) {
    const int32_t s = sign[cand.end[i]];
    const double d = cand.woe[j] - cand.woe[i];
    if (mode == MORVEN_ARCS_FEASIBILITY) {
        *cost = morVen_ShortfallCost(s, d, var.minBinDiff);
        return true;
    }
    if (!morVen_ArcAllowed(var.woetrend, s, d, var.minBinDiff)) return false;
    *cost = cand.loss[j];
    return true;
}

// Build the arcs of the graph of the mode. For every candidate i in order: its source arc, its
// sink arc, then its arcs to the candidates j (in order) that begin where i ends, one position
// further. The candidates of the next position are found through the run index, so the work is
// proportional to the arcs. The timer is asked every 1024 candidates; when it expires the build
// stops with *timeup set. 0, or the sink's nonzero answer.
int morVen_BuildArcs(const morVenVarView& var, const morVenCand& cand, const int32_t* sign, int mode,
                     morVenArcSink sink, morVenTimer timer, bool* timeup);
