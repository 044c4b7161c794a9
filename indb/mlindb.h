// The likelihood evaluations of a fit that runs in the database: the push-down object's
// objective, gradient and Hessian slots at the optimizer's point, in place of the passes over
// the cached rows.
#pragma once

#include <cstdint>

struct ZSTATE;

// What one in-database evaluation asks for.
constexpr int32_t ZMLINDB_F = 0, ZMLINDB_FG = 1, ZMLINDB_FGH = 3;

// -log L of the in-database fit at x (n parameters, the object's layout) into *f; in mode
// ZMLINDB_FG also the gradient g (n values), in ZMLINDB_FGH also the packed Hessian h. *miss
// (may be null) receives the training misclassification rate at x (1 when no weight was seen).
// 0 on success. A slot that is missing or fails writes the database's messages and an error to
// the log and ends the step with completion code 1012: the optimization never goes on with a
// stale value. (Off the step's thread, where the code only records, the result is 1.)
int32_t zmlindbeval(ZSTATE* st, const double* x, int32_t mode, double* f, double* g, double* h, double* miss);
