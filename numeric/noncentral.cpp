// Noncentral F and chi-square distributions: Poisson mixtures of central tails, integral
// representations and fall-backs.
#include "numeric/noncentral.h"

#include "numeric/bessel.h"
#include "numeric/distrec.h"
#include "numeric/elementary.h"
#include "numeric/exp.h"
#include "numeric/gamma_core.h"
#include "numeric/missing.h"
#include "numeric/normal.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace {

constexpr double LOGF_TOL = 1.053671212772351e-8;
constexpr double TOL_MIN = 8.881784197001256e-16;
constexpr double DF_MIN = 0.0009765625;
constexpr double DF_MAX = 2147483647.0;
constexpr double SERIES_LAMBDA = 500.0;     // above this noncentrality the integral is used
constexpr int MIX_TERMS = 1000;
constexpr double LOG2 = 0.6931471805599453;
constexpr double NEG_INF = -std::numeric_limits<double>::infinity();

// log(e^p + e^q).
double logadd(double p, double q) {
    if (p < q) std::swap(p, q);
    if (q == NEG_INF) return p;
    return p + zlog1p(zexp(q - p));
}

// log(e^p - e^q), -infinity when the difference is not positive.
double logsub(double p, double q) {
    if (!(q < p)) return NEG_INF;
    if (q == NEG_INF) return p;
    double r = q - p;
    double e = zexp(r);
    return p + (r > -0.6931471805599453 ? std::log(-zexpm1(r)) : zlog1p(-e));
}

double log1mexp(double l) {
    double e = zexp(l);
    if (e >= 1.0) return ZLOGZERO;
    return zlog1p(-e);
}

// Stores the log tail computed directly (the lower one when lower is set) and its complement.
template <class R>
void set_tails(R* rec, double logtail, bool lower) {
    double other = log1mexp(logtail);
    rec->loglower = lower ? logtail : other;
    rec->logupper = lower ? other : logtail;
}

// A Poisson(lam2) mixture of one family of tails X_k indexed by shape a_k = a0 + (k - k0):
// X_(k+1) = X_k -/+ T_k for the lower/upper tail, with log T_(k+1) = log T_k + up(a_k) and up
// returning log(T(a+1)/T(a)). Sums downward and upward from k0 on the log scale until the newest term
// is below tol times the sum. Returns false when more than MIX_TERMS terms are needed.
template <class Up>
bool poisson_mixture(double lam2, double k0, double a0, double logw0, double logx0, double logt0, bool lower,
                     Up up, double tol, double* logsum) {
    const double logtol = std::log(tol);
    const double loglam2 = std::log(lam2);
    double sum = logw0 + logx0;
    int terms = 1;
    // Upward.
    {
        double logw = logw0, logx = logx0, logt = logt0, a = a0;
        for (double k = k0 + 1.0;; k += 1.0) {
            logx = lower ? logsub(logx, logt) : logadd(logx, logt);
            logt += up(a);
            a += 1.0;
            logw += loglam2 - std::log(k);
            if (logx == NEG_INF) break;
            double term = logw + logx;
            sum = logadd(sum, term);
            if (++terms > MIX_TERMS) return false;
            if (term < logtol + sum) break;
        }
    }
    // Downward.
    {
        double logw = logw0, logx = logx0, logt = logt0, a = a0;
        for (double k = k0 - 1.0; k >= 0.0; k -= 1.0) {
            a -= 1.0;
            logt -= up(a);
            logx = lower ? logadd(logx, logt) : logsub(logx, logt);
            logw += std::log(k + 1.0) - loglam2;
            if (logx == NEG_INF) break;
            double term = logw + logx;
            sum = logadd(sum, term);
            if (++terms > MIX_TERMS) return false;
            if (term < logtol + sum) break;
        }
    }
    *logsum = sum;
    return true;
}

// Log Poisson(lam2) probability of k.
double log_poisson(double k, double lam2) {
    if (k == 0.0) return -lam2;
    return -lam2 + k * std::log(lam2) - zlgamma(k + 1.0);
}

