// Incomplete gamma and beta ratios, log densities, chi-square and F tails, chi-square and beta
// quantiles.
#include "numeric/gamma_beta.h"

#include "numeric/elementary.h"
#include "numeric/exp.h"
#include "numeric/gamma_core.h"
#include "numeric/missing.h"
#include "numeric/normal.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

constexpr double DBL_TINY = 2.225073858507202e-308;
constexpr double BIG_SHAPE = 1e9;             // shapes from here use the normal approximation near the mean
constexpr int SERIES_TERMS = 2000;
constexpr int LOWER_CF_STEPS = 1000;
constexpr int UPPER_CF_STEPS = 1001;
// Four times DBL_EPSILON: the beta fraction stops once two successive convergents differ
// relatively by less than this.
constexpr double BETA_EPS = 8.881784197001256e-16;
constexpr int BETA_STEPS = 399;
constexpr double SHAPE_MAX = 2147483647.0;
constexpr double INV_SQRT_2PI = 0.3989422804014327;

int32_t gamma_fail(double* p, double* q, double* dens) {
    *p = *q = -2.0;
    *dens = 0.0;
    return 1;
}

// e^L with the ends of the double range: 0 below -log(DBL_MAX), DBL_MAX above it.
double exp_clamped(double l) {
    // zexp itself returns 0 below -708.3964185, so results reach 0 slightly before this cutoff.
    if (l < -ZEXP_MAX) return 0.0;
    if (l > ZEXP_MAX) return DBL_MAX;
    return zexp(l);
}

// The starting normal deviate of the quantile searches (Abramowitz and Stegun 26.2.22) for the
// smaller tail probability q.
double start_deviate(double q) {
    double y = std::sqrt(-2.0 * std::log(q));
    return y - (2.30753 + 0.27061 * y) / (1.0 + (0.99229 + 0.04481 * y) * y);
}

}  // namespace

int32_t zgammaratio(double x, double a, double* p, double* q, double* dens) {
    if (a < 0.0 || x < 0.0) return gamma_fail(p, q, dens);
    // Shape 0 is a point mass at 0. Testing it before x makes P = 1 at x = 0 too.
    if (a == 0.0) {
        *p = 1.0;
        *q = 0.0;
        *dens = 0.0;
        return 0;
    }
    if (x == 0.0) {
        *p = 0.0;
        *q = 1.0;
        *dens = a == 1.0 ? 1.0 : 0.0;
        return 0;
    }
    // A shape below 1 is worked at a + 1, and the recurrence further down brings the tail and
    // density back to a.
    bool raised = a < 1.0;
    double aw = raised ? a + 1.0 : a;
    double l = zgam_logdens_raised(x, a, aw);
    // Compares x with the working shape aw, not a: a = 0.5 and x = 1.2 give aw = 1.5 and the lower
    // tail.
    bool lower = aw >= x || x <= 1.0;

    // At aw = 1e9 the window is about 2e7 either side of the mean. Shapes this large are never
    // raised, so l already belongs to a and needs no correction.
    if (aw >= BIG_SHAPE && std::fabs(x - aw) <= 0.02 * aw + 0.7 * std::sqrt(aw)) {
        // Normal approximation with the first correction term (Wilson and Hilferty's deviate).
        double r = x / aw;
        double pp, qq;
        if (r > 1000.0) {
            pp = 1.0, qq = 0.0;
        } else if (r < 0.001) {
            pp = 0.0, qq = 1.0;
        } else {
            double w = 9.0 * aw;
            double sw = std::sqrt(w);
            double z = (std::cbrt(r) - 1.0 + 1.0 / w) * sw;
            double phiz = INV_SQRT_2PI * zexp(-z * z / 2.0);
            double c = phiz * ((z * z / 3.0 - 1.0) * z / 4.0 - (7.0 - z * z * (4.0 + z * z)) / (15.0 * sw)) / w;
            // The tail on the far side of z is computed directly and the other by subtraction, so
            // the small one keeps its digits.
            if (z > 0) {
                qq = znormcdf(-z) - c;
                pp = 1.0 - qq;
            } else {
                pp = znormcdf(z) + c;
                qq = 1.0 - pp;
            }
        }
        *dens = exp_clamped(l);
        *p = std::clamp(pp, 0.0, 1.0);
        *q = std::clamp(qq, 0.0, 1.0);
        return 0;
    }

    double v;
    if (lower) {
        bool ok;
        // By the 9 sqrt(a) estimate, 2000 terms last near the mean to a shape of about 49000; at
        // 1e9 some 285000 would be needed, so the series is not tried.
        if (aw >= BIG_SHAPE) {
            ok = zgam_lower_cf(x, aw, ZCF_EPS, LOWER_CF_STEPS, &v);
        } else {
            // The series needs about 9 sqrt(a) terms near the mean; past its limit the continued
            // fraction of the same sum takes over.
            ok = zgam_lower_series(x, aw, ZCF_EPS, SERIES_TERMS, &v) ||
                 zgam_lower_cf(x, aw, ZCF_EPS, LOWER_CF_STEPS, &v);
        }
        if (!ok) return gamma_fail(p, q, dens);
    } else {
        if (!zgam_upper_cf(x, aw, ZCF_EPS, UPPER_CF_STEPS, &v)) return gamma_fail(p, q, dens);
    }
    // v is the tail divided by the density at aw. Adding the logs before the exponential keeps a
    // tail whose density alone would underflow.
    double tail = zexp(std::log(v) + l);
    double density = exp_clamped(l);
    // P(a, x) = P(a + 1, x) + f(x; a + 1), and Q loses the same amount. For a = 0.5, x = 1: 0.4276
    // + 0.4151 = 0.8427. The tail must be corrected before density is rescaled to shape a.
    if (raised) {
        tail = lower ? tail + density : tail - density;
        density = density * a / x;
    }
    tail = std::clamp(tail, 0.0, 1.0);
    *dens = density;
    if (lower) {
        *p = tail;
        *q = 1.0 - tail;
    } else {
        *q = tail;
        *p = 1.0 - tail;
    }
    return 0;
}

