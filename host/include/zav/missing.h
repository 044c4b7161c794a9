// Host missing values: NaN bit patterns. The top two bytes are FF FF; the third byte tells which
// value it is: D1 the ordinary missing value ".", D2 the underscore "._", BE down to A5 the
// letters ".A" to ".Z". Test with std::isnan or these helpers, never with an ordered comparison.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace zavmiss {

constexpr uint64_t kOrdinaryBits = 0xFFFFD10000000000ull;
constexpr uint64_t kUnderscoreBits = 0xFFFFD20000000000ull;

// The missing value of a kind: '.', '_' or a letter 'A'-'Z' (lower case accepted).
constexpr double value(char kind = '.') {
    uint64_t third = 0xD1;
    if (kind == '_') third = 0xD2;
    else if (kind >= 'A' && kind <= 'Z') third = 0xBE - (uint64_t)(kind - 'A');
    else if (kind >= 'a' && kind <= 'z') third = 0xBE - (uint64_t)(kind - 'a');
    return std::bit_cast<double>(0xFFFF000000000000ull | (third << 40));
}

constexpr bool isHostMissing(double v) { return (std::bit_cast<uint64_t>(v) >> 48) == 0xFFFF; }

// 0 for the ordinary missing value (and any NaN that is not a special missing value), '_' for
// the underscore missing value, 'A'-'Z' for the lettered ones.
constexpr int kind(double v) {
    uint64_t b = std::bit_cast<uint64_t>(v);
    if ((b >> 48) != 0xFFFF) return 0;
    unsigned third = (unsigned)((b >> 40) & 0xFF);
    if (third == 0xD2) return '_';
    if (third <= 0xBE && third >= 0xA5) return 'A' + (int)(0xBE - third);
    return 0;
}

// Sort rank of a missing value: ._ < . < .A < ... < .Z (numbers come after all of them).
constexpr int rank(double v) {
    int k = kind(v);
    if (k == '_') return 0;
    if (k == 0) return 1;
    return 2 + (k - 'A');
}

// Order of two values with missing values below every number: -1, 0 or 1.
constexpr int compare(double a, double b) {
    bool ma = a != a, mb = b != b;
    if (ma || mb) {
        if (ma && mb) {
            int ra = rank(a), rb = rank(b);
            return ra < rb ? -1 : ra > rb ? 1 : 0;
        }
        return ma ? -1 : 1;
    }
    return a < b ? -1 : a > b ? 1 : 0;
}

}  // namespace zavmiss