// log(e^-z I_nu(z)) for nu >= -1, z >= 0; orders below 0 through I_nu = I_(nu+2) + 2(nu+1)/z I_(nu+1).
bool log_scaled_bessel(double nu, double z, double* out) {
    ZBESSREC br{};
    br.x = z;
    if (nu >= 0.0) {
        br.nu = nu;
        if (zlogbesseli(&br) != 0) return false;
        *out = br.result - z;
        return true;
    }
    if (z == 0.0) return false;
    br.nu = nu + 2.0;
    if (zlogbesseli(&br) != 0) return false;
    double l2 = br.result;
    br = ZBESSREC{};
    br.x = z;
    br.nu = nu + 1.0;
    if (zlogbesseli(&br) != 0) return false;
    double l1 = br.result;
    double c = 2.0 * (nu + 1.0) / z;
    *out = (c > 0.0 ? logadd(l2, std::log(c) + l1) : l2) - z;
    return true;
}

// Log density of noncentral chi-square with k degrees of freedom and noncentrality lambda > 0 at y > 0:
// (nu/2) log(y/lambda) - (sqrt y - sqrt lambda)^2 / 2 - log 2 + log(e^-z I_nu(z)), nu = k/2 - 1,
// z = sqrt(lambda y).
bool nchi_logdens(double y, double k, double lambda, double* out) {
    double nu = k / 2.0 - 1.0;
    double z = std::sqrt(lambda * y);
    double lb;
    if (!log_scaled_bessel(nu, z, &lb)) return false;
    double d = std::sqrt(y) - std::sqrt(lambda);
    *out = nu / 2.0 * (std::log(y) - std::log(lambda)) - 0.5 * d * d - LOG2 + lb;
    return true;
}

// Records the exponent of a log-scaled integrand value e and returns its mantissa; false when the
// exponent leaves the 32-bit range.
bool scaled_value(ZINTEGREC* ir, double e, double* value) {
    if (ir->exponent == ZINTEG_NOEXP || e > ir->exponent) {
        double ip = std::trunc(e);
        if (!(std::fabs(ip) <= 2147483647.0)) return false;
        ir->exponent = static_cast<int32_t>(ip);
    }
    *value = zexp(e - ir->exponent);
    return true;
}

// The F statistic in beta units: u = x d1 / (x d1 + d2) and 1 - u, as logs.
struct FUnits {
    double u, uc, logu, loguc;
};
FUnits f_units(double x, double d1, double d2) {
    double s = x * d1 + d2;
    return {x * d1 / s, d2 / s, std::log(x * d1) - std::log(s), std::log(d2) - std::log(s)};
}

// log of the Jacobian du/dx = r / (x + r)^2 with r = d2/d1.
double f_jacobian(double x, double d1, double d2) {
    double r = d2 / d1;
    return std::log(r) - 2.0 * std::log(x + r);
}

// Central beta tails at shapes (a, b) evaluated at the smaller of u and 1 - u; sets the record's lower
// and upper tails for u.
bool beta_tails(const FUnits& fu, double a, double b, double tol, double* loglower, double* logupper,
                double* logdens) {
    ZBETAREC br{};
    br.request = 1;
    br.tol = tol;
    bool swap = fu.u > 0.5;
    br.x = swap ? fu.uc : fu.u;
    br.a = swap ? b : a;
    br.b = swap ? a : b;
    if (zbetadist(&br) != 0) return false;
    *loglower = swap ? br.logupper : br.loglower;
    *logupper = swap ? br.loglower : br.logupper;
    *logdens = br.logdens;
    return true;
}

