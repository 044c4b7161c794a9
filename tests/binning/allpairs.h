// The arc build that tests every ordered pair of candidates: quadratic in the number of
// candidates. Kept as the reference that the indexed build must match arc for arc, and as the
// baseline of the benchmark.
#pragma once

#include "binning/morven_arcs.h"

int allPairsBuildArcs(const morVenVarView& var, const morVenCand& cand, const int32_t* sign, int mode,
                      morVenArcSink sink, morVenTimer timer, bool* timeup);
