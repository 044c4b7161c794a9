// Own exponential (Cody and Waite's reduction and rational form) and bit-level scaling.
#include "numeric/exp.h"

#include "numeric/fpguard.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>

namespace {

constexpr uint64_t EXP_MASK = 0x7FF0000000000000ull;   // exponent field of a double
constexpr uint64_t KEEP_MASK = 0x800FFFFFFFFFFFFFull;  // sign and mantissa bits
constexpr int EXP_SHIFT = 52;

// Cody and Waite's coefficients of exp for 53-bit precision: R = 0.5 + gP(z) / (Q(z) - gP(z)).
constexpr double P0 = 0.249999999999999993e+0;
constexpr double P1 = 0.694360001511792852e-2;
constexpr double P2 = 0.165203300268279130e-4;
constexpr double Q0 = 0.500000000000000000e+0;
constexpr double Q1 = 0.555538666969001188e-1;
constexpr double Q2 = 0.495862884905441294e-3;
constexpr double LN2_HI = 0.693359375;               // 355/512, exact in 9 bits
constexpr double LN2_LO = 2.1219444005469057e-4;      // ln 2 = LN2_HI - LN2_LO
constexpr double INV_LN2 = 1.4426950408889634;
constexpr double EXP_TINY = 2.710505e-20;             // below this |x|, e^x rounds to 1

// The largest double squared: +infinity, and the overflow status flag is set as a side effect.
double overflow_inf(bool negative) {
    volatile double big = DBL_MAX;
    double r = big * big;
    return negative ? -r : r;
}

// e^x = r * 2^(n+1): x reduced by n ln 2 (n the nearest integer to x / ln 2) and the rational
// approximation of e^g / 2 on the rest g.
[[gnu::always_inline]] inline double expreduced(double x, int32_t& n) {
    n = static_cast<int32_t>(std::fabs(x) * INV_LN2 + 0.5);
    n = x < 0 ? -n : n;
    const double dn = n;
    const double g = (x - dn * LN2_HI) + dn * LN2_LO;
    const double z = g * g;
    const double gp = g * ((P2 * z + P1) * z + P0);
    const double q = (Q2 * z + Q1) * z + Q0;
    return 0.5 + gp / (q - gp);
}

// x * 2^n by exponent arithmetic, without signalling (zexp signals its overflows itself).
double scal2(double x, int32_t n);

}  // namespace

double zexp(double x) {
    if (std::isnan(x)) return x;
    bool raised = false;
    if (x > ZEXP_OVERFLOW_X) {
        zfpraise(ZFP_OVERFLOW);
        raised = true;
        if (x > 2.0 * ZEXP_OVERFLOW_X) return overflow_inf(false);  // keeps n within int range
    }
    if (x < ZEXP_UNDERFLOW_X) return 0.0;
    if (std::fabs(x) < EXP_TINY) return 1.0;
    int32_t n;
    const double r = expreduced(x, n);
    double result = scal2(r, n + 1);
    // The few arguments between the threshold and log(DBL_MAX) that still overflow are signalled too.
    if (!raised && result == HUGE_VAL) zfpraise(ZFP_OVERFLOW);
    return result;
}