// The Poisson mixture of incomplete beta ratios of the noncentral F (lambda <= 500).
bool ncf_series(ZNCFREC* rec, const FUnits& fu, double* logtail) {
    double lam2 = rec->lambda / 2.0;
    double k0 = std::floor(1.16 * lam2);
    if (k0 > 2147483647.0) return false;
    double b = rec->d2 / 2.0;
    double a0 = rec->d1 / 2.0 + k0;
    double logw0 = log_poisson(k0, lam2);
    if (logw0 < ZEXP_UNDERFLOW_X || logw0 > ZEXP_MAX) return false;
    double ll, lu, ld;
    if (!beta_tails(fu, a0, b, std::max(rec->tol, ZCF_EPS), &ll, &lu, &ld)) return false;
    bool lower = rec->lowerind != 0;
    // T(a) = u^a (1-u)^b / (a B(a, b)) = u (1 - u) f(u; a, b) / a, and T(a+1)/T(a) = u (a + b)/(a + 1).
    double logt0 = fu.logu + fu.loguc + ld - std::log(a0);
    double logu = fu.logu;
    auto up = [logu, b](double a) { return logu + std::log((a + b) / (a + 1.0)); };
    return poisson_mixture(lam2, k0, a0, logw0, lower ? ll : lu, logt0, lower, up, rec->tol, logtail);
}

// The integral representation of the noncentral F: over s = X2/2, the chi-square(d1, lambda) density
// at s/ratio times the gamma(d2/2) tail at s.
bool ncf_integral(ZNCFREC* rec, double* logtail) {
    ZINTEGREC& ir = rec->integ;
    ir = ZINTEGREC{};
    ir.eps = 1.110223024625157e-15;
    ir.kind = ZINTEG_HALF;
    ir.a = 0.0;
    ir.start = rec->d2h;
    ir.h0 = 0.5 / std::sqrt(rec->d2h);
    ir.maxhalv = 10;
    ir.convkind = 1;
    ir.logscaled = 1;
    ir.integrand = zncfterm;
    ir.context = rec;
    return zinteg(&ir, logtail) == 0 && *logtail <= 0.0;
}

}  // namespace

int32_t zlogfprob(double x, double d1, double d2, double lambda, double* loglower, double* logupper) {
    if (!(x >= 0.0) || !(d1 > 0.0) || !(d2 > 0.0) || !(lambda >= 0.0)) return ZLOGF_BADARGS;
    if (x == 0.0) {
        *loglower = ZLOGZERO;
        *logupper = 0.0;
        return 0;
    }
    ZNCFREC rec{};
    rec.request = 1;
    rec.x = x;
    rec.d1 = d1;
    rec.d2 = d2;
    rec.lambda = lambda;
    rec.tol = std::max(LOGF_TOL, TOL_MIN);
    if (zncfdist(&rec) == 0) {
        *loglower = rec.loglower;
        *logupper = rec.logupper;
        return 0;
    }
    if (d2 > 1e7 && d1 < 1e7) {
        // d2 -> infinity: d1 F tends to chi-square with d1 degrees of freedom.
        ZNCHIREC c{};
        c.request = 1;
        c.x = x * d1;
        c.k = d1;
        c.lambda = lambda;
        c.tol = LOGF_TOL;
        if (znchidist(&c) == 0) {
            *loglower = c.loglower;
            *logupper = c.logupper;
            return 0;
        }
    } else if (d1 > 1e7 && d2 < 1e7) {
        // d1 -> infinity: the numerator chi-square(d1, lambda) / d1 tends to its mean
        // 1 + lambda / d1, so F tends to (1 + lambda / d1) d2 / chi-square with d2 degrees of
        // freedom (the noncentrality keeps its weight when it grows with d1).
        ZNCHIREC c{};
        c.request = 1;
        c.x = d2 * (1.0 + lambda / d1) / x;
        c.k = d2;
        c.lambda = 0.0;
        c.tol = LOGF_TOL;
        if (znchidist(&c) == 0) {
            *loglower = c.logupper;
            *logupper = c.loglower;
            return 0;
        }
    }
    // Normal approximation with the mean and standard deviation of F; it does not exist for d2 <= 4.
    if (!(d2 > 4.0)) {
        *loglower = ZMISSING;
        *logupper = ZMISSING;
        return 1;
    }
    double m = d2 / (d2 - 2.0);
    double sd = m * std::sqrt(2.0 * (d1 + d2 - 2.0) / (d1 * (d2 - 4.0)));
    double lp;
    if (zlognormcdf((x - m) / sd, loglower, logupper, &lp) != 0) {
        *loglower = ZMISSING;
        *logupper = ZMISSING;
        return 1;
    }
    return 0;
}

