// Row kernels over a block of cached rows: for the generalized-logit pass the linear
// predictors of every row and the gradient's sums, for the candidates' pass of a selection the
// weighted squares of the columns. Each reads a row once from memory and sums in a fixed order
// (no fused multiply-add), so that the bits do not depend on the processor: the loops are
// compiled for AVX2 and for any other processor and chosen at the call.
#pragma once

#include <cstdint>

// The predictors of nb rows: row i (m values at a + i lda) gets eta[i k + j] = b0[j] + the sum
// over c of bt[j m + c] a[i lda + c] for each of the k response functions (b0 null: no
// intercepts). bt holds each function's m slopes one after the other.
void zglpredict(const double* a, int32_t lda, int32_t nb, int32_t m, const double* bt, const double* b0, int32_t k,
                double* eta);

// The gradient's sums of nb rows: gt[j m + c] += the sum over rows i, in row order, of
// r[i k + j] a[i lda + c].
void zglgradsum(const double* a, int32_t lda, int32_t nb, int32_t m, const double* r, int32_t k, double* gt);

// The rows scaled for a rank-k update: row i (m values at a + i lda) times sqrt|q[i]| into
// o + i m, for nb rows.
void zglscalerows(const double* a, int32_t lda, int32_t nb, int32_t m, const double* q, double* o);

// The weighted squares of nb rows: out[c] += the sum over rows i, in row order, of
// w[i] a[i lda + c] a[i lda + c], for c < m (the columns side by side, each summed as alone).
void zglsquaresum(const double* a, int64_t lda, int64_t nb, int32_t m, const double* w, double* out);

// Ask memory for the n doubles at x (a row the pass reads next) without waiting for them.
inline void zglprefetch(const double* x, int32_t n) {
    const char* p = reinterpret_cast<const char*>(x);
    const char* end = reinterpret_cast<const char*>(x + n);
    for (; p < end; p += 64) __builtin_prefetch(p);
    __builtin_prefetch(end - 1);
}
