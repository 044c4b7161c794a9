// The joins that the trend's feasibility graph of a variable holds and its binning graph with
// the trend leaves out.
#pragma once

#include "binning/morven_block.h"
#include "binning/morven_cands.h"

// The scratch of morVen_TrendBand, kept by a thread from one variable to the next.
struct morVenBandWork {
    morVenBlock<double> woe;    // the weights of evidence of the runs that end at one boundary
    morVenBlock<int64_t> at;    // per start: its run looked at last
};

// What morVen_TrendBand found among the joins of a run that ends at a boundary with a run that
// begins there (runs with candidates, whatever their positions): joins that do not follow the
// trend and yet fall short of it by no more than the tolerance (the feasibility graph holds
// them, the binning graph with the trend does not), and of those, joins that fall short by
// nothing (d exactly minBinDiff away from following), which cost nothing there.
struct morVenTrendBand {
    bool within = false;   // some join falls short by 0 to the tolerance
    bool atZero = false;   // some join falls short by exactly 0
};

// The joins of the variable's runs across every boundary, sign being the trend signs; the
// weights of evidence must all be finite. Without joins within the tolerance, the feasibility
// graph holds the arcs of the binning graph with the trend, each at no cost: its least
// shortfall is 0 when that graph reaches the sink and it has no path otherwise. Without joins at
// exactly 0, a path of no shortfall goes along arcs of the binning graph with the trend only.
// false when the allocator refuses the scratch.
bool morVen_TrendBand(const morVenVarView& var, const morVenCand& cand, const int32_t* sign, ZALLOC* a,
                      morVenBandWork* work, morVenTrendBand* found);
