// The active columns of a likelihood fit packed row by row, made once per fit: the objective
// passes then read m consecutive values per row instead of gathering them from rows as wide as
// the design (a selection over many candidate inputs fits models of a few of its thousands of
// columns, and its optimizer reads the rows many times per fit).
#pragma once

#include <cstdint>

struct ZMLFIT;
struct ZSTATE;

// Pack the active columns of fit (act, m) when they are not consecutive, every row is in memory,
// the fit reads at most half of each row and the copy stays within 256 MB: fit->packed (the
// rows, m values each, from the group's pool) or null. The columns the previous fit (prev, may be
// null) had are taken from its copy, which then goes back to the pool. A copy the pool refuses
// leaves the gathering passes.
void zmlpack(ZSTATE* st, ZMLFIT* fit, ZMLFIT* prev);
