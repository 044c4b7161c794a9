// Beta and gamma distribution records: log tails and log density.
#include "numeric/distrec.h"

#include "numeric/elementary.h"
#include "numeric/exp.h"
#include "numeric/gamma_core.h"
#include "numeric/missing.h"
#include "numeric/normal.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

constexpr double SHAPE_MAX = 2147483647.0;
constexpr double BETA_FLOOR = 1.491668147e-154;
constexpr double GAM_TOL_MIN = 8.881784197001256e-16;
constexpr double GAM_FLOOR_NUM = 2.225073858507202e-305;
constexpr double MIN_SHAPE = 1e-9;
constexpr int BETA_STEPS = 400;
constexpr int SERIES_TERMS = 2000;
constexpr int CF_STEPS = 1000;
// From this shape on zgamtail skips the power series and, near the mean, uses the normal
// approximation.
constexpr double BIG_SHAPE = 1e9;

// log(1 - e^l) for a log probability l <= 0; log zero when e^l rounds to 1.
double log1mexp(double l) {
    double e = zexp(l);
    // A tail so close to 1 that its complement is lost in rounding is reported as log zero,
    // instead of taking the logarithm of 0.
    if (e >= 1.0) return ZLOGZERO;
    return zlog1p(-e);
}

// Stores the log tail found and its complement into the record's lower/upper fields.
template <class R>
void store_tails(R* rec, double logtail, bool tail_is_upper) {
    double other = log1mexp(logtail);
    if (tail_is_upper) {
        rec->logupper = logtail;
        rec->loglower = other;
    } else {
        rec->loglower = logtail;
        rec->logupper = other;
    }
}

// Restores x, a and b of a beta record to the values it was given.
struct BetaRestore {
    // zbetatail overwrites x, a and b with the working values of the side it evaluates. The
    // destructor puts the given ones back on every later return, so savex, savea and saveb must be
    // filled before this object is created.
    ZBETAREC* rec;
    ~BetaRestore() {
        rec->x = rec->savex;
        rec->a = rec->savea;
        rec->b = rec->saveb;
    }
};

}  // namespace

int32_t zbetadist(ZBETAREC* rec) {
    if (rec->request == 0) rec->request = 1;
    if (rec->request != 1) return 1;
    double x = rec->x, a = rec->a, b = rec->b;
    if (!(a > 0.0) || !(b > 0.0) || !(x >= 0.0 && x <= 1.0)) return 1;
    // The moments are computed once per record: a caller who changes a or b must clear momset, or
    // mean and sd stay those of the old shapes. Shapes 2 and 3 give 0.4 and 0.2.
    if (!rec->momset) {
        double s = a + b;
        rec->mean = a / s;
        rec->sd = std::sqrt(a * b / (s * s * (s + 1.0)));
        rec->momset = 1;
    }
    return zbetatail(rec);
}

int32_t zbetatail(ZBETAREC* rec) {
    rec->tol = std::max(rec->tol, ZCF_EPS);
    rec->floor = std::max(rec->floor, BETA_FLOOR);
    double x = rec->x, a = rec->a, b = rec->b;
    if (a > SHAPE_MAX || b > SHAPE_MAX) return 1;
    if (!(x >= 0.0 && x <= 1.0)) return 1;
    // An end point is accepted only where the density there is finite and not zero: at x = 0 with
    // a = 1 it is b, at x = 1 with b = 1 it is a.
    if ((x == 0.0 && a != 1.0) || (x == 1.0 && b != 1.0)) return 1;
    rec->savex = x;
    rec->savea = a;
    rec->saveb = b;
    BetaRestore restore{rec};
    rec->apb = a + b;
    if (x == 0.0) {
        rec->loglower = ZLOGZERO;
        rec->logupper = 0.0;
        rec->logdens = std::log(b);
        return 0;
    }
    if (x == 1.0) {
        rec->loglower = 0.0;
        rec->logupper = ZLOGZERO;
        rec->logdens = std::log(a);
        return 0;
    }
    // This density serves both sides, as f(x; a, b) = f(1 - x; b, a); the tail is later formed as
    // s times the fraction times this density.
    rec->logdens = (a - 1.0) * std::log(x) + (b - 1.0) * zlog1p(-x) - zlogbeta(a, b);
    rec->xc = 1.0 - x;
    bool turned = zbeta_turn(x, a, b);
    double term = 0.0;
    bool ok = false;
    for (int attempt = 0; attempt < 2 && !ok; ++attempt) {
        if (attempt == 1) {
            // A slow fraction with a very small working first shape: try the other side once.
            double first = turned ? b : a;
            // With a = 0.05 and b = 3, a failed fraction for the lower tail is followed by one for
            // 1 - x, 3 and 0.05. From 0.1 upwards the call fails without a second try.
            if (!(first < 0.1)) break;
            turned = !turned;
        }
        double s = turned ? rec->xc : x;
        double alpha0 = turned ? b : a;
        double beta = turned ? a : b;
        rec->raised = alpha0 < 1.0;
        rec->am1 = rec->raised ? alpha0 : alpha0 - 1.0;
        rec->x = s;
        rec->a = alpha0;
        rec->b = beta;
        ok = zbeta_cf(s, alpha0, beta, rec->tol, BETA_STEPS, &term);
    }
    rec->turned = turned;
    if (!ok || !(term > 0.0)) return 1;
    rec->lastfrac = term;
    double s = turned ? rec->xc : x;
    double logtail = std::log(s) + std::log(term) + rec->logdens;
    // A probability above 1 counts as a failure. The tails then keep their earlier contents
    // although logdens is already new, so the results are valid only when 0 is returned.
    if (logtail > 0.0) return 1;
    store_tails(rec, logtail, turned);
    return 0;
}

