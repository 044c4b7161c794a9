// Row kernels over a block of cached rows: for the generalized-logit pass the linear
// predictors of every row and the gradient's sums, for the candidates' pass of a selection the
// weighted squares of the columns. Each reads a row once from memory and sums in a fixed order
// (no fused multiply-add), so that the bits do not depend on the processor: the loops are
// compiled for AVX2 and for any other processor and chosen at the call.
#pragma once

#include <cstdint>

// The predictors of nb rows: row i (m values at a + i lda) gets eta[j ld + i] = b0[j] + the sum
// over c of bt[j m + c] a[i lda + c] for each of the k response functions (b0 null: no
// intercepts). bt holds each function's m slopes one after the other; eta each function's
// predictors of the rows one after the other (ld apart).
void zglpredict(const double* a, int32_t lda, int32_t nb, int32_t m, const double* bt, const double* b0, int32_t k,
                double* eta, int32_t ld);

// The gradient's sums of nb rows: gt[j m + c] += the sum over rows i, in row order, of
// r[j ldr + i] a[i lda + c].
void zglgradsum(const double* a, int32_t lda, int32_t nb, int32_t m, const double* r, int32_t ldr, int32_t k,
                double* gt);

// The softmax's arguments of nb rows from their k predictors (eta[j nb + i]): top[i] the largest
// of 0 and the row's predictors (in function order, a NaN passed over), arg[j nb + i] = eta[j nb
// + i] - top[i] and arg[k nb + i] = 0 - top[i] (the reference's).
void zglshiftcols(const double* eta, int32_t nb, int32_t k, double* arg, double* top);

// The softmax of nb rows from their exponentials, column by column (ex[j nb + i] the
// exponential of response j of row i, j = 0..k1-1): s[i] the sum over j in order, inv[i] its
// reciprocal, and ex[j nb + i] times inv[i] in place. The rows side by side, each as alone.
void zglsoftmaxcols(double* ex, int32_t nb, int32_t k1, double* s, double* inv);

// The rows scaled for a rank-k update: row i (m values at a + i lda) times sqrt|q[i]| into
// o + i m, for nb rows.
void zglscalerows(const double* a, int32_t lda, int32_t nb, int32_t m, const double* q, double* o);

// The weighted squares of nb rows: out[c] += the sum over rows i, in row order, of
// w[i] a[i lda + c] a[i lda + c], for c < m (the columns side by side, each summed as alone).
void zglsquaresum(const double* a, int64_t lda, int64_t nb, int32_t m, const double* w, double* out);
