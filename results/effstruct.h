// The F test of a class input's effect with many columns by the structure of its crossproducts.
//
// The test's sum of squares is b' H b, b the effect's estimates and H the inverse of their block
// W in the swept matrix. H is the block of the effect's columns A after sweeping every other
// pivot O of the fit in the unswept crossproducts B:
//   H = B_AA - B_AO B_OO^-1 B_OA.
// For the columns of one class input (or a class input crossed with a continuous one) under
// reference or effect coding, B_AA = D + alpha 1 1' (indicators of disjoint levels; alpha from
// the reference level's rows under effect coding), so H = D + V G V' with V = [1, B_AO] and
// G = diag(alpha, -B_OO^-1): b' H b costs O(|A| |O|) once the rows of B are read (O(|A|^2)),
// where sweeping W costs O(|A|^3). The pivots the bordered sweep of W would take are decided from
// the same form: the diagonal of pivot k after the pivots before it is 1 / (the diagonal of H at
// k after the pivots after it), which sweeping H from the last pivot to the first gives in
// O(|A| r^2).
#pragma once

#include <cstdint>

struct ZSTATE;

// The sum of squares and the DF of the test of the design columns first .. first + cols - 1
// (pivots, the intercept being pivot 0) of the fit whose swept matrix is swept and whose
// estimates are est (the target row), with the pivot tolerances relative to the block diagonal
// times s. False when the form does not hold, the unswept crossproducts cannot be read back, or
// a pivot's decision is not clear of its tolerance: the caller then sweeps the block.
bool zlsqefftstruct(ZSTATE* st, int32_t first, int32_t cols, const double* swept, const double* est, double s,
                    double* ss, int32_t* df);