namespace {

// I_x(a, b) and the density, with 1 - x given as xc (exact where the caller has it).
int32_t beta_ratio(double x, double xc, double a, double b, double* ix, double* dens) {
    // Tested before the domain, so an oversized shape returns 1 even when x is out of range.
    if (a > SHAPE_MAX || b > SHAPE_MAX) {
        *ix = ZMISSING;
        *dens = ZMISSING;
        return 1;
    }
    if (x < 0.0 || x > 1.0 || a <= 0.0 || b <= 0.0) {
        *ix = -1.0;
        *dens = 0.0;
        return -1;
    }
    if (x == 0.0 || x == 1.0) {
        *ix = x;
        *dens = 0.0;
        return 0;
    }
    // log x and log(1 - x), each from the argument that holds its digits.
    double logx = x < 0.5 ? std::log(x) : zlog1p(-xc);
    double log1mx = x < 0.5 ? zlog1p(-x) : std::log(xc);
    double t = (a - 1.0) * logx + (b - 1.0) * log1mx - zlogbeta(a, b);
    // The density underflows here, so the ratio is set to 0 or 1 by the side of the mean a / (a +
    // b) on which x lies.
    if (t < ZEXP_UNDERFLOW_X) {
        *dens = 0.0;
        *ix = x > a / (a + b) ? 1.0 : 0.0;
        return 0;
    }
    double density = zexp(t);
    // Uses I_x(a, b) = 1 - I_(1-x)(b, a); the density is the same for both forms. For x = 0.9, a =
    // 2, b = 3 the fraction gives I_0.1(3, 2) = 0.0037, hence 0.9963.
    bool turned = zbeta_turn(x, a, b);
    double s = turned ? xc : x;
    double term;
    double value;
    if (zbeta_cf(s, turned ? b : a, turned ? a : b, BETA_EPS, BETA_STEPS, &term)) {
        value = s * density * term;
        if (turned) value = 1.0 - value;
    } else if ((a > 5000.0 && b > 100.0) || (b > 5000.0 && a > 100.0)) {
        // Paulson's normal approximation for large shapes.
        double w = std::cbrt(b * x / (a * xc));
        double num = (1.0 - 1.0 / (9.0 * b)) * w - 1.0 + 1.0 / (9.0 * a);
        value = znormcdf(num / std::sqrt(1.0 / (9.0 * a) + w * w / (9.0 * b)));
    } else {
        *ix = -1.0;
        *dens = 0.0;
        return -1;
    }
    *ix = std::clamp(value, 0.0, 1.0);
    *dens = density;
    return 0;
}

}  // namespace

