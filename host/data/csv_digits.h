// Runs of decimal digits read eight bytes at a time, and the value of a plain decimal from its
// digits: the inner steps of the CSV reader's walk over a row of numbers.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace zavh::data {

// A plain decimal's digits as the walk gathers them: up to 19 of them (sign and point aside)
// make one exact integer; beyond that only their count is kept.
struct DecimalDigits {
    uint64_t w = 0;   // the digits read as one integer (while nd <= 19)
    int nd = 0;       // digits read (leading zeros too)
};

// The value of the first k digit bytes of a word (k in 1..8; the first byte of the text is the
// word's lowest; bytes past k are ignored). byteDigits holds each byte minus '0'.
inline uint64_t wordDigits(uint64_t byteDigits, int k) {
    static_assert(std::endian::native == std::endian::little, "the first byte is the word's lowest");
    // Move the k digits to the word's top bytes: the bytes below become leading zeros.
    uint64_t v = byteDigits << (8 * (8 - k));
    // Pairs of digits (bytes 0, 2, 4, 6), then groups of four (16-bit lanes 0 and 2), then all
    // eight; each step keeps every lane below its width, so no carry crosses a lane.
    v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFull;
    v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFull;
    return (v * 10000 + (v >> 32)) & 0xFFFFFFFFull;
}

// Read the digits from q on, stopping at the first other byte or at e; bytes up to lim may be
// looked at (lim >= e; the words read at a time must lie below it). With Value the digits are
// added to *d while they fit in 19; the count always. The end of the run on exit.
template <bool Value>
inline const char* digitRun(const char* q, const char* e, const char* lim, DecimalDigits* d) {
    static constexpr uint64_t kPow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
    while (lim - q >= 8) {
        uint64_t word;
        std::memcpy(&word, q, 8);
        const uint64_t x = word ^ 0x3030303030303030ull;   // a digit byte becomes its value
        // A byte is not a digit when its high half is nonzero or its low half is 10 or more.
        const uint64_t other = (x & 0xF0F0F0F0F0F0F0F0ull) | (((x & 0x0F0F0F0F0F0F0F0Full) + 0x0606060606060606ull) & 0x1010101010101010ull);
        int k = other ? std::countr_zero(other) >> 3 : 8;
        if (k > e - q) k = (int)(e - q);
        if (k == 0) return q;
        if (Value && d->nd + k <= 19) d->w = d->w * kPow10[k] + wordDigits(x, k);
        d->nd += k;
        q += k;
        if (k < 8) return q;
    }
    for (; q < e && (unsigned)(*q - '0') < 10; ++q, ++d->nd)
        if (Value && d->nd < 19) d->w = d->w * 10 + (uint64_t)(*q - '0');
    return q;
}

// The double nearest to a plain decimal's digits with `scale` digits after the point, when one
// division gives it: the digits are one exact double (at most 2^53) and 10^scale is exact (scale
// at most 22), so the correctly rounded quotient is the nearest double, as a full conversion
// gives it. False otherwise (nothing set).
inline bool decimalValue(const DecimalDigits& d, int scale, bool negative, double* v) {
    static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (d.nd > 19) return false;
    if (d.w > (1ull << 53) || scale > 22) {
        if (d.w != 0) return false;
        scale = 0;   // a zero of any scale
    }
    // The sign is set on the bits, without a branch (signs come in no order a branch learns).
    const double x = (double)d.w / kPow10[scale];
    *v = std::bit_cast<double>(std::bit_cast<uint64_t>(x) | (uint64_t)negative << 63);
    return true;
}

}  // namespace zavh::data
