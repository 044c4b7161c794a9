// The decision columns of the prediction passes: the per-pass set-up of the decision record, the
// decision of one observation and the OUT= columns that show it.
#pragma once

#include <cstdint>

struct ZDEC;
struct ZSTATE;
struct ZDATASET;
struct ZPUTREQ;
struct ZNMTEXT;

// Before a pass over ds: the old priors from the training proportions, the cost variables' read.
void zdecpass(ZDEC* d, ZSTATE* st, ZDATASET* ds);
// The decision of the current observation of ds from the probabilities of the levels and the
// observed level (-1 when unknown); its warning letters into warn (third and fourth places).
// The into level: the most probable level after the prior adjustment when priors are given,
// else into.
int32_t zdecobs(ZDEC* d, const double* prob, int32_t lev, ZDATASET* ds, int32_t into, char* warn);
// The decision of the current observation of ds from its prediction yhat of an interval target
// and its target value y (missing when unknown); the warning letters into warn.
void zdecpred(ZDEC* d, double yhat, double y, ZDATASET* ds, char* warn);
// The OUT= columns of the decisions (named from the target's base name and label); target: the
// role's data has the target. The number of columns declared.
int32_t zdeccols(ZDEC* d, ZPUTREQ* put, const ZNMTEXT* base, const ZNMTEXT* label, bool target);
// The number of decision columns zdeccols can declare.
constexpr int32_t kDecCols = 6;
