// Packed lower-triangle storage of symmetric matrices: index rule, rank-1 update, quadratic forms
// and the row-by-row square-root (Cholesky) factorisation.
//
// A symmetric n x n matrix is stored as its lower triangle row after row, row i holding the elements
// (i, 0) to (i, i): n(n+1)/2 doubles. Element (i, j) of either triangle lies at zpackidx(i, j).
#pragma once

#include <cstdint>

// Packed index of element (i, j): M(M+1)/2 + m with M = max(i, j), m = min(i, j), in 64 bits.
int64_t zpackidx(int32_t i, int32_t j);

// H <- H + w x x' over the packed n x n lower triangle, rows with x[i] = 0 skipped. Returns 1 when
// done, 0 with H unchanged when w is 0 or a host missing value or any of x[0..n-1] is missing.
int32_t zsprank1(const double* x, int32_t n, double w, double* h);

// B' A B for the packed n x n matrix A and the m vectors of B (n doubles each, one after the other)
// into the packed m x m out; for m = 1 the quadratic form x'Ax into out[0]. A nonzero accumulate flag
// adds to out instead of replacing it. work holds n doubles.
void zspquad(const double* a, int32_t n, const double* b, int32_t m, double* out, double* work,
             int32_t accumulate);

// Row k of the square-root factorisation of the packed matrix H in place (rows 0..k-1 already
// factored): off-diagonal elements (a - dot)/pivot, 0 for a zero pivot; the diagonal sqrt(a - dot),
// 0 when a - dot is not above tol. Nothing when k < 0.
void zmroot(int32_t k, double* h, double tol);