namespace {

constexpr double EXPS_PLAIN = 700.0;   // up to this |x| the result of zexp is a normal number

// zexp's arithmetic for EXP_TINY <= |x| <= EXPS_PLAIN, where no test of zexp's applies and its
// scaling by 2^(n+1) is an addition to the exponent field; other arguments give anything.
[[gnu::always_inline]] inline double plainexp(double x) {
    int32_t n;
    const double r = expreduced(x, n);
    return std::bit_cast<double>(std::bit_cast<uint64_t>(r) + (static_cast<uint64_t>(static_cast<int64_t>(n) + 1) << EXP_SHIFT));
}

// The plain form on every argument, its magnitude held at most EXPS_PLAIN so that no conversion
// overflows (by the bits, which order like the magnitudes and compare without floating-point
// exceptions; a NaN becomes EXPS_PLAIN), and zexp's 1 below EXP_TINY (the largest of a softmax's
// arguments is 0 in every row); the arguments beyond EXPS_PLAIN (or NaN) told: zexps does
// those again.
[[gnu::always_inline]] inline bool plainexps(const double* x, double* e, int32_t n) {
    constexpr uint64_t SIGN = 1ull << 63;
    const int64_t most = std::bit_cast<int64_t>(EXPS_PLAIN), tiny = std::bit_cast<int64_t>(EXP_TINY);
    const uint64_t one = std::bit_cast<uint64_t>(1.0);
    uint64_t far = 0;
    // The choices by masks, so that the loop runs on several arguments at once.
    for (int32_t i = 0; i < n; ++i) {
        const uint64_t b = std::bit_cast<uint64_t>(x[i]);
        const int64_t mag = static_cast<int64_t>(b & ~SIGN);
        const uint64_t v = std::bit_cast<uint64_t>(
            plainexp(std::bit_cast<double>((b & SIGN) | static_cast<uint64_t>(mag < most ? mag : most))));
        const uint64_t small = static_cast<uint64_t>(mag - tiny) >> 63;   // 1 when mag < tiny
        e[i] = std::bit_cast<double>((v & (small - 1)) | (one & (0 - small)));
        far |= static_cast<uint64_t>(most - mag) >> 63;                     // 1 when mag > most
    }
    return far != 0;
}

// The loop compiled for processors with AVX2 and for any other; chosen at the call, not by an
// indirect function, whose resolver would run before a sanitizer's runtime has started.
[[gnu::target("avx2"), gnu::optimize("tree-vectorize", "vect-cost-model=dynamic")]]
bool plainexpsAvx2(const double* x, double* e, int32_t n) { return plainexps(x, e, n); }

[[gnu::optimize("tree-vectorize", "vect-cost-model=dynamic")]]
bool plainexpsAny(const double* x, double* e, int32_t n) { return plainexps(x, e, n); }

}  // namespace

void zexps(const double* x, double* e, int32_t n) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (!(avx2 ? plainexpsAvx2(x, e, n) : plainexpsAny(x, e, n))) return;
    for (int32_t i = 0; i < n; ++i) {
        const double a = std::fabs(x[i]);
        if (!(a >= EXP_TINY && a <= EXPS_PLAIN)) e[i] = zexp(x[i]);   // a NaN too
    }
}

double zuscal2(double x, int32_t n) {
    const double r = scal2(x, n);
    // An exponent beyond the largest double is an overflow: signalled through the host's hook
    // (the host runs with the traps masked, so the infinity alone would pass unnoticed).
    if (std::isinf(r) && std::isfinite(x)) zfpraise(ZFP_OVERFLOW);
    return r;
}

namespace {

double scal2(double x, int32_t n) {
    uint64_t bits = std::bit_cast<uint64_t>(x);
    if (bits == 0) return x;
    int64_t field = static_cast<int64_t>((bits & EXP_MASK) >> EXP_SHIFT);
    int64_t e = field + n;
    if (e >= 2047) return overflow_inf(std::signbit(x));
    if (e < 0) return 0.0;
    if (e == 0) {
        // The result is subnormal: build it at exponent field 1 and halve, which rounds correctly.
        double one = std::bit_cast<double>((bits & KEEP_MASK) | (uint64_t{1} << EXP_SHIFT));
        return one * 0.5;
    }
    return std::bit_cast<double>((bits & KEEP_MASK) | (static_cast<uint64_t>(e) << EXP_SHIFT));
}

}  // namespace

double zusplit2(double x, int32_t* e) {
    uint64_t bits = std::bit_cast<uint64_t>(x);
    uint64_t field = (bits & EXP_MASK) >> EXP_SHIFT;
    if (x == 0.0 || field == 0 || field == 2047) {
        // Zero, subnormal, infinity and NaN: the library's callers never pass them on the fast path.
        int ie = 0;
        double m = std::frexp(x, &ie);
        *e = ie;
        return m;
    }
    *e = static_cast<int32_t>(field) - 1022;
    return std::bit_cast<double>((bits & KEEP_MASK) | (uint64_t{1022} << EXP_SHIFT));
}

double zufabs(double x) { return std::fabs(x); }
