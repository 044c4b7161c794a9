// What the standardisation estimators share: the usable-observation rule, the freq/weight
// message, the host's general allocator and the constants of their zero tests.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "codegen/stdize.h"
#include "numeric/missing.h"

namespace zsdz {

// The square root of half the machine epsilon: a standard deviation below |mean| times this is 0.
constexpr double kRelZero = 1.053671212772351e-08;
// The square root of the smallest normal double, rounded: smaller divisors give a variance of 0.
constexpr double kTinyDivisor = 1.491668147e-154;
// The largest double.
constexpr double kHuge = 1.7976931348623157e308;
// The message set of code output and standardisation.
constexpr int kMsgSet = 678;

// A value with all exponent bits set: a host missing value, an infinity or a NaN.
inline bool isMissing(double v) { return (std::bit_cast<uint64_t>(v) & 0x7FF0000000000000ull) == 0x7FF0000000000000ull; }

// The weight of observation i (1 without weights).
inline double weightOf(const ZSDZREQ* r, int64_t i) { return r->weights ? r->weights[i] : 1.0; }

// Whether a weight makes its observation usable.
inline bool usableWeight(double w) { return !isMissing(w) && w > ZSDZ_WEPS; }

// The freq/weight message for the request's column; 108.
int freqWeightFailure(const ZSDZREQ* r);

// Median-of-three partition of x[lo..hi] (hi - lo > 2), c moved alongside when not null: the
// middle value goes to lo + 1, then x[lo+1] <= x[lo] <= x[hi] and x[lo] is the pivot; i and j
// advance and retreat (each one step before its first test) swapping out-of-place pairs until
// they cross. Afterwards x[lo+1..j] <= pivot <= x[i..hi]; the pivot is still at lo.
void partition3(double* x, double* c, int32_t lo, int32_t hi, int32_t* iout, int32_t* jout);

// n doubles from the host's general allocator (null when refused; the host then has a pending
// error) and their release.
double* allocDoubles(int64_t n);
void* allocBytes(size_t n);
void release(void* block);

}  // namespace zsdz
