// The benchmark's peer: a plain dynamic programme for the optimal binning of one variable under
// MORVEN's constraints, written apart from the module (no graph, no candidates).
#pragma once

#include "bench_vars.h"

// The least-loss binning of v (adjust: ADJUSTFACTOR), with the trend's feasibility pass first
// when the trend is asked for.
BenchResult plainDp(const BenchVar& v, double adjust);
