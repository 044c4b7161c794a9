// Series and continued fractions of the incomplete gamma and beta ratios.
#include "numeric/gamma_core.h"

#include "numeric/cfrac.h"
#include "numeric/elementary.h"
#include "numeric/exp.h"

#include <cfloat>
#include <cmath>

namespace {
constexpr double CF_LO = 1.491668147e-154;    // convergents are rescaled outside [CF_LO, CF_HI]
constexpr double CF_HI = 1.3407807929943e154;
constexpr int BETA_EXP_LIMIT = 354;           // beta fraction: rescale beyond this binary exponent

// One step of the convergent recurrences A(k) = A(k-1) + d A(k-2), B(k) = B(k-1) + d B(k-2), the
// running values kept in range; returns the new convergent A(k)/B(k).
double cf_advance(double d, double* a2, double* a1, double* b2, double* b1) {
    zcfrescale(a2, a1, b2, b1, CF_LO, CF_HI);
    double an = *a1 + d * *a2;
    double bn = *b1 + d * *b2;
    *a2 = *a1;
    *a1 = an;
    *b2 = *b1;
    *b1 = bn;
    return an / bn;
}

// a log(a/x) + x - a (Loader's deviance term). Near x = a its terms nearly cancel; there, with
// v = (a - x)/(a + x), it is summed as (a - x) v + 2a (v^3/3 + v^5/5 + ...).
double deviance_term(double a, double x) {
    if (std::fabs(a - x) >= 0.2 * (a + x)) return a * std::log(a / x) + x - a;
    double v = (a - x) / (a + x);
    double v2 = v * v;
    double s = (a - x) * v;
    double ej = 2.0 * a * v;
    for (int j = 1; j < 200; ++j) {
        ej *= v2;
        double s1 = s + ej / (2 * j + 1);
        if (s1 == s) break;
        s = s1;
    }
    return s;
}

}  // namespace

double zgam_logdens(double x, double a) {
    if (a < 10.0) return (a - 1.0) * std::log(x) - x - zlgamma(a);
    // Stirling's form (a - 1) log(x/a) - x + a - 1/2 log a - log sqrt(2 pi) - stirling(a), with the
    // first three terms, which cancel to a small part of their size, summed as -deviance - log(x/a).
    return -deviance_term(a, x) - std::log(x / a) - 0.5 * std::log(a) - ZLOG_SQRT_2PI - zstirling(a);
}

double zgam_logdens_raised(double x, double a, double aw) {
    if (aw == a) return zgam_logdens(x, a);
    return a * std::log(x) - x - zlgamma(aw);
}

bool zgam_lower_series(double x, double a, double tol, int maxterms, double* value) {
    double t = 1.0 / a;
    double s = t;
    for (int k = 1; k <= maxterms; ++k) {
        t *= x / (a + k);
        s += t;
        if (t / s <= tol) {
            *value = x * s;
            return true;
        }
    }
    return false;
}

bool zgam_lower_cf(double x, double a, double tol, int maxsteps, double* value) {
    double a2 = x / a, a1 = x / a;                // A(k-2), A(k-1)
    double b2 = 1.0, b1 = 1.0 - x / (a + 1.0);    // B(k-2), B(k-1)
    double old = a1 / b1;
    int m = 0;
    for (int k = 2; k <= maxsteps; ++k) {
        double d;
        if (k % 2 == 0) {
            ++m;
            d = x * m / ((a + k - 1.0) * (a + k));
        } else {
            d = -x * (a + m) / ((a + k - 1.0) * (a + k));
        }
        double v = cf_advance(d, &a2, &a1, &b2, &b1);
        if (std::fabs(v - old) < tol * std::fabs(v)) {
            *value = v;
            return true;
        }
        old = v;
    }
    return false;
}

bool zgam_upper_cf(double x, double a, double tol, int maxsteps, double* value) {
    double a2 = 0.0, a1 = 1.0;  // A(k-2), A(k-1)
    double b2 = 1.0, b1 = 1.0;  // B(k-2), B(k-1)
    double old = 1.0;
    for (int k = 1; k <= maxsteps; ++k) {
        int j = (k + 1) / 2;
        double d = (k % 2 == 1) ? (j - a) / x : j / x;
        double v = cf_advance(d, &a2, &a1, &b2, &b1);
        if (std::fabs(v - old) < tol * std::fabs(v)) {
            *value = v;
            return true;
        }
        old = v;
    }
    return false;
}

bool zbeta_turn(double x, double a, double b) {
    return x * (a + b) > a + 2.0 * std::sqrt(a * b / (a + b + 1.0)) || 6.0 * x + x * (a + b) > 3.0 + a;
}

bool zbeta_cf(double s, double alpha0, double beta, double tol, int maxsteps, double* term) {
    double alpha = alpha0 < 1.0 ? alpha0 + 1.0 : alpha0;
    double r = (1.0 - s) / s;
    double np = 0.0, n = 1.0, dp = 1.0, d = 1.0;  // N', N, D', D
    double f = 1.0, fprev = 0.0;
    double p = -(beta - 1.0) * alpha;
    double q = (alpha + 1.0) * alpha * r;
    double u = 2.0 * alpha * r;
    double w = alpha - beta;
    double g = alpha + beta, h = alpha + beta;
    int steps = 0;
    while (std::fabs(f - fprev) >= tol * f && steps < maxsteps) {
        ++steps;
        fprev = f;
        double e1 = p / q;
        dp *= e1;
        w += 2.0;
        p += w;
        u += 2.0 * r;
        q += u;
        double e2 = g / q;
        dp += d;
        d *= e2;
        np = n + e1 * np;
        h += 2.0;
        g += h;
        u += 2.0 * r;
        q += u;
        d += dp;
        n = np + e2 * n;
        int32_t ex = 0;
        if (d != 0.0) {
            (void)zusplit2(d, &ex);
            if (ex > BETA_EXP_LIMIT || ex < -BETA_EXP_LIMIT) {
                d = zusplit2(d, &ex);
                n = std::ldexp(n, -ex);
                dp = std::ldexp(dp, -ex);
                np = std::ldexp(np, -ex);
            }
        }
        f = d == 0.0 ? DBL_MAX : n / d;
    }
    if (std::fabs(f - fprev) >= tol * f) return false;
    if (alpha0 >= 1.0) *term = f / alpha0;
    else *term = ((1.0 - s) + (alpha0 + beta) * s * f / (alpha0 + 1.0)) / alpha0;
    return true;
}
