// Arrays of host doubles and small numeric helpers: missing-value tests, fills, widening of
// stored numbers, integer max and min.
#include <algorithm>
#include <cstring>

#include "frame/support/textblock.h"
#include "frame/support/textutil.h"

namespace {

// The bits of element i of a double array.
inline uint64_t bits_at(const double* x, int64_t i) {
    uint64_t b;
    std::memcpy(&b, x + i, 8);
    return b;
}

}  // namespace

// 1 when any element is a NaN.
int zuanymiss(const double* x, int64_t n) {
    constexpr uint64_t kInf = 0x7FF0000000000000ull;
    for (int64_t i = 0; i < n; ++i)
        if ((bits_at(x, i) & ~(uint64_t{1} << 63)) > kInf) return 1;
    return 0;
}

int zuanynotfinite(const double* x, int64_t n) {
    constexpr uint64_t kInf = 0x7FF0000000000000ull;
    for (int64_t i = 0; i < n; ++i)
        if ((bits_at(x, i) & ~(uint64_t{1} << 63)) >= kInf) return 1;
    return 0;
}

// 1 when any element has its top 16 bits all ones.
int zuendmark(const double* x, int64_t n) {
    for (int64_t i = 0; i < n; ++i)
        if ((bits_at(x, i) >> 48) == 0xFFFF) return 1;
    return 0;
}

// n copies of a value of width bytes, one after another.
void zurepl(const void* value, int32_t width, void* dst, int64_t n) {
    if (width <= 0 || n <= 0) return;
    auto* out = static_cast<char*>(dst);
    if (width == 8) {
        uint64_t v;
        std::memcpy(&v, value, 8);
        for (int64_t i = 0; i < n; ++i) std::memcpy(out + 8 * i, &v, 8);
    } else if (width == 1) {
        std::memset(out, *static_cast<const unsigned char*>(value), static_cast<size_t>(n));
    } else {
        for (int64_t i = 0; i < n; ++i, out += width)
            std::memcpy(out, value, static_cast<size_t>(width));
    }
}

// Widens a number stored in its n highest-order bytes into a double.
int zuputcnt(const void* stored, int32_t n, double* dst) {
    const int32_t k = std::clamp(n, 0, 8);
    unsigned char b[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    if (k > 0) std::memcpy(b + 8 - k, stored, static_cast<size_t>(k));
    std::memcpy(dst, b, 8);
    return 0;
}

// The larger of two integers.
int32_t zumax(int32_t a, int32_t b) { return a > b ? a : b; }

// The smaller of two integers.
int32_t zumin2(int32_t a, int32_t b) { return a < b ? a : b; }
