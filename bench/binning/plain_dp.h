// The benchmark's first peer: a plain dynamic programme for the optimal binning of one variable
// under MORVEN's constraints, written apart from the module (no graph, no candidates).
#pragma once

#include "bench_vars.h"
#include "dp_runs.h"

// The first bins of a pass: every run from fine bin 0 at position 0.
void plainDpFirst(const benchdp::Runs& R, const BenchVar& v, bool feasibility, benchdp::Pass* P);
// The cell of the last bin (s, e) at position k >= 1, looking at every bin before it.
void plainDpCell(const benchdp::Runs& R, const BenchVar& v, bool feasibility, int trend, const benchdp::Bins& keep,
                 int s, int e, int k, benchdp::Pass* P);
// One pass over every (last bin, position).
void plainDpPass(const benchdp::Runs& R, const BenchVar& v, bool feasibility, int trend, const benchdp::Bins& keep,
                 benchdp::Pass* P);

// The least-loss binning of v (adjust: ADJUSTFACTOR), with the trend's feasibility pass first
// when the trend is asked for.
BenchResult plainDp(const BenchVar& v, double adjust);