int32_t zgamdist(ZGAMREC* rec) {
    if (rec->request == 0 || rec->request > 15) return 1;
    rec->tol = std::max(rec->tol, GAM_TOL_MIN);
    rec->floor = std::max(rec->floor, GAM_FLOOR_NUM / rec->tol);
    double x = rec->x, a = rec->a;
    if (!(x >= 0.0) || !(a > MIN_SHAPE)) return 1;
    if (x == 0.0) {
        rec->loglower = -DBL_MAX;
        rec->logupper = 0.0;
        rec->logdens = a > 1.0 ? -DBL_MAX : a == 1.0 ? 0.0 : DBL_MAX;
        return 0;
    }
    int32_t status;
    if (x / a < 100.0 || a < 0.5) {
        status = zgamtail(rec);
        if (status != 0) status = zgamint(rec);
    } else {
        // Far upper tail: Q(a, x) = x^(a-1) e^-x / Gamma(a) (1 + (a-1)/x + (a-1)(a-2)/x^2 + ...).
        double term = 1.0, sum = 0.0;
        // For a = 2 and x = 300 the first term is 1/300 and the second is 0, so Q = 300 e^-300 (1
        // + 1/300). The leading 1 stays out of sum so that zlog1p keeps a small correction exact.
        int k = 1;
        for (; k <= 100; ++k) {
            term *= (a - k) / x;
            sum += term;
            if (std::fabs(term) <= 1e-17 * std::fabs(1.0 + sum)) break;
        }
        // The loop ran out without meeting its tolerance, so the partial sum is dropped and the
        // tail is integrated numerically.
        if (k > 100) {
            status = zgamint(rec);
        } else {
            double lg = zlgamma(a);
            double base = (a - 1.0) * std::log(x) - x - lg;
            rec->logdens = base;
            rec->logupper = zlog1p(sum) + base;
            rec->loglower = log1mexp(rec->logupper);
            rec->lastfrac = sum;
            status = 0;
        }
    }
    if (status != 0) return 1;
    if (rec->loglower > 0.0 || rec->logupper > 0.0) return 1;
    return 0;
}

