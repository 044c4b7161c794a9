// CRC-32C by the SSE4.2 instruction when the processor has it, else by tables.
#include "host/data/crc32c.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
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

// x^k mod P, for a number of bits k.
uint32_t xPower(uint64_t k) {
    uint32_t f = 0x80000000u, sq = 0x40000000u;   // 1 and x
    for (; k; k >>= 1, sq = gfMul(sq, sq))
        if (k & 1) f = gfMul(f, sq);
    return f;
}

// Folding 128 bits of the message forward over d bits: a 128-bit piece X (its first 8 bytes
// Xa, the next Xb) is worth Xa x^(64+d) + Xb x^d there, and the carry-less product of two
// reflected 64-bit words carries one extra factor x, hence the powers 63 + d and d - 1.
struct FoldPair {
    uint64_t first, second;
};
FoldPair foldPair(uint64_t d) { return {(uint64_t)xPower(63 + d) << 32, (uint64_t)xPower(d - 1) << 32}; }

#define ZAV_FOLD_TARGET __attribute__((target("avx512f,avx512vl,avx512bw,vpclmulqdq,pclmul,sse4.2")))

// Four 128-bit pieces folded forward, each by the pair of its lane in k.
ZAV_FOLD_TARGET inline __m512i fold(__m512i x, __m512i k) {
    return _mm512_xor_si512(_mm512_clmulepi64_epi128(x, k, 0x00), _mm512_clmulepi64_epi128(x, k, 0x11));
}

// Large buffers on processors with 512-bit carry-less multiplication: 256 bytes at a time in
// sixteen 128-bit lanes, each folded 2048 bits forward onto the next bytes of its lane; at the
// end the lanes are folded onto the last one, whose 16 bytes the crc32 instruction finishes.
// On entry c is the raw register and n at least 256; on exit *p and *n are past the bytes done
// (fewer than 256 remain) and the raw register is returned.
ZAV_FOLD_TARGET uint64_t foldCrc(uint32_t c, const uint8_t** pp, size_t* np) {
    static const FoldPair f2048 = foldPair(2048), f512 = foldPair(512), f384 = foldPair(384), f256 = foldPair(256),
                          f128 = foldPair(128);
    const uint8_t* p = *pp;
    size_t n = *np;
    const __m512i k2048 = _mm512_set_epi64((long long)f2048.second, (long long)f2048.first, (long long)f2048.second,
                                           (long long)f2048.first, (long long)f2048.second, (long long)f2048.first,
                                           (long long)f2048.second, (long long)f2048.first);
    __m512i a0 = _mm512_xor_si512(_mm512_loadu_si512(p), _mm512_castsi128_si512(_mm_cvtsi32_si128((int)c)));
    __m512i a1 = _mm512_loadu_si512(p + 64), a2 = _mm512_loadu_si512(p + 128), a3 = _mm512_loadu_si512(p + 192);
    p += 256;
    n -= 256;
    while (n >= 256) {
        a0 = _mm512_xor_si512(fold(a0, k2048), _mm512_loadu_si512(p));
        a1 = _mm512_xor_si512(fold(a1, k2048), _mm512_loadu_si512(p + 64));
        a2 = _mm512_xor_si512(fold(a2, k2048), _mm512_loadu_si512(p + 128));
        a3 = _mm512_xor_si512(fold(a3, k2048), _mm512_loadu_si512(p + 192));
        p += 256;
        n -= 256;
    }
    const __m512i k512 = _mm512_set_epi64((long long)f512.second, (long long)f512.first, (long long)f512.second,
                                          (long long)f512.first, (long long)f512.second, (long long)f512.first,
                                          (long long)f512.second, (long long)f512.first);
    a1 = _mm512_xor_si512(fold(a0, k512), a1);
    a2 = _mm512_xor_si512(fold(a1, k512), a2);
    a3 = _mm512_xor_si512(fold(a2, k512), a3);
    // The four lanes of a3 lie 48, 32, 16 and 0 bytes before the last one's place.
    const __m512i kLast = _mm512_set_epi64(0, 0, (long long)f128.second, (long long)f128.first, (long long)f256.second,
                                           (long long)f256.first, (long long)f384.second, (long long)f384.first);
    alignas(64) uint64_t last[8], moved[8];
    _mm512_store_si512(last, a3);
    _mm512_store_si512(moved, fold(a3, kLast));
    uint64_t r = _mm_crc32_u64(0, last[6] ^ moved[0] ^ moved[2] ^ moved[4]);
    r = _mm_crc32_u64(r, last[7] ^ moved[1] ^ moved[3] ^ moved[5]);
    *pp = p;
    *np = n;
    return r;
}

bool haveFolding() {
    static const bool yes = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                            __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("vpclmulqdq") &&
                            __builtin_cpu_supports("sse4.2");
    return yes;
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

// CRC-32C by carry-less multiplication, when the processor has the 512-bit kind.
bool crc32cFolded(uint32_t crc, const void* data, size_t n, uint32_t* out) {
#ifdef ZAV_CRC_X86
    if (!haveFolding()) return false;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t c = ~crc;
    if (n >= 256) c = (uint32_t)foldCrc(c, &p, &n);
    *out = ~hwRun(c, p, n);
    return true;
#else
    (void)crc, (void)data, (void)n, (void)out;
    return false;
#endif
}

// CRC-32C by the fastest path the processor has (folding pays from a few hundred bytes on).
uint32_t crc32c(uint32_t crc, const void* p, size_t n) {
    uint32_t r;
    if (n >= 512 && crc32cFolded(crc, p, n, &r)) return r;
    if (crc32cHardware(crc, p, n, &r)) return r;
    return crc32cTable(crc, p, n);
}

}  // namespace zavh::data