int32_t zbetaratio(double x, double a, double b, double* ix, double* dens) {
    // Below 0.5 the logs use x itself, so a rounded 1 - x does not affect the density.
    return beta_ratio(x, 1.0 - x, a, b, ix, dens);
}

int32_t zlgampdf(double x, double a, double* logdens) {
    // On failure *logdens is left unwritten.
    if (x < 0.0 || a <= 0.0) return 1;
    if (x == 0.0) {
        *logdens = a == 1.0 ? 0.0 : ZMISSING;
        return 0;
    }
    *logdens = zgam_logdens(x, a);
    return 0;
}

int32_t zlbetapdf(double x, double a, double b, double* logdens) {
    if (x < 0.0 || x > 1.0 || a <= 0.0 || b <= 0.0) return 1;
    // With a = 1 the density at 0 is b; for other shapes its log is infinite there.
    if (x == 0.0) {
        *logdens = a == 1.0 ? std::log(b) : ZMISSING;
        return 0;
    }
    if (x == 1.0) {
        *logdens = b == 1.0 ? std::log(a) : ZMISSING;
        return 0;
    }
    *logdens = (a - 1.0) * std::log(x) + (b - 1.0) * zlog1p(-x) - zlogbeta(a, b);
    return 0;
}

double zchisqsdf(double x, int32_t df) {
    double p, q, d;
    // Chi-square at x is a gamma variable of shape df / 2 at x / 2; dividing by 2.0 keeps the half
    // of an odd df.
    if (zgammaratio(x / 2.0, df / 2.0, &p, &q, &d) != 0) return ZMISSING;
    return q;
}

double zfsdf(double x, double m, double n) {
    if (x < 0.0 || m <= 0.0 || n <= 0.0) return ZMISSING;
    if (x == 0.0) return 1.0;
    // The tail is I_y(n/2, m/2). For x = 4, m = 2, n = 6: y = 6/14 and I_y(3, 1) = y^3 = 0.0787.
    double y = n / (m * x + n);
    // Returns before an infinite m * x could turn the complement below into NaN.
    if (y == 0.0) return 0.0;
    double ix, d;
    // 1 - y is formed directly, so that the turned fraction keeps its digits when y is near 1.
    if (beta_ratio(y, m * x / (m * x + n), zuscal2(n, -1), zuscal2(m, -1), &ix, &d) != 0) return ZMISSING;
    return ix;
}

