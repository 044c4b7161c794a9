// The NOTE that a column of the model is a linear combination of other columns: the sweep of the
// crossproducts (least squares) or of the active columns (likelihood fits) left its pivot alone,
// so its parameter is not estimated (DF 0, estimate 0 in ParameterEstimates, missing in
// OUTEST=). Each column is named once per BY group, with the columns it combines.
#pragma once

#include <cstdint>

struct ZSTATE;

// Say that the pivot q of the packed matrix a (order n, swept on the pivots whose status in piv
// is '1') is a combination of the swept pivots. col(i) gives the design column of pivot i (-1 for
// an intercept position), raw(i) its diagonal before the sweep. Nothing is said for a column
// without values (raw 0: an empty class level), for a column that the GLM coding makes dependent
// by construction (a level cell at the last level of a class input), or twice in a group.
void zaliasnote(ZSTATE* st, const double* a, int32_t n, const char* piv, const int32_t* col, const double* raw,
                int32_t q);

// Forget the columns named so far (a new BY group).
void zaliasreset(ZSTATE* st);
