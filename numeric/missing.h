// Missing values and the special doubles the numeric library hands back.
//
// The host's missing values are NaN bit patterns: the ordinary missing value is FFFF D100 0000 0000
// (hexadecimal); the special ones differ in the third byte from the top (D2 for ._, BE down to A5
// for .A to .Z). Missing values are tested by pattern or std::isnan, never by ordered comparison.
#pragma once

#include <bit>
#include <cstdint>
#include <cfloat>

#include "zav/missing.h"

// Bit pattern of the ordinary missing value.
constexpr uint64_t ZMISSING_BITS = zavmiss::kOrdinaryBits;

// Bit pattern of the log of a probability that underflowed ("log zero").
constexpr uint64_t ZLOGZERO_BITS = 0xDFF0000000000087ull;

// The ordinary missing value.
constexpr double ZMISSING = std::bit_cast<double>(ZMISSING_BITS);

// Log zero: the log of a probability that is exactly zero in linear scale, about -1.3407807929943e154,
// the most negative log that later arithmetic can still handle.
constexpr double ZLOGZERO = std::bit_cast<double>(ZLOGZERO_BITS);

// 1 when x is a host missing value (its top 16 bits are all ones), else 0.
inline bool zishostmissing(double x) { return zavmiss::isHostMissing(x); }

// 1 when x has the bit pattern of the ordinary missing value.
inline bool zisordmissing(double x) { return std::bit_cast<uint64_t>(x) == ZMISSING_BITS; }
