// Normal distribution function (Cody's erf and erfc), its logarithms, Mills ratio and quantile.
#include "numeric/normal.h"

#include "numeric/elementary.h"
#include "numeric/exp.h"

#include <cmath>

namespace {

constexpr double SQRT_HALF = 0.7071067811865476;
constexpr double INV_SQRT_PI = 0.5641895835477563;
constexpr double ERF_SMALL = 0.46875;        // erf by its own approximation up to here
constexpr double ERF_TINY = 4.2e-16;         // below this t, t^2 is taken as 0
constexpr double ERFC_ZERO = 1003.7843389117924;
constexpr double MILLS_EPS = 5.551115123125785e-16;

// W. J. Cody, Rational Chebyshev approximations for the error function (1969): erf on
// |t| <= 0.46875, erfc on 0.46875 < t <= 4 and on t > 4.
constexpr double A[] = {3.16112374387056560e00, 1.13864154151050156e02, 3.77485237685302021e02,
                        3.20937758913846947e03, 1.85777706184603153e-1};
constexpr double B[] = {2.36012909523441209e01, 2.44024637934444173e02, 1.28261652607737228e03,
                        2.84423683343917062e03};
constexpr double C[] = {5.64188496988670089e-1, 8.88314979438837594e00, 6.61191906371416295e01,
                        2.98635138197400131e02, 8.81952221241769090e02, 1.71204761263407058e03,
                        2.05107837782607147e03, 1.23033935479799725e03, 2.15311535474403846e-8};
constexpr double D[] = {1.57449261107098347e01, 1.17693950891312499e02, 5.37181101862009858e02,
                        1.62138957456669019e03, 3.29079923573345963e03, 4.36261909014324716e03,
                        3.43936767414372164e03, 1.23033935480374942e03};
constexpr double P[] = {3.05326634961232344e-1, 3.60344899949804439e-1, 1.25781726111229246e-1,
                        1.60837851487422766e-2, 6.58749161529837803e-4, 1.63153871373020978e-2};
constexpr double Q[] = {2.56852019228982242e00, 1.87295284992346725e00, 5.27905102951428412e-1,
                        6.05183413124413191e-2, 2.33520497626869185e-3};

// erf(t) for |t| <= 0.46875.
double erf_small(double t) {
    double ysq = std::fabs(t) > ERF_TINY ? t * t : 0.0;
    double xnum = A[4] * ysq;
    double xden = ysq;
    for (int i = 0; i < 3; ++i) {
        xnum = (xnum + A[i]) * ysq;
        xden = (xden + B[i]) * ysq;
    }
    return t * (xnum + A[3]) / (xden + B[3]);
}

// erfc(t) for t > 0.46875. The factor exp(-t^2) is split as exp(-s^2) exp(-(t - s)(t + s)) with s
// t rounded down to a multiple of 1/16, so that the large exponent is exact.
double erfc_large(double t) {
    if (t > ERFC_ZERO || -t * t < ZEXP_UNDERFLOW_X) return 0.0;
    double r;
    if (t <= 4.0) {
        double xnum = C[8] * t;
        double xden = t;
        for (int i = 0; i < 7; ++i) {
            xnum = (xnum + C[i]) * t;
            xden = (xden + D[i]) * t;
        }
        r = (xnum + C[7]) / (xden + D[7]);
    } else {
        double ysq = 1.0 / (t * t);
        double xnum = P[5] * ysq;
        double xden = ysq;
        for (int i = 0; i < 4; ++i) {
            xnum = (xnum + P[i]) * ysq;
            xden = (xden + Q[i]) * ysq;
        }
        r = ysq * (xnum + P[4]) / (xden + Q[4]);
        r = (INV_SQRT_PI - r) / t;
    }
    double s = std::trunc(t * 16.0) / 16.0;
    double del = (t - s) * (t + s);
    return zexp(-s * s) * zexp(-del) * r;
}

// The smaller normal tail Phi(-a) for a >= 0, as erfc(a / sqrt 2) / 2.
double normal_small_tail(double a) {
    double t = SQRT_HALF * a;
    if (t <= ERF_SMALL) return zuscal2(1.0 - erf_small(t), -1);
    return zuscal2(erfc_large(t), -1);
}

// Rational approximations of the normal quantile, highest power first.
constexpr double QC_P[] = {0.00023850990628812184, 0.007748014532123519, 0.09433047102597236,
                           0.5906175347671243,     2.0524292014826053,   3.926527220876258,
                           3.827787912267809,      1.4756646266356057};
constexpr double QC_Q[] = {0.00023846672191006805, 0.007472090148248392, 0.08675117268832777,
                           0.5155497927835685,     1.6853868285749263,   3.0193046324086072,
                           2.757985744718407,      1.0};
constexpr double QT_P[] = {2.2366406817573622e-7, 1.4756630668977935,  2.9349133839409465,
                           2.302486886454419,     0.9208235553699621,  0.1971184884114817,
                           0.021322238814693088,  0.0009933095513250212, 1.3896718225467155e-5};
constexpr double QT_Q[] = {1.0,                  2.152916059924272,    1.8195065884540687,
                           0.7785719242838022,   0.1775558927085442,   0.020255719894916695,
                           0.000977052221781334, 1.389640654034189e-5};

template <int N>
double horner(const double (&c)[N], double w) {
    double s = c[0];
    for (int i = 1; i < N; ++i) s = s * w + c[i];
    return s;
}

}  // namespace