int32_t zchisqquant(double p, double df, double* x) {
    if (p < 0.0 || p >= 0.9999999999999 || df <= 0.0 || df >= 1e14) return 1;
    if (p == 0.0) {
        *x = 0.0;
        return 0;
    }
    double a = df / 2.0;
    double q = std::min(p, 1.0 - p);
    double tol = 1e-7 * q;
    double z = start_deviate(q);
    if (p < 0.5) z = -z;
    // Wilson and Hilferty's cube gives the start on the gamma scale, half of chi-square. For df =
    // 10, p = 0.95 it is g = 9.14, or x = 18.29.
    double w = 1.0 - 1.0 / (9.0 * a) + z / std::sqrt(9.0 * a);
    double g = w > 0.0 ? a * w * w * w : 0.0;
    // Inverts the leading term P = g^a / Gamma(a + 1), which holds for small g.
    if (!(g > 0.0)) g = zexp((zlgamma(a) + std::log(a * p)) / a);
    if (g <= DBL_TINY) g = a;

    int steps = 0;  // steps since the last halving or doubling
    for (int evals = 0; evals < 11; ++evals) {
        if (g <= DBL_TINY) return 1;
        double pg, qg, dens;
        if (zgammaratio(g, a, &pg, &qg, &dens) != 0) return 1;
        // The updates below divide by dens, pg and 1 - pg, so zeros must be diverted first.
        // Halvings and doublings also use up the 11 evaluations.
        if (qg == 0.0 || dens == 0.0) {
            g /= 2.0;
            steps = 0;
            continue;
        }
        if (pg == 0.0) {
            g *= 2.0;
            steps = 0;
            continue;
        }
        if (pg == 1.0) return 1;
        double diff = p - pg;
        double next;
        // Newton's step on log P against log g in the lower tail, on log Q in the upper tail, and
        // a second-order step on P between them.
        if (p < 0.2) next = g * std::pow(p / pg, pg / (g * dens));
        else if (p > 0.8) next = g - zlog1p(-diff / (1.0 - pg)) * (1.0 - pg) / dens;
        else next = g + diff / (dens + (std::max(a - 1.0, 0.0) / g - 1.0) * 0.5 * diff);
        g = next;
        // diff belongs to the point before the update, so the value returned is one step further
        // on.
        if (std::fabs(diff) <= tol) {
            *x = 2.0 * g;
            return 0;
        }
        if (++steps >= 30) return 1;
    }
    return 1;
}

int32_t zbetaquant(double p, double a, double b, double* x) {
    if (p == 0.0) {
        *x = 0.0;
        return 0;
    }
    if (p == 1.0) {
        *x = 1.0;
        return 0;
    }
    *x = -1.0;
    bool turned = p > 0.5;
    double q = turned ? 1.0 - p : p;
    // Solves for 1 - x with the shapes exchanged, which keeps q at most 0.5 as start_deviate
    // needs; the result is turned back on return.
    if (turned) std::swap(a, b);
    double z = start_deviate(q);
    double g;
    if (a > 1.0 && b > 1.0) {
        // Start value of Algorithm AS 109 (Cran, Martin and Thomas).
        double r1 = 1.0 / (2.0 * a - 1.0), r2 = 1.0 / (2.0 * b - 1.0);
        double h = 2.0 / (r1 + r2);
        double lambda = (z * z - 3.0) / 6.0;
        double w = z * std::sqrt(h + lambda) / h - (r2 - r1) * (lambda + 0.8333 - 0.6666 / h);
        g = a / (a + b * zexp(2.0 * w));
    } else {
        g = a / (a + b) - z * std::sqrt(a * b / ((a + b) * (a + b + 1.0)));
        // Leading power of the ratio near 0, exact for b = 1: a = 0.5, q = 0.04 gives 0.0016.
        if (g < 1e-9) g = std::pow(q, 1.0 / a);
    }
    for (int step = 0; step < 30; ++step) {
        double ix, dens;
        if (zbetaratio(g, a, b, &ix, &dens) != 0) return 1;
        double diff = ix - q;
        double prop;
        // Too small to divide by: the out-of-range proposal 0 or 1 only tells the step below which
        // way to move.
        if (dens < 5.562684646268004e-305) {
            prop = ix > q ? 0.0 : 1.0;
        } else {
            double d = dens;
            // Second-order correction from the slope of the log density, applied only when both
            // shapes exceed 1.
            if (a > 1.0 && b > 1.0) d = dens - 0.5 * diff * ((a - 1.0) / g - (b - 1.0) / (1.0 - g));
            prop = g - diff / d;
        }
        // A proposal outside (0, 1) becomes a move halfway to that end, 0.4 going to 0.7 or 0.2,
        // so g stays inside the interval.
        if (prop >= 1.0) g = (g + 1.0) / 2.0;
        else if (prop <= 0.0) g = g / 2.0;
        else g = prop;
        if (std::fabs(diff) < 1e-7 * q) {
            *x = turned ? 1.0 - g : g;
            return 0;
        }
    }
    return 1;
}
