/*
 * Evaluates the logit, probit and complementary log-log links as negative log probabilities, logit
 * derivatives, distribution functions and inverses, in forms chosen to stay accurate or finite in
 * the tails. zlinkof hands out one link's functions as a triple; the caller then picks the
 * probability by mode and reads the result from out. Interval mode takes the midpoint from in[0]
 * and the half-width from in[1]; the other modes read in[0] alone.
 */
#include "fitting/links.h"

#include <cmath>

#include "numeric/elementary.h"
#include "numeric/exp.h"
#include "numeric/linkderiv.h"
#include "numeric/normal.h"

namespace {

constexpr double kLogSqrt2Pi = 0.9189385332046728;
constexpr double kTinyH = 1.053671212772351e-8;
constexpr double kExpMax = 709.782712893384;
// Half of kExpMax: with m and h both below it, m + h stays below kExpMax, so zexp(m + h) in
// znlpcll does not overflow.
constexpr double kCllMax = 354.891356446692;
constexpr double kBig = 1.3407807929942596e154;
constexpr double kLogTangent = -24.025850929940457;   // log(1e-10), the tangent point of log(2h)
constexpr double kProbFloor = 2.812644285236322e-102;

// The logistic density and its derivative f(1 - 2F) at x, without overflow.
void logisticdens(double x, double* f, double* fp) {
    const double e = zexp(-std::fabs(x));
    const double d = 1.0 + e;
    const double F = x >= 0 ? 1.0 / d : e / d;
    *f = e / (d * d);
    *fp = *f * (1.0 - 2.0 * F);
}

}  // namespace

int32_t znlplogit(int32_t mode, const double* in, const void*, double* out) {
    const double x = in[0];
    const double a = std::fabs(x);
    // For x > 0, log(1 + exp(x)) equals x + L, so only exp(-|x|) is needed: x = 800 gives 800 in
    // upper mode instead of an overflow.
    const double L = zlog1p(zexp(-a));
    switch (mode) {
    case ZLINK_DENSITY: out[0] = 2.0 * L + a; break;
    case ZLINK_UPPER: out[0] = x > 0 ? L + a : L; break;
    case ZLINK_LOWER: out[0] = x <= 0 ? L + a : L; break;
    case ZLINK_INTERVAL: {
        const double h = in[1];
        const double E = zexp(-a), E2 = zexp(-std::fabs(h));
        double A;
        // A is log(1 - exp(-2h)). For tiny h that difference loses its digits, so log(2h) stands
        // in, and from 2h = 1e-10 down a straight line: there 1 + kLogTangent = -23.0259 =
        // log(1e-10), so the pieces meet.
        if (h > kTinyH)
            A = std::log(1.0 - E2 * E2);
        else if (2.0 * h > 1e-10)
            A = std::log(2.0 * h);
        else if (h > 0)
            A = 2.0 * h * 1e10 + kLogTangent;
        else
            A = (zexp(2.0 * h) - 1.0) * 1e-10 + kLogTangent;
        // When both exponentials are tiny, the larger exponent replaces the log of their sum: a =
        // 800 and h = 900 give -800.
        const double B = E + E2 > 1.491668147e-154 ? std::log(E + E2) : std::fmax(-std::fabs(h), -a);
        const double G = zlog1p(E * E2);
        out[0] = a - A + B + G;
        break;
    }
    default: break;
    }
    return 0;
}

int32_t zdnlplogit(int32_t mode, const double* in, const void*, double* out) {
    const double x = in[0];
    const double a = std::fabs(x);
    const double E = zexp(-a), D = 1.0 + E;
    switch (mode) {
    case ZLINK_DENSITY:
        out[0] = (x < 0 ? -1.0 : 1.0) * (1.0 - E) / D;
        out[1] = 2.0 * E / (D * D);
        break;
    case ZLINK_UPPER:
        out[0] = x >= 0 ? 1.0 / D : E / D;
        out[1] = E / (D * D);
        break;
    case ZLINK_LOWER:
        out[0] = x < 0 ? -1.0 / D : -E / D;
        out[1] = E / (D * D);
        break;
    // The five outputs are, in order, d/dm, d2/dm2, d/dh, d2/dmdh and d2/dh2.
    case ZLINK_INTERVAL: {
        const double m = in[0], h = in[1];
        if (h > 0) {
            // Mirrored into the lower tail: at m = 40, h = 1 both distribution values would round
            // to 1, while F(-39) - F(-41) keeps its digits.
            const double mf = -std::fabs(m);
            const double u = mf + h, l = mf - h;
            double fu, fpu, fl, fpl;
            logisticdens(u, &fu, &fpu);
            logisticdens(l, &fl, &fpl);
            const double P = std::fmax(zinvlogit(u) - zinvlogit(l), kProbFloor);
            const double g1 = (fu - fl) / P, g2 = (fpu - fpl) / P;
            const double s1 = (fu + fl) / P, s2 = (fpu + fpl) / P;
            out[1] = g1 * g1 - g2;
            out[2] = -s1;
            out[4] = s1 * s1 - g2;
            const double cross = g1 * s1 - s2;
            // The probability is even in m, so only the derivatives of odd order in m change sign.
            out[0] = m > 0 ? g1 : -g1;
            out[3] = m > 0 ? -cross : cross;
        } else {
            double fu, fpu, fl, fpl;
            logisticdens(m + h, &fu, &fpu);
            logisticdens(m - h, &fl, &fpl);
            out[0] = -1e10 * (fu - fl);
            out[1] = -1e10 * (fpu - fpl);
            out[2] = out[4] = -1e10 * (fu + fl);
            out[3] = -1e10 * (fpu + fpl);
        }
        break;
    }
    default: break;
    }
    return 0;
}

