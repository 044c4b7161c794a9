// Eight-byte block helpers shared by the text utilities (internal to frame/support).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little,
              "the block scans take the lowest address as the lowest-order byte");

namespace zutext {

constexpr uint64_t kOnes8 = 0x0101010101010101ull;   // 0x01 in every byte
constexpr uint64_t kBlank8 = 0x2020202020202020ull;  // eight blanks

// Eight bytes from any address.
inline uint64_t load8(const void* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Index (0..7) of the lowest-addressed nonzero byte of a nonzero word.
inline int first_set_byte(uint64_t x) { return std::countr_zero(x) >> 3; }

// Position of the first byte of t[0..n) different from c, or n when there is none.
inline int64_t span_byte(const char* t, int64_t n, unsigned char c) {
    const uint64_t rep = kOnes8 * c;
    int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const uint64_t d = load8(t + i) ^ rep;
        if (d) return i + first_set_byte(d);
    }
    for (; i < n; ++i)
        if (static_cast<unsigned char>(t[i]) != c) return i;
    return n;
}

// Length of t[0..n) without its trailing bytes equal to c.
inline int64_t trim_byte(const char* t, int64_t n, unsigned char c) {
    const uint64_t rep = kOnes8 * c;
    while (n >= 8 && load8(t + n - 8) == rep) n -= 8;
    while (n > 0 && static_cast<unsigned char>(t[n - 1]) == c) --n;
    return n;
}

// Position of the first byte where a[0..n) and b[0..n) differ, or n when they agree.
inline int64_t mismatch_bytes(const char* a, const char* b, int64_t n) {
    int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const uint64_t d = load8(a + i) ^ load8(b + i);
        if (d) return i + first_set_byte(d);
    }
    for (; i < n; ++i)
        if (a[i] != b[i]) return i;
    return n;
}

}  // namespace zutext
