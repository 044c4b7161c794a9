// The benchmark's second peer: the plain dynamic programme's states and rules, with the bins
// before a bin sorted by weight of evidence, so that the bins a join allows (a prefix and a
// suffix of that order) are searched by prefix and suffix minima rather than one by one.
#pragma once

#include "bench_vars.h"

// The least-loss binning of v (adjust: ADJUSTFACTOR): the plain dynamic programme's bins,
// costs and choice among equal costs.
BenchResult fastDp(const BenchVar& v, double adjust);
