// Derivatives of the negative log probability of the PROBIT and CLOGLOG links.
//
// Mode (32-bit): 0 density, -1 upper tail (probability of exceeding x), -2 lower tail (probability
// of not exceeding x), -3 interval. The link argument is one double x for modes 0, -1, -2 and two
// doubles (c, h), the interval from c - h to c + h, for mode -3. The output is the first and second
// derivative with respect to x for modes 0, -1, -2, and for mode -3 the five derivatives
// d/dc, d2/dc2, d/dh, d2/dcdh, d2/dh2.
#pragma once

#include <cstdint>

// Link evaluation modes.
constexpr int32_t ZLINK_DENSITY = 0;
constexpr int32_t ZLINK_UPPER = -1;
constexpr int32_t ZLINK_LOWER = -2;
constexpr int32_t ZLINK_INTERVAL = -3;

// CLOGLOG: F(x) = 1 - exp(-e^x). Returns 0, or 1 with nothing written (argument overflow, vanishing
// interval probability).
int32_t zdnlpcll(int32_t mode, const double* in, const void* unused, double* out);

// PROBIT: F = Phi. Returns 0, or 1 with nothing written (vanishing interval probability).
int32_t zdnlpprobit(int32_t mode, const double* in, const void* unused, double* out);