int32_t zncfdist(ZNCFREC* rec) {
    if (rec->request == 0) rec->request = 1;
    if (rec->request != 1) return 1;
    double x = rec->x, d1 = rec->d1, d2 = rec->d2, lambda = rec->lambda;
    if (!(d1 > DF_MIN && d1 <= DF_MAX) || !(d2 > DF_MIN && d2 <= DF_MAX) || !(lambda >= 0.0) || !(x >= 0.0))
        return 1;
    rec->tol = std::max(rec->tol, TOL_MIN);
    if (!rec->momset) {
        rec->mean = d2 > 2.000000010536712 ? (d2 / d1) * (d1 + lambda) / (d2 - 2.0) : ZMISSING;
        if (d2 > 4.000000010536712) {
            double dl = d1 + lambda;
            rec->sd = rec->mean * std::sqrt(2.0) *
                      std::sqrt(((2.0 * lambda + d1) * (d2 - 2.0) / (dl * dl) + 1.0) / (d2 - 4.0));
        } else {
            rec->sd = ZMISSING;
        }
        rec->momset = 1;
    }
    if (x == 0.0) {
        rec->loglower = -DBL_MAX;
        rec->logupper = 0.0;
        rec->logdens = d1 < 2.0 ? DBL_MAX : d1 == 2.0 ? 0.0 : -DBL_MAX;
        return 0;
    }
    FUnits fu = f_units(x, d1, d2);
    if (lambda == 0.0) {
        double ld;
        if (!beta_tails(fu, d1 / 2.0, d2 / 2.0, std::max(rec->tol, ZCF_EPS), &rec->loglower, &rec->logupper, &ld))
            return 1;
        rec->logdens = ld + f_jacobian(x, d1, d2);
        return 0;
    }
    // Which tail to compute directly: the lower one when x lies well below the bulk (Wilson-Hilferty
    // deviate of the noncentral F at or below -2).
    double w = std::pow(x * d1 / (d1 + lambda), 0.3333333333333);
    double c = (2.0 / 9.0) * (d1 + 2.0 * lambda) / ((d1 + lambda) * (d1 + lambda));
    double g = 2.0 / (9.0 * d2);
    double z = ((1.0 - g) * w - 1.0 + c) / std::sqrt(c + g * w * w);
    rec->lowerind = z <= -2.0;
    rec->loglam = std::log(lambda);
    rec->sqrtlam = std::sqrt(lambda);
    rec->d2h = d2 / 2.0;
    rec->d1hm1 = d1 / 2.0 - 1.0;
    rec->nuhalf = rec->d1hm1 / 2.0;
    rec->lgd2h = zlgamma(rec->d2h);
    rec->d2hm1 = rec->d2h - 1.0;
    rec->ratio = rec->d2h / (x * d1);
    double logtail;
    bool ok = lambda <= SERIES_LAMBDA && ncf_series(rec, fu, &logtail);
    if (!ok) ok = ncf_integral(rec, &logtail);
    if (!ok || logtail > 0.0) return 1;
    set_tails(rec, logtail, rec->lowerind != 0);
    double ld;
    rec->logdens = zlncfpdf(x, d1, d2, lambda, &ld) == 0 ? ld : ZMISSING;
    return 0;
}

