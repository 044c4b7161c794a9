// Vector kernels: dot products and updates over BLAS (under the floating-point guard), scaling,
// sums, extremes and the scaled Euclidean norm.
//
// Counts are signed 32-bit; a count of 0 or less means an empty vector. Vectors of length 1 and 2
// are computed inline and never reach BLAS or the guard. None of these routines allocates memory or
// keeps state; they may run on any thread.
#pragma once

#include <cstdint>

// The dot product of x and y over n elements; 0 for n <= 0.
double zddot(const double* x, const double* y, int32_t n);

// y <- a x + y over n elements; nothing when n <= 0 or a = 0.
void zdaxpy(double* y, const double* x, int32_t n, double a);

// out <- a x + y over n elements (out may be y; a = 0 copies y); nothing when n <= 0.
void zuaxpy(double* out, const double* y, const double* x, int32_t n, double a);

// y <- a x over n elements.
void zvscale(const double* x, double* y, double a, int32_t n);

// y <- a x over n elements (y may be x); zvscale with its arguments in another order.
void zvscalein(double* y, const double* x, int32_t n, double a);

// The sum of n elements in index order; 0 for n < 1.
double zusum(const double* x, int32_t n);

// The largest element (a NaN replaces the running value and is replaced by the next element); the
// ordinary missing value for n < 1.
double zvmax(const double* x, int32_t n);

// The smallest element, as zvmax; the ordinary missing value for n < 1.
double zumin(const double* x, int32_t n);

// 0-based position of the largest element (ties keep the earlier position, a NaN never wins); 0 for
// n < 1.
int32_t zvargmax(const double* x, int32_t n);

// The largest absolute value of n elements taken inc apart; 0 for n < 1.
double zdamax(const double* x, int32_t inc, int32_t n);

// The largest absolute value of n contiguous elements (first of the largest, by IDAMAX); 0 for n < 1.
double zuamax(const double* x, int32_t n);

// The Euclidean norm of n elements taken inc apart, scaled by the largest element, dropping
// negligible ones; 0 for n < 1 or an all-zero vector.
double zdnrm2(int32_t n, int32_t inc, const double* x);