int32_t znlpprobit(int32_t mode, const double* in, const void*, double* out) {
    const double x = in[0];
    switch (mode) {
    case ZLINK_DENSITY: out[0] = 0.5 * x * x + kLogSqrt2Pi; break;
    case ZLINK_UPPER:
    case ZLINK_LOWER: {
        // By symmetry 1 - F(x) = F(-x), so both modes reduce to the lower tail at z.
        const double z = mode == ZLINK_UPPER ? -x : x;
        if (z > -10.0) {
            out[0] = -std::log(znormcdf(z));
        } else {
            // F(-t) is the density times R, a truncated continued fraction. Summing the logs gives
            // about 804.6 at z = -40, where F itself underflows.
            const double t = -z;
            const double R = 1.0 / (t + 1.0 / (t + 2.0 / (t + 3.0 / t)));
            out[0] = kLogSqrt2Pi - std::log(R) + 0.5 * t * t;
        }
        break;
    }
    case ZLINK_INTERVAL: {
        const double mf = -std::fabs(x), h = in[1];
        if (mf + h < -10.0 || h < kTinyH)
            out[0] = 100.0;
        else
            out[0] = -std::log(znormcdf(mf + h) - znormcdf(mf - h));
        break;
    }
    default: break;
    }
    return 0;
}

int32_t znlpcll(int32_t mode, const double* in, const void*, double* out) {
    const double x = in[0];
    if (x >= kCllMax) {
        if (mode == ZLINK_LOWER) {
            out[0] = 0.0;
            return 0;
        }
        out[0] = kBig;
        return 1;
    }
    const double U = zexp(x);
    switch (mode) {
    case ZLINK_DENSITY: out[0] = U - x; break;
    case ZLINK_UPPER: out[0] = U; break;
    // Below -21, U is under 1e-9 and 1 - exp(-U) is practically U, so the result is -x without the
    // cancelling subtraction.
    case ZLINK_LOWER: out[0] = x < -21.0 ? -x : -zlog1p(-zexp(-U)); break;
    case ZLINK_INTERVAL: {
        const double m = x, h = in[1];
        if (h >= kCllMax) {
            out[0] = kBig;
            return 1;
        }
        const double a = zexp(m - h);
        if (m > 0) {
            // The probability is exp(-a) - exp(-exp(m + h)). Factoring out exp(-a) keeps the log
            // finite when both terms underflow: m = 10, h = 1 gives about 8103.
            out[0] = a - zlog1p(-zexp(a - zexp(m + h)));
        } else if (m + h > kCllMax) {
            out[0] = -zlog1p(zexpm1(-a));
        } else {
            const double b = zexp(m + h);
            // Here the probabilities can be very small; zexpm1 keeps their digits, and log(Fu -
            // Fl) is split into log(Fu) + log(1 - Fl / Fu).
            const double Fl = -zexpm1(-a), Fu = -zexpm1(-b);
            out[0] = -(zlog1p(-Fl / Fu) + std::log(Fu));
        }
        break;
    }
    default: break;
    }
    return 0;
}

double zinvlogit(double x) {
    if (x < 0) {
        const double e = zexp(x);
        return e / (1.0 + e);
    }
    return 1.0 / (1.0 + zexp(-x));
}

// zexpm1 preserves the lower tail: x = -40 gives about 4.2e-18, where 1 - exp(-exp(x)) would round
// to 0.
double zinvcll(double x) { return x > kExpMax ? 1.0 : -zexpm1(-zexp(x)); }

void zcdflogit(double eta, double* cdf, double* density) {
    const double e = zexp(-std::fabs(eta));
    // One exponential serves both results: eta = -2 gives e = 0.135, s = 0.881, F = 0.119 and
    // density 0.105.
    const double s = 1.0 / (1.0 + e);
    *cdf = eta < 0 ? e * s : s;
    if (density) *density = e * s * s;
}

void zcdfprobit(double eta, double* cdf, double* density) {
    *cdf = znormcdf(eta);
    if (density) *density = zexp(-kLogSqrt2Pi - 0.5 * eta * eta);
}

void zcdfcll(double eta, double* cdf, double* density) {
    // Past the limit U would be infinite and S * U would be zero times infinity, a NaN.
    if (eta < kExpMax) {
        const double U = zexp(eta), S = zexp(-U);
        *cdf = 1.0 - S;
        if (density) *density = S * U;
    } else {
        *cdf = 1.0;
        if (density) *density = 0.0;
    }
}

ZLINK zlinkof(int32_t link) {
    switch (link) {
    case 0: return {znlplogit, zdnlplogit, zinvlogit};
    case 1: return {znlpprobit, zdnlpprobit, znormcdf};
    case 2: return {znlpcll, zdnlpcll, zinvcll};
    default: return {nullptr, nullptr, nullptr};
    }
}

// Codes must match zlinkof. p = 0.25 gives -1.099 for logit and -1.246 for cloglog; 0 and 1 have
// no finite link value.
double zlinkinv(int32_t link, double p) {
    switch (link) {
    case 0: return std::log(p / (1.0 - p));
    case 1: return znormquant(p);
    case 2: return std::log(-zlog1p(-p));
    default: return 0.0;
    }
}