double znormcdf(double x) {
    double t = SQRT_HALF * std::fabs(x);
    if (t > ERFC_ZERO) return x > 0 ? 1.0 : 0.0;
    if (t <= ERF_SMALL) {
        double erf = erf_small(t);
        return x > 0 ? zuscal2(1.0 + erf, -1) : zuscal2(1.0 - erf, -1);
    }
    double erfc = erfc_large(t);
    return x > 0 ? zuscal2(1.0 + (1.0 - erfc), -1) : zuscal2(erfc, -1);
}

int32_t zlognormcdf(double x, double* logcdf, double* logsdf, double* logpdf) {
    *logpdf = -x * x / 2.0 - ZLOG_SQRT_2PI;
    double a = std::fabs(x);
    double logsmall;
    if (a >= 5.0) {
        double r;
        if (zmills(a, &r) != 0) return 1;
        logsmall = std::log(r) + *logpdf;
    } else {
        logsmall = std::log(normal_small_tail(a));
    }
    double logbig = zlog1p(-zexp(logsmall));
    if (x <= 0) {
        *logcdf = logsmall;
        *logsdf = logbig;
    } else {
        *logcdf = logbig;
        *logsdf = logsmall;
    }
    return 0;
}

int32_t zmills(double x, double* r) {
    if (x < 5.0) {
        double v = zexp(x * x / 2.0 + ZLOG_SQRT_2PI);
        if (x >= -10.0) v *= znormcdf(-x);
        *r = v;
        return 0;
    }
    // Laplace's continued fraction 1/(x + 1/(x + 2/(x + 3/(x + ...)))) in the form
    // (1/x) / (1 + h/(1 + 2h/(1 + 3h/(...)))), h = 1/x^2, by its convergents A/B.
    double h = 1.0 / (x * x);
    double a2 = 0.0, a1 = 1.0 / x;  // A(k-2), A(k-1)
    double b2 = 1.0, b1 = 1.0;      // B(k-2), B(k-1)
    double old = a1 / b1;
    for (int k = 1; k <= 101; ++k) {
        double a = a1 + k * h * a2;
        double b = b1 + k * h * b2;
        a2 = a1;
        a1 = a;
        b2 = b1;
        b1 = b;
        double v = a / b;
        if (k <= 100 && std::fabs(v - old) <= MILLS_EPS * v) {
            *r = v;
            return 0;
        }
        old = v;
    }
    *r = old;
    return 1;
}

double znormquant(double p) {
    if (p == 0.0) return -37.64030867301702;
    if (p == 1.0) return 7.941345326170997;
    if (p >= 1e-16) {
        double q = p > 0.5 ? 1.0 - p : p;
        double t = std::sqrt(-2.0 * std::log(q)) - 1.1774100225154747;
        double z;
        if (q > 0.01) {
            z = t * horner(QC_P, t) / horner(QC_Q, t);
        } else {
            double w = 1.0 / t;
            z = t * horner(QT_P, w) / horner(QT_Q, w);
        }
        return p > 0.5 ? z : -z;
    }
    // Deep lower tail: Newton steps on log Phi from the leading term of its asymptote.
    const double fallback = -std::sqrt(-2.0 * std::log(2.225073858507202e-306));
    double L = std::log(p);
    double x = -std::sqrt(-2.0 * L);
    double tol = std::fabs(L) * 1e-12;
    for (int step = 1; step <= 30; ++step) {
        double lc, ls, lp;
        if (zlognormcdf(x, &lc, &ls, &lp) != 0) return fallback;
        double next = x - (lc - L) * zexp(lc - lp);
        if (step < 30 && std::fabs(lc - L) < tol) return next;
        x = next;
    }
    return fallback;
}
