// The library's own exponential and the bit-level scaling and splitting of doubles.
//
// Every likelihood, link and distribution routine computes its exponentials with zexp, which
// signals overflow itself through the raise hook (numeric/fpguard.h).
#pragma once

#include <cstdint>

// Threshold above which zexp signals overflow.
constexpr double ZEXP_OVERFLOW_X = 709.78271289339;
// Below this argument zexp returns exactly 0 (e to this power is the smallest normal double).
constexpr double ZEXP_UNDERFLOW_X = -708.3964185;
// log of the largest double.
constexpr double ZEXP_MAX = 709.782712893384;

// e to the power x. Above ZEXP_OVERFLOW_X signals overflow once and returns +infinity; below
// ZEXP_UNDERFLOW_X returns 0. A NaN argument is returned as it is.
double zexp(double x);

// zexp of n arguments x into e, value for value the same (the step ends alike on overflow), in
// a loop the processor runs on several arguments at once.
void zexps(const double* x, double* e, int32_t n);

// x * 2^n by exponent arithmetic: +0 stays +0; an exponent below the normal range gives +0 and one
// above it gives infinity (setting the overflow status flag, not signalling through the hook).
double zuscal2(double x, int32_t n);

// Splits x into a mantissa m with 0.5 <= |m| < 1 and an exponent e with x = m * 2^e. Zero gives
// (x, 0).
double zusplit2(double x, int32_t* e);

// |x|.
double zufabs(double x);