int32_t zlncfpdf(double x, double d1, double d2, double lambda, double* logdens) {
    if (!(x >= 0.0) || !(d1 > 0.0) || !(d2 > 0.0) || !(lambda >= 0.0)) return 1;
    if (x == 0.0) {
        *logdens = d1 < 2.0 ? DBL_MAX : d1 == 2.0 ? (lambda == 0.0 ? 0.0 : -lambda / 2.0) : -DBL_MAX;
        return 0;
    }
    FUnits fu = f_units(x, d1, d2);
    double a = d1 / 2.0, b = d2 / 2.0;
    if (!(fu.u > 0.0 && fu.uc > 0.0)) {
        *logdens = ZMISSING;
        return 0;
    }
    double jac = f_jacobian(x, d1, d2);
    // log f(u; a, b) = (a - 1) log u + (b - 1) log(1 - u) - log B(a, b).
    auto logbeta_dens = [&](double aa) { return (aa - 1.0) * fu.logu + (b - 1.0) * fu.loguc - zlogbeta(aa, b); };
    if (lambda == 0.0) {
        *logdens = logbeta_dens(a) + jac;
        return 0;
    }
    double lam2 = lambda / 2.0;
    double z = fu.u * lam2;
    double m = (a - 1.0 + z) / 2.0;
    double disc = m * m - a + (a + b) * z;
    double k0 = disc > 0.0 ? std::max(0.0, std::floor(std::sqrt(disc) - m)) : 0.0;
    const double logeps = std::log(1.110223024625157e-16);
    double logw0 = log_poisson(k0, lam2);
    double logf0 = logbeta_dens(a + k0);
    double sum = logw0 + logf0;
    // f(u; a+1, b) / f(u; a, b) = u (a + b) / a.
    double logw = logw0, logf = logf0, aa = a + k0;
    int n = 0;
    for (double k = k0 + 1.0;; k += 1.0) {
        logf += fu.logu + std::log((aa + b) / aa);
        aa += 1.0;
        logw += std::log(lam2) - std::log(k);
        double term = logw + logf;
        sum = logadd(sum, term);
        if (term < logeps + sum) break;
        if (++n > 1001) return 1;
    }
    logw = logw0, logf = logf0, aa = a + k0, n = 0;
    for (double k = k0 - 1.0; k >= 0.0; k -= 1.0) {
        aa -= 1.0;
        logf -= fu.logu + std::log((aa + b) / aa);
        logw += std::log(k + 1.0) - std::log(lam2);
        double term = logw + logf;
        sum = logadd(sum, term);
        if (term < logeps + sum) break;
        if (++n > 1001) return 1;
    }
    *logdens = sum + jac;
    return 0;
}

int32_t zncfterm(double s, void* context, double* value) {
    ZNCFREC* rec = static_cast<ZNCFREC*>(context);
    double t = s / rec->ratio;
    double logf;
    if (!nchi_logdens(t, rec->d1, rec->lambda, &logf)) return 1;
    ZGAMREC g{};
    g.request = 1;
    g.x = s;
    g.a = rec->d2h;
    g.tol = TOL_MIN;
    if (zgamdist(&g) != 0) return 1;
    // F <= x exactly when X2/2 >= ratio X1: the lower F tail takes the upper gamma tail.
    double logg = rec->lowerind ? g.logupper : g.loglower;
    double e = logf - std::log(rec->ratio) + logg;
    if (!(e > -DBL_MAX)) {
        *value = 0.0;
        return 0;
    }
    return scaled_value(&rec->integ, e, value) ? 0 : 1;
}

int32_t znchidist(ZNCHIREC* rec) {
    if (rec->request == 0 || rec->request > 15) return 1;
    rec->tol = std::max(rec->tol, TOL_MIN);
    rec->tol2 = std::max(rec->tol2, DBL_MIN / rec->tol);
    if (!rec->momset) {
        rec->mean = rec->k + rec->lambda;
        rec->sd = std::sqrt(2.0) * std::sqrt(rec->k + 2.0 * rec->lambda);
        rec->momset = 1;
    }
    return znchiprob(rec);
}

