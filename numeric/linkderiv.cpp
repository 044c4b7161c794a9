// Derivative routines of the CLOGLOG and PROBIT link triples.
#include "numeric/linkderiv.h"

#include "numeric/elementary.h"
#include "numeric/exp.h"
#include "numeric/normal.h"

#include <cmath>

namespace {

constexpr double CLL_SERIES_U = 0.5;  // below this u = e^x, mode -2 uses the Bernoulli series

// B(2k) / (2k)! for k = 1..8: u / (e^u - 1) = 1 - u/2 + sum of BERN[k-1] u^2k.
constexpr double BERN[] = {0.08333333333333333,    -0.001388888888888889,  3.306878306878307e-05,
                           -8.267195767195768e-07, 2.08767569878681e-08,   -5.284190138687493e-10,
                           1.3382536530684679e-11, -3.3896802963225827e-13};
// 2k B(2k) / (2k)!: the coefficients of u d/du of the same series.
constexpr double BERN_D[] = {0.16666666666666666,    -0.005555555555555556, 0.0001984126984126984,
                             -6.613756613756614e-06, 2.08767569878681e-07,  -6.3410281664249915e-09,
                             1.873555114295855e-10,  -5.423488474116132e-12};
constexpr double CLL_P_MIN = 1.491668147e-153;      // smallest usable interval probability (CLOGLOG)
constexpr double PROBIT_P2_MIN = 2.225073858507202e-308;
constexpr double INV_SQRT_2PI = 0.3989422804014327;

// The five interval derivatives of -log(F(a) - F(b)) from the densities f and their derivatives f'.
void interval_derivs(double fa, double fb, double dfa, double dfb, double p, double* out) {
    double dif = fa - fb;
    double sum = fa + fb;
    double p2 = p * p;
    out[0] = -dif / p;
    out[1] = (dif * dif - (dfa - dfb) * p) / p2;
    out[2] = -sum / p;
    out[3] = (dif * sum - (dfa + dfb) * p) / p2;
    out[4] = (sum * sum - (dfa - dfb) * p) / p2;
}

// CLOGLOG at t: the density f = e^(t - e^t), its derivative f(1 - e^t) and the upper tail
// exp(-e^t); arguments at or above log(DBL_MAX) are the limits (0, 0, 0) without overflow.
struct CllPoint {
    double f, df, upper;
};
CllPoint cll_point(double t) {
    if (t >= ZEXP_MAX) return {0.0, 0.0, 0.0};
    double u = zexp(t);
    double f = zexp(t - u);
    return {f, f * (1.0 - u), zexp(-u)};
}

// The tail form of the PROBIT derivative: x / (1 - 1/(3 + x^2) - 6/(x^2((13 + x^2)x^2 + 25) + 145)).
double probit_tail(double x) {
    double x2 = x * x;
    return x / (1.0 - 1.0 / (3.0 + x2) - 6.0 / (x2 * ((13.0 + x2) * x2 + 25.0) + 145.0));
}

double phi(double x) { return INV_SQRT_2PI * zexp(-x * x / 2.0); }

}  // namespace

int32_t zdnlpcll(int32_t mode, const double* in, const void*, double* out) {
    double x = in[0];
    if (x >= ZEXP_MAX) {
        if (mode != ZLINK_LOWER) return 1;
        out[0] = out[1] = 0.0;
        return 0;
    }
    switch (mode) {
    case ZLINK_DENSITY: {
        double u = zexp(x);
        out[0] = u - 1.0;
        out[1] = u;
        return 0;
    }
    case ZLINK_UPPER: {
        double u = zexp(x);
        out[0] = out[1] = u;
        return 0;
    }
    case ZLINK_LOWER: {
        // -log F(x) with F = 1 - e^-u, u = e^x: d1 = -u e^-u / F = -u / (e^u - 1) and
        // d2 = d1 (1 - u + d1). Below u = 0.5 the Bernoulli series of u / (e^u - 1) gives both to the
        // last digit (the closed forms cancel there); it also covers the far left, where the
        // derivatives tend to -1 and 0.
        double u = zexp(x);
        if (u < CLL_SERIES_U) {
            double v = u * u;
            double s = 0.0, ds = 0.0;
            for (int k = 7; k >= 0; --k) {
                s = (s + BERN[k]) * v;
                ds = (ds + BERN_D[k]) * v;
            }
            out[0] = -(1.0 - u / 2.0 + s);
            out[1] = u / 2.0 - ds;
            return 0;
        }
        double d1 = -zexp(x - u) / (-zexpm1(-u));
        out[0] = d1;
        out[1] = d1 * (1.0 - u + d1);
        return 0;
    }
    case ZLINK_INTERVAL: {
        double c = in[0], h = in[1];
        CllPoint pa = cll_point(c + h);
        CllPoint pb = cll_point(c - h);
        double p = pb.upper - pa.upper;  // F(a) - F(b)
        if (std::fabs(p) < CLL_P_MIN) return 1;
        interval_derivs(pa.f, pb.f, pa.df, pb.df, p, out);
        return 0;
    }
    default:
        return 1;
    }
}

int32_t zdnlpprobit(int32_t mode, const double* in, const void*, double* out) {
    double x = in[0];
    switch (mode) {
    case ZLINK_DENSITY:
        out[0] = x;
        out[1] = 1.0;
        return 0;
    case ZLINK_UPPER: {
        double d = x < -20.0 ? 0.0 : x < 6.0 ? phi(x) / znormcdf(-x) : probit_tail(x);
        out[0] = d;
        out[1] = d * (d - x);
        return 0;
    }
    case ZLINK_LOWER: {
        double d = x > 20.0 ? 0.0 : x > -6.0 ? -phi(x) / znormcdf(x) : probit_tail(x);
        out[0] = d;
        out[1] = d * (d - x);
        return 0;
    }
    case ZLINK_INTERVAL: {
        double c = in[0], h = in[1];
        double m = -std::fabs(c);
        double a = m + h, b = m - h;
        double fa = a < -20.0 ? 0.0 : phi(a);
        double fb = b < -20.0 ? 0.0 : phi(b);
        double p = znormcdf(a) - znormcdf(b);
        if (p * p <= PROBIT_P2_MIN) return 1;
        interval_derivs(fa, fb, -a * fa, -b * fb, p, out);
        if (c > 0) {
            out[0] = -out[0];
            out[3] = -out[3];
        }
        return 0;
    }
    default:
        return 1;
    }
}
