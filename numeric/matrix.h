// Dense row-major matrices: modified Gram-Schmidt QR and the matrix product.
#pragma once

#include <cstdint>

// Modified Gram-Schmidt with column scaling of the n x p row-major A: Q (n x p, out) gets orthonormal
// columns, a zero column for each dependent one, and L (packed p x p, out) the factor with
// A = Q L' column by column. Returns the number of dependent columns.
int32_t zmgsqr(int32_t n, int32_t p, const double* a, double* q, double* l);

// out (n x m) <- A (n x k) B (k x m), row-major; nothing for n < 1 or m < 1, zeros for k < 1.
void zumatmul(double* out, const double* a, const double* b, int32_t n, int32_t k, int32_t m);