int32_t zgamtail(ZGAMREC* rec) {
    double tol = std::max(rec->tol, ZCF_EPS);
    double x = rec->x, a = rec->a;
    if (!(x > 0.0) || !(a > 0.0)) return 1;
    // A shape below 1 is worked at a + 1 and brought back by recurrence: f(x; a) = f(x; a + 1) a /
    // x, and the tails at the two shapes differ by f(x; a + 1).
    bool raised = a < 1.0;
    double aw = raised ? a + 1.0 : a;
    rec->am1 = aw - 1.0;
    double l = zgam_logdens_raised(x, a, aw);
    double logdens = raised ? l + std::log(a) - std::log(x) : l;
    bool lower = aw >= x || x <= 1.0;

    if (aw >= BIG_SHAPE && std::fabs(x - aw) <= 0.02 * aw + 0.7 * std::sqrt(aw)) {
        rec->method = ZGAM_NORMAL;
        // This is the Wilson-Hilferty approximation: the cube root of x / aw is nearly normal with
        // mean 1 - 1/(9 aw) and variance 1/(9 aw).
        double z = (std::cbrt(x / aw) - 1.0 + 1.0 / (9.0 * aw)) * std::sqrt(9.0 * aw);
        double lc, ls, lp;
        if (zlognormcdf(z, &lc, &ls, &lp) != 0) return 1;
        rec->loglower = lc;
        rec->logupper = ls;
        rec->logdens = logdens;
        return 0;
    }

    double v = 0.0;
    double logtail;
    if (lower) {
        bool ok = false;
        if (aw < BIG_SHAPE) {
            rec->method = ZGAM_SERIES;
            ok = zgam_lower_series(x, aw, tol, SERIES_TERMS, &v);
        }
        if (!ok) {
            rec->method = ZGAM_LOWERCF;
            ok = zgam_lower_cf(x, aw, tol, CF_STEPS, &v);
        }
        if (!ok || !(v > 0.0)) return 1;
        // v is the tail at shape aw divided by the density there, so returning to shape a adds 1
        // to it here and subtracts 1 for the upper tail; hence a raised upper fraction must exceed
        // 1.
        logtail = raised ? zlog1p(v) + l : std::log(v) + l;
    } else {
        rec->method = ZGAM_UPPERCF;
        if (!zgam_upper_cf(x, aw, tol, CF_STEPS, &v)) return 1;
        if (!(v > 0.0) || (raised && !(v > 1.0))) return 1;
        logtail = raised ? std::log(v - 1.0) + l : std::log(v) + l;
    }
    rec->lastfrac = v;
    if (logtail > 0.0) return 1;
    rec->logdens = logdens;
    store_tails(rec, logtail, !lower);
    return 0;
}

int32_t zgamint(ZGAMREC* rec) {
    double x = rec->x, a = rec->a;
    if (!(x > 0.0) || !(a > 0.0)) return 1;
    bool raised = a < 1.0;
    double aw = raised ? a + 1.0 : a;
    rec->am1 = aw - 1.0;
    ZINTEGREC ir{};
    rec->integ = &ir;
    ir.eps = rec->tol;
    ir.kind = ZINTEG_HALF;
    ir.a = x;
    ir.convkind = 1;
    ir.maxhalv = 30;
    ir.logscaled = 1;
    double start = std::max(aw - 1.0, 0.0);
    // The start is the integrand's peak aw - 1 unless that lies below x; then it moves past x in
    // proportion: aw = 3 and x = 10 give 13.33.
    if (start < x) start = x * (1.0 / aw + 1.0);
    ir.start = start;
    ir.h0 = 1.0 / std::max(1.0, std::log(start));
    ir.integrand = zgamterm;
    ir.context = rec;
    double logint = 0.0;
    int32_t status = zinteg(&ir, &logint);
    // ir is local, so the pointer is cleared before any return could leave it dangling.
    rec->integ = nullptr;
    if (status != 0) return 1;
    rec->method = ZGAM_INTEGRAL;
    rec->logscale = ir.exponent;
    double l = zgam_logdens_raised(x, a, aw);
    double logupper = std::min(logint - zlgamma(aw), 0.0);
    if (raised) {
        // Q(a, x) = Q(a + 1, x) - f(x; a + 1).
        if (!(logupper > l)) return 1;
        // Subtracts on the log scale: log(e^u - e^l) = u + log(1 - e^(l - u)). For 0.5 less 0.2
        // this is log 0.5 + log 0.6 = log 0.3.
        logupper = logupper + zlog1p(-zexp(l - logupper));
        rec->logdens = l + std::log(a) - std::log(x);
    } else {
        rec->logdens = l;
    }
    rec->logupper = logupper;
    rec->loglower = log1mexp(logupper);
    return 0;
}

int32_t zgamterm(double t, void* context, double* value) {
    ZGAMREC* rec = static_cast<ZGAMREC*>(context);
    ZINTEGREC* ir = rec->integ;
    double e = rec->am1 * std::log(t) - t;
    // Once set, the exponent only rises: e = -700.5 sets -700 and returns e^-0.5, and a later
    // -650.2 moves it to -650. Values returned before and after such a move are on different
    // scales, so whoever sums them must follow the exponent.
    if (ir->exponent == ZINTEG_NOEXP || e > ir->exponent) {
        double ip = std::trunc(e);
        if (!(std::fabs(ip) <= 2147483647.0)) return 1;
        ir->exponent = static_cast<int32_t>(ip);
    }
    *value = zexp(e - ir->exponent);
    return 0;
}
