// exp(x) - 1, log(1 + x), log-gamma, Stirling correction and log-beta.
#include "numeric/elementary.h"

#include "numeric/exp.h"

#include <cmath>

namespace {

constexpr double DBL_TINY = 2.225073858507202e-308;
constexpr double NEAR_INT = 1.110223024625157e-16;  // |x - 1| or |x - 2| below this: log Gamma is 0
constexpr double LGAMMA_1_5 = -0.12078223763524522;  // log Gamma(1.5)

// Stirling series coefficients c1..c6 of 1/x, 1/x^3, ..., 1/x^11.
constexpr double ST1 = 0.08333333333333333;
constexpr double ST2 = -0.002777777777777778;
constexpr double ST3 = 0.0007936507936507937;
constexpr double ST4 = -0.0005952380952380953;
constexpr double ST5 = 0.0008417508417508417;
constexpr double ST6 = -0.0019175269175269176;

// Rational approximations of log Gamma(1 + w) (N1/D1) and log Gamma(2 + w) (N2/D2): w N(w) / (1 + w D(w)),
// coefficients from the highest power down.
constexpr double N1[] = {0.002126546376940967, 0.05692342633165193, 0.36252537533106266, 0.7494577256954738,
                         0.2079812846119617,   -0.8017986934675778, -0.5772156649015329};
constexpr double D1[] = {0.0005124543681927987, 0.026724016735058816, 0.31469269123782706,
                         1.4276752135116328,    2.9550965510668346,   2.8139668163177345};
constexpr double N2[] = {9.627912858833401e-5, 0.004410493669232917, 0.05678875296955259, 0.3098673634213962,
                         0.8058203645027399,   0.9712118746069075,   0.42278433509846713};
constexpr double D2[] = {2.1326962979603636e-5, 0.0016767266689027731, 0.03194668377437606,
                         0.24611091348667924,   0.8949255863507323,    1.5344580849517535};

// Polynomial with coefficients from the highest power down, by Horner's rule.
template <int N>
double horner(const double (&c)[N], double w) {
    double s = c[0];
    for (int i = 1; i < N; ++i) s = s * w + c[i];
    return s;
}

double stirling_series(double x) {
    double r = 1.0 / x;
    double h = r * r;
    return r * (ST1 + h * (ST2 + h * (ST3 + h * (ST4 + h * (ST5 + h * ST6)))));
}

}  // namespace

double zexpm1(double x) {
    // Near zero the subtraction would cancel most digits, so six Taylor terms are nested instead;
    // at 0.01 the relative remainder is about 2e-16.
    if (std::fabs(x) > 0.01) return zexp(x) - 1.0;
    return x * (1.0 + x / 2.0 * (1.0 + x / 3.0 * (1.0 + x / 4.0 * (1.0 + x / 5.0 * (1.0 + x / 6.0)))));
}

double zlog1p(double x) {
    // Adding 1 first would lose a tiny x altogether: 1e-17 would give 0. The small branch works in
    // u = 2x / (2 + x), for which log(1 + x) = u + u^3 / 12 + ...
    if (std::fabs(x) <= 0.03125) {
        double u = x / (1.0 + x / 2.0);
        double v = u * u;
        return u + v * u * (0.08333333333333427 - 0.0023812878804825234 * v) / (1.0 - 0.178575454351365 * v);
    }
    return std::log(x + 1.0);
}

double zstirling(double x) { return stirling_series(x); }

double zlgamma(double x) {
    // -99 marks an argument out of range and is not a logarithm. Above this limit 1 / x, the
    // factor needed below for x < 1, stays finite.
    if (x <= DBL_TINY) return -99.0;
    if (std::fabs(x - 1.0) < NEAR_INT || std::fabs(x - 2.0) < NEAR_INT) return 0.0;
    if (x >= 15.0) return ZLOG_SQRT_2PI - x + (x - 0.5) * std::log(x) + stirling_series(x);
    double y = x;
    double f = 1.0;
    // f keeps Gamma(x) = f Gamma(y) true while y moves into the range 1 to 2: 0.25 gives y = 1.25
    // and f = 4; 4.2 gives y = 1.2 and f = 3.2 * 2.2 * 1.2 = 8.448.
    while (y < 1.0) {
        f /= y;
        y += 1.0;
    }
    while (y > 2.0) {
        y -= 1.0;
        f *= y;
    }
    // A half-integer x always arrives here with y = 1.5, so the stored constant replaces the
    // approximation.
    if (x - std::floor(x) == 0.5) return std::log(f) + LGAMMA_1_5;
    if (y < 1.5) {
        double w = y - 1.0;
        return std::log(f) + w * horner(N1, w) / (1.0 + w * horner(D1, w));
    }
    double w = y - 2.0;
    return std::log(f) + w * horner(N2, w) / (1.0 + w * horner(D2, w));
}

double zlogbeta(double a, double b) {
    // 99 is a marker for a bad shape, with the opposite sign to that of zlgamma.
    if (a <= 0.0 || b <= 0.0) return 99.0;
    double p = a > b ? a : b;
    double q = a > b ? b : a;
    double s = p + q;
    if (p < 15.0) return zlgamma(p) + zlgamma(q) - zlgamma(s);
    // With a large p, log Gamma(p) and log Gamma(s) nearly cancel: for p = 1e10 and q = 2 both are
    // near 2.2e11 while their difference is about -46. Their Stirling forms are therefore
    // subtracted algebraically, leaving only terms of moderate size.
    return (p - 0.5 + q) * zlog1p(-q / s) + q - q * std::log(p) + zlgamma(q) + zstirling(p) - zstirling(s);
}
