// CRC-32C by the SSE4.2 instruction when the processor has it, else by tables.
#include "host/data/crc32c.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <nmmintrin.h>
#define ZAV_CRC_X86 1
#endif

namespace zavh::data {

namespace {

// Eight tables: t[0] the byte-at-a-time table, t[k] the effect of a byte k positions earlier.
struct Tables {
    std::array<std::array<uint32_t, 256>, 8> t{};
    Tables() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0x82F63B78u & (0u - (c & 1u)));
            t[0][i] = c;
        }
        for (uint32_t i = 0; i < 256; ++i)
            for (int k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    }
};
const Tables& tables() {
    static const Tables t;
    return t;
}

#ifdef ZAV_CRC_X86
// One stream of crc32 instructions over a buffer (raw register in and out).
__attribute__((target("sse4.2"))) uint32_t hwRun(uint32_t crc, const uint8_t* p, size_t n) {
    uint64_t c = crc;
    while (n > 0 && ((uintptr_t)p & 7)) {
        c = _mm_crc32_u8((uint32_t)c, *p++);
        --n;
    }
    while (n >= 32) {
        uint64_t a, b, d, e;
        std::memcpy(&a, p, 8);
        std::memcpy(&b, p + 8, 8);
        std::memcpy(&d, p + 16, 8);
        std::memcpy(&e, p + 24, 8);
        c = _mm_crc32_u64(c, a);
        c = _mm_crc32_u64(c, b);
        c = _mm_crc32_u64(c, d);
        c = _mm_crc32_u64(c, e);
        p += 32;
        n -= 32;
    }
    while (n >= 8) {
        uint64_t a;
        std::memcpy(&a, p, 8);
        c = _mm_crc32_u64(c, a);
        p += 8;
        n -= 8;
    }
    while (n > 0) {
        c = _mm_crc32_u8((uint32_t)c, *p++);
        --n;
    }
    return (uint32_t)c;
}

// Multiply two polynomials modulo P (bit-reflected, as the CRC keeps them).
uint32_t gfMul(uint32_t a, uint32_t b) {
    uint32_t r = 0;
    for (int i = 0; i < 32; ++i) {
        if (b & 0x80000000u) r ^= a;
        b <<= 1;
        a = (a >> 1) ^ (0x82F63B78u & (0u - (a & 1u)));
    }
    return r;
}

// x^(8 * 2^k) mod P for k = 0..63 (the shift over 2^k bytes).
const std::array<uint32_t, 64>& shiftPowers() {
    static const std::array<uint32_t, 64> pw = [] {
        std::array<uint32_t, 64> v{};
        uint32_t x8 = 0x00800000u;   // x^8, reflected
        v[0] = x8;
        for (int k = 1; k < 64; ++k) v[k] = gfMul(v[k - 1], v[k - 1]);
        return v;
    }();
    return pw;
}

// x^(8 * n) mod P: multiplying a raw register value by it moves the value over n zero bytes.
uint32_t shiftFactor(size_t n) {
    const auto& pw = shiftPowers();
    uint32_t f = 0x80000000u;   // 1
    for (int k = 0; n; ++k, n >>= 1)
        if (n & 1) f = gfMul(f, pw[(size_t)k]);
    return f;
}

// Large buffers: three independent streams hide the instruction's latency; their registers are
// combined by moving each over the bytes that follow its lane (a multiplication mod P).
__attribute__((target("sse4.2"))) uint32_t hwCrc(uint32_t crc, const uint8_t* p, size_t n) {
    constexpr size_t kLane = 8192;
    static const uint32_t over1 = shiftFactor(kLane), over2 = shiftFactor(2 * kLane);
    uint32_t c = ~crc;
    while (n >= 3 * kLane) {
        uint64_t a = c, b = 0, d = 0;
        const uint8_t* q = p;
        for (size_t i = 0; i < kLane; i += 8) {
            uint64_t x, y, z;
            std::memcpy(&x, q + i, 8);
            std::memcpy(&y, q + kLane + i, 8);
            std::memcpy(&z, q + 2 * kLane + i, 8);
            a = _mm_crc32_u64(a, x);
            b = _mm_crc32_u64(b, y);
            d = _mm_crc32_u64(d, z);
        }
        c = gfMul((uint32_t)a, over2) ^ gfMul((uint32_t)b, over1) ^ (uint32_t)d;
        p += 3 * kLane;
        n -= 3 * kLane;
    }
    return ~hwRun(c, p, n);
}

bool haveSse42() {
    static const bool yes = __builtin_cpu_supports("sse4.2");
    return yes;
}
#endif

}  // namespace

// CRC-32C by the table (slicing by eight).
uint32_t crc32cTable(uint32_t crc, const void* data, size_t n) {
    const auto& t = tables().t;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t c = ~crc;
    while (n >= 8) {
        uint32_t lo, hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + 4, 4);
        lo ^= c;
        c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
            t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
        p += 8;
        n -= 8;
    }
    while (n--) c = (c >> 8) ^ t[0][(c ^ *p++) & 0xFF];
    return ~c;
}

// CRC-32C by the crc32 instruction, when the processor has it.
bool crc32cHardware(uint32_t crc, const void* p, size_t n, uint32_t* out) {
#ifdef ZAV_CRC_X86
    if (!haveSse42()) return false;
    *out = hwCrc(crc, static_cast<const uint8_t*>(p), n);
    return true;
#else
    (void)crc, (void)p, (void)n, (void)out;
    return false;
#endif
}

// CRC-32C by the fastest path the processor has.
uint32_t crc32c(uint32_t crc, const void* p, size_t n) {
    uint32_t r;
    if (crc32cHardware(crc, p, n, &r)) return r;
    return crc32cTable(crc, p, n);
}

}  // namespace zavh::data
