// The check that keeps a BY group whose training values are too large from being fitted: a value
// whose square overflows, or sums of squares and crossproducts that overflow together, would
// leave a column out of the fit (its pivot cannot be taken) without a word.
#pragma once

#include <cstdint>

struct ZPASSSUMS;
struct ZSTATE;

// After the training pass, whichever path made it (its crossproducts in st->cpmat, of order n):
// 0 when every value and every sum is usable. Otherwise an ERROR for each variable whose values
// are too large, naming it and the observations that hold them (or, for sums that overflow
// together, the effect and the observations used), and 112: the group is not fitted.
int zpassoverflow(ZSTATE* st, const ZPASSSUMS& sums, int32_t n);