int32_t znchiprob(ZNCHIREC* rec) {
    double x = rec->x, k = rec->k, lambda = rec->lambda;
    if (!(x > 0.0) || !(k >= 1e-8) || !(lambda >= 0.0)) return 1;
    rec->tol = std::max(rec->tol, ZCF_EPS);
    if (lambda == 0.0) {
        ZGAMREC g{};
        g.request = 1;
        g.x = x / 2.0;
        g.a = k / 2.0;
        g.tol = rec->tol;
        if (zgamdist(&g) != 0) return 1;
        rec->loglower = g.loglower;
        rec->logupper = g.logupper;
        rec->logdens = g.logdens - LOG2;
        return 0;
    }
    double kl = k + lambda;
    double c = (2.0 / 9.0) * (1.0 + lambda / kl) / kl;
    double z = (std::sqrt(x / kl) - 1.0 + c) / std::sqrt(c);
    rec->lowerind = z <= -2.0;
    rec->loglam = std::log(lambda);
    rec->sqrtlam = std::sqrt(lambda);
    rec->nu = k / 2.0 - 1.0;
    rec->nuhalf = rec->nu / 2.0;
    double ld;
    rec->logdens = nchi_logdens(x, k, lambda, &ld) ? ld : ZMISSING;
    if (lambda <= SERIES_LAMBDA && znchiser(rec) == 0) return 0;

    ZINTEGREC& ir = rec->integ;
    ir = ZINTEGREC{};
    ir.eps = rec->tol;
    ir.convkind = 1;
    ir.maxhalv = 10;
    ir.logscaled = 1;
    ir.h0 = 0.5;
    ir.integrand = znchiterm;
    ir.context = rec;
    if (rec->lowerind) {
        ir.kind = ZINTEG_INTERVAL;
        ir.a = 0.0;
        ir.b = x;
        ir.start = 0.999 * x;
    } else {
        ir.kind = ZINTEG_HALF;
        ir.a = x;
        ir.start = std::max(x + 1.0, lambda);
    }
    double logtail;
    if (zinteg(&ir, &logtail) != 0 || logtail > 0.0) return 1;
    set_tails(rec, logtail, rec->lowerind != 0);
    return 0;
}

int32_t znchiser(ZNCHIREC* rec) {
    double lambda = rec->lambda;
    double lam2 = lambda / 2.0, y = rec->x / 2.0, a = rec->k / 2.0;
    double al = a + lam2;
    double w = std::pow(y / al, 0.333333);
    double c = (1.0 / 9.0) * (1.0 + lam2 / al) / al;
    double dev = -1.2 * lam2 / al * (w - 1.0 + c) / std::sqrt(c);
    double k0 = std::floor(lam2 / (1.0 + (0.5 / std::sqrt(lam2)) * std::max(1.0, dev)));
    if (!(k0 <= 2147483647.0)) return 1;
    double logw0 = log_poisson(k0, lam2);
    if (logw0 <= ZEXP_UNDERFLOW_X) return 1;
    double a0 = a + k0;
    ZGAMREC g{};
    g.request = 1;
    g.x = y;
    g.a = a0;
    g.tol = rec->tol;
    if (zgamdist(&g) != 0) return 1;
    bool lower = rec->lowerind != 0;
    // T(a) = f(y; a + 1) = y f(y; a) / a, and T(a+1)/T(a) = y / (a + 1).
    double logt0 = g.logdens + std::log(y) - std::log(a0);
    double logy = std::log(y);
    auto up = [logy](double s) { return logy - std::log(s + 1.0); };
    double logtail;
    if (!poisson_mixture(lam2, k0, a0, logw0, lower ? g.loglower : g.logupper, logt0, lower, up, rec->tol, &logtail))
        return -1;
    if (logtail > 0.0) return 1;
    set_tails(rec, logtail, lower);
    return 0;
}

int32_t znchiterm(double y, void* context, double* value) {
    ZNCHIREC* rec = static_cast<ZNCHIREC*>(context);
    double e;
    if (!nchi_logdens(y, rec->k, rec->lambda, &e)) return 1;
    if (!(e > -DBL_MAX)) {
        *value = 0.0;
        return 0;
    }
    return scaled_value(&rec->integ, e, value) ? 0 : 1;
}
