// The checked copy of a run of arcs that all keep their own costs into a block of the graph:
// every head and cost looked at and stored four arcs at a time, with no branch per arc. The
// copy says only whether every arc was fine; the caller then counts them, or goes over them
// again one by one to find the first it must refuse (what was stored past it is never read).
#pragma once

#include <cfloat>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kldr::copy {

constexpr uint32_t kMark = 0x80000000u;   // stored with each head: the arc's cost is its own

// Whether a cost can be an arc's: not negative (-0 is), finite, not missing.
inline bool usable(double c) { return c >= 0.0 && c <= DBL_MAX; }

#if defined(__SSE2__)
constexpr bool kFast = true;

// The costs of four arcs: stored, and their lanes of ok cleared unless usable.
[[gnu::always_inline]] inline void costs4(const double* c, double* to, __m128d& ok) {
    const __m128d zero = _mm_setzero_pd(), top = _mm_set1_pd(DBL_MAX);
    const __m128d c0 = _mm_loadu_pd(c), c1 = _mm_loadu_pd(c + 2);
    // Ordered comparisons: a missing value fails both.
    ok = _mm_and_pd(ok, _mm_and_pd(_mm_and_pd(_mm_cmpge_pd(c0, zero), _mm_cmple_pd(c0, top)),
                                   _mm_and_pd(_mm_cmpge_pd(c1, zero), _mm_cmple_pd(c1, top))));
    _mm_storeu_pd(to, c0);
    _mm_storeu_pd(to + 2, c1);
}

// Four 8-byte node numbers as 4-byte lanes; inside clears the lanes of a number whose high
// half is not 0 or whose low half is not in [0, nodes) (the low half alone below).
[[gnu::always_inline]] inline __m128i low4(const int64_t* p, __m128i nodes, __m128i& inside) {
    const __m128i a = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _MM_SHUFFLE(3, 1, 2, 0));
    const __m128i b =
        _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2)), _MM_SHUFFLE(3, 1, 2, 0));
    const __m128i lo = _mm_unpacklo_epi64(a, b), hi = _mm_unpackhi_epi64(a, b);
    inside = _mm_and_si128(inside, _mm_and_si128(_mm_cmpeq_epi32(hi, _mm_setzero_si128()),
                                                 _mm_and_si128(_mm_cmpgt_epi32(lo, _mm_set1_epi32(-1)),
                                                               _mm_cmpgt_epi32(nodes, lo))));
    return lo;
}

inline bool allSet(__m128i ok) { return _mm_movemask_epi8(ok) == 0xFFFF; }
inline bool allSet(__m128d ok) { return _mm_movemask_pd(ok) == 3; }
#else
constexpr bool kFast = false;
#endif

// Arcs from tail a to heads T[e] at costs C[e], e = 0 .. m - 1, stored as tails t, heads h
// (marked) and costs oc. True when every head is above above and below nodes and every cost
// usable.
inline bool fan(int64_t a, const int32_t* T, const double* C, int64_t m, int64_t nodes, int64_t above, uint32_t* t,
                uint32_t* h, double* oc) {
    int64_t e = 0;
    bool ok = true;
#if defined(__SSE2__)
    // Node numbers (and above, at least -1) fit the 4-byte lanes' signed comparisons.
    const __m128i n4 = _mm_set1_epi32((int32_t)nodes), a4 = _mm_set1_epi32((int32_t)above),
                  mark = _mm_set1_epi32((int32_t)kMark), tail = _mm_set1_epi32((int32_t)a);
    __m128i in = _mm_set1_epi32(-1);
    __m128d okc = _mm_castsi128_pd(in);
    for (; e + 4 <= m; e += 4) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(T + e));
        in = _mm_and_si128(in, _mm_and_si128(_mm_cmpgt_epi32(b, a4), _mm_cmpgt_epi32(n4, b)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(t + e), tail);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(h + e), _mm_or_si128(b, mark));
        costs4(C + e, oc + e, okc);
    }
    ok = allSet(in) && allSet(okc);
#endif
    for (; e < m; ++e) {
        const int64_t b = T[e];
        ok &= (b > above) & (b < nodes) & usable(C[e]);
        t[e] = (uint32_t)a;
        h[e] = (uint32_t)b | kMark;
        oc[e] = C[e];
    }
    return ok;
}

// Arcs F[e] -> T[e] at costs C[e], e = 0 .. m - 1, stored as tails t, heads h (marked) and
// costs oc.
// True when every node is in [0, nodes), the tails do not fall (the first not below last)
// and every arc goes to a higher node, and every cost is usable.
inline bool block(const int64_t* F, const int64_t* T, const double* C, int64_t m, int64_t nodes, int64_t last,
                  uint32_t* t, uint32_t* h, double* oc) {
    int64_t e = 0;
    bool ok = true;
#if defined(__SSE2__)
    const __m128i n4 = _mm_set1_epi32((int32_t)nodes), mark = _mm_set1_epi32((int32_t)kMark);
    __m128i in = _mm_set1_epi32(-1), rise = in;
    __m128d okc = _mm_castsi128_pd(in);
    // The tail before each lane's: the last lane of the four before, then the lanes moved up.
    __m128i before = _mm_cvtsi32_si128((int32_t)(last < 0 ? -1 : last));
    for (; e + 4 <= m; e += 4) {
        const __m128i f = low4(F + e, n4, in), b = low4(T + e, n4, in);
        const __m128i prev = _mm_or_si128(_mm_slli_si128(f, 4), before);
        before = _mm_srli_si128(f, 12);
        rise = _mm_andnot_si128(_mm_cmpgt_epi32(prev, f), _mm_and_si128(rise, _mm_cmpgt_epi32(b, f)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(t + e), f);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(h + e), _mm_or_si128(b, mark));
        costs4(C + e, oc + e, okc);
    }
    ok = allSet(in) && allSet(rise) && allSet(okc);
    if (e > 0) last = F[e - 1];
#endif
    for (; e < m; ++e) {
        const int64_t a = F[e], b = T[e];
        ok &= ((uint64_t)a < (uint64_t)nodes) & ((uint64_t)b < (uint64_t)nodes) & (a >= last) & (b > a) &
              usable(C[e]);
        last = a;
        t[e] = (uint32_t)a;
        h[e] = (uint32_t)b | kMark;
        oc[e] = C[e];
    }
    return ok;
}

}  // namespace kldr::copy
