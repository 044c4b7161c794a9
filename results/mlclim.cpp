// Confidence limits of the predicted probabilities of a likelihood fit: the gradients of the
// level probabilities by the parameters, their quadratic forms with the covariance, and the
// limits of the probabilities or of the posteriors after a decision's priors.
#include "results/mlclim.h"

#include <algorithm>
#include <cmath>

#include "codegen/zdec.h"
#include "fitting/links.h"
#include "fitting/mlfit.h"
#include "numeric/missing.h"
#include "numeric/normal.h"
#include "numeric/packed.h"

namespace {

constexpr double kProbFloor = 1e-8;                 // below it a level's ratio a/p is not used
constexpr double kOldPriorFloor = 1.491668147e-154; // an old prior at or below it gives no ratio

// g' V g with the covariance of the pass.
double quad(ZMLCLIM* c, const double* g) {
    double v = 0.0;
    zspquad(c->cov.data(), c->fit->n, g, 1, &v, c->work.data(), 0);
    return v;
}

// The interval p -+ z sqrt(v), clipped to [0, 1]; missing when v is. A form that rounding left
// at or below 0 gives the point itself.
void interval(double z, double p, double v, double* lo, double* hi) {
    if (std::isnan(v) || std::isnan(p)) {
        *lo = *hi = ZMISSING;
        return;
    }
    const double s = v > 0.0 ? z * std::sqrt(v) : 0.0;
    *lo = std::max(0.0, p - s);
    *hi = std::min(1.0, p + s);
}

// The logistic function without overflow.
double logistic(double t) {
    if (t < 0) {
        const double e = std::exp(t);
        return e / (1.0 + e);
    }
    return 1.0 / (1.0 + std::exp(-t));
}

// The cut point q of a cumulative fit (0 for the one cut point of a fit without intercept).
double cutpoint(const ZMLFIT* fit, int32_t q) {
    int32_t param;
    return zmlcutpoint(fit, q, &param);
}

// The gradients of the level probabilities of a cumulative fit, level l having
// F(c_l + s) - F(c_(l-1) + s): f_l at cut point l, -f_(l-1) at cut point l - 1, (f_l - f_(l-1)) x
// at the slopes.
void ordgrads(ZMLCLIM* c, const double* x, double s) {
    const ZMLFIT* fit = c->fit;
    const int32_t h = fit->nicpt, m = fit->m, n = fit->n, K = c->nlev;
    std::fill(c->grad.begin(), c->grad.end(), 0.0);
    double below = 0.0;   // the density at the cut point below the level
    int32_t pb = -1;      // that cut point's parameter
    for (int32_t l = 0; l < K; ++l) {
        double* g = c->grad.data() + (size_t)l * n;
        // The fit's parameters of the cut points above and below the level (-1: a fixed one).
        double up = 0.0, F;
        int32_t pa = -1;
        if (l < K - 1) {
            const double cut = zmlcutpoint(fit, l, &pa);
            c->cdfd(cut + s, &F, &up);
            if (pa < 0) up = 0.0;
            if (h && pa >= 0) g[pa] += up;
        }
        if (l > 0 && h && pb >= 0) g[pb] -= below;
        pb = pa;
        for (int32_t j = 0; j < m; ++j) g[h + j] = (up - below) * x[j];
        below = up;
    }
}

// The gradients of the level probabilities of a generalized-logit fit: p_l (d_(l,j) - p_j) u_c at
// parameter (column c, response j); 0 for a level without a response function.
void nomgrads(ZMLCLIM* c, const double* u, const double* prob) {
    const ZMLFIT* fit = c->fit;
    const int32_t k = fit->nfun, nc = fit->n / std::max(k, 1);
    std::fill(c->grad.begin(), c->grad.end(), 0.0);
    for (int32_t j = 0; j <= k; ++j) c->resp[(size_t)j] = prob[fit->lvresp[j]];
    for (int32_t l = 0; l < c->nlev; ++l) {
        const int32_t il = l < fit->nlev ? fit->resp[l] : -1;
        if (il < 0) continue;
        double* g = c->grad.data() + (size_t)l * fit->n;
        const double pl = prob[l];
        for (int32_t col = 0; col < nc; ++col) {
            const double pu = pl * u[col];
            double* gc = g + (size_t)col * k;
            for (int32_t j = 0; j < k; ++j) gc[j] = ((il == j ? 1.0 : 0.0) - c->resp[(size_t)j]) * pu;
        }
    }
}

// The delta-method limits of the K probabilities from their gradients.
void deltalimits(ZMLCLIM* c, const double* prob, double* out) {
    const int32_t K = c->nlev;
    for (int32_t l = 0; l < K; ++l)
        interval(c->z, prob[l], quad(c, c->grad.data() + (size_t)l * c->fit->n), &out[l], &out[K + l]);
}

// The priors of dec adjust the posteriors (the decision computation made them).
bool adjusts(const ZDEC* dec) { return dec && dec->npostvar && dec->priors && dec->oldpriors; }

// The delta-method limits of the adjusted posteriors dec->post from the gradients of the
// unadjusted probabilities prob. The ratio r_l = a_l / p_l, or, when a probability is too small
// for it, prior_l / old prior_l normalised by sum r_k p_k. Missing when the decision computation
// fell back to the priors (its posteriors were unusable).
void postlimits(ZMLCLIM* c, const double* prob, const ZDEC* dec, double* out) {
    const int32_t K = c->nlev, n = c->fit->n;
    const double* a = dec->post;
    if (dec->warn[2] == 'P' || dec->nlev != K) {
        zclmissing(K, out);
        return;
    }
    double* r = c->resp.data();
    bool ratio = true;
    for (int32_t l = 0; l < K; ++l) ratio &= prob[l] >= kProbFloor;
    if (ratio) {
        for (int32_t l = 0; l < K; ++l) r[l] = a[l] / prob[l];
    } else {
        double d = 0.0;
        for (int32_t l = 0; l < K; ++l) {
            r[l] = dec->oldpriors[l] > kOldPriorFloor ? dec->priors[l] / dec->oldpriors[l] : 0.0;
            d += r[l] * prob[l];
        }
        if (!(d > 0.0)) {
            zclmissing(K, out);
            return;
        }
        for (int32_t l = 0; l < K; ++l) r[l] /= d;
    }
    std::fill(c->sum.begin(), c->sum.end(), 0.0);
    for (int32_t l = 0; l < K; ++l) {
        const double* g = c->grad.data() + (size_t)l * n;
        for (int32_t i = 0; i < n; ++i) c->sum[(size_t)i] += r[l] * g[i];
    }
    for (int32_t l = 0; l < K; ++l) {
        const double* g = c->grad.data() + (size_t)l * n;
        for (int32_t i = 0; i < n; ++i) c->adj[(size_t)i] = r[l] * g[i] - a[l] * c->sum[(size_t)i];
        interval(c->z, a[l], quad(c, c->adj.data()), &out[l], &out[K + l]);
    }
}

}  // namespace

void zclprep(ZMLCLIM* c, const ZMLFIT* fit, int32_t link, int32_t nlev, double alpha) {
    c->fit = fit;
    c->nlev = nlev;
    c->z = znormquant(1.0 - alpha / 2.0);
    c->cdfd = link == 1 ? zcdfprobit : link == 2 ? zcdfcll : zcdflogit;
    const int32_t n = fit->n;
    const size_t tri = (size_t)n * (size_t)(n + 1) / 2;
    // A parameter whose pivot the covariance sweep could not take has a missing row: it is held
    // fixed, contributing nothing to the variance of a prediction.
    c->cov.assign(fit->cov, fit->cov + tri);
    for (double& v : c->cov)
        if (std::isnan(v)) v = 0.0;
    c->grad.assign((size_t)nlev * n, 0.0);
    c->sum.assign((size_t)n, 0.0);
    c->adj.assign((size_t)n, 0.0);
    c->unit.assign((size_t)n, 0.0);
    c->resp.assign((size_t)std::max(nlev, fit->nfun + 1), 0.0);
    c->work.assign((size_t)std::max(n, 1), 0.0);
}

void zclord(ZMLCLIM* c, const double* x, double s, const double* prob, const ZDEC* dec, double* out) {
    const ZMLFIT* fit = c->fit;
    const int32_t K = c->nlev, h = fit->nicpt;
    if (K == 2 && !adjusts(dec)) {
        // The interval of the linear predictor c_0 + s through the link.
        if (h) c->unit[0] = 1.0;
        std::copy(x, x + fit->m, c->unit.begin() + h);
        const double v = quad(c, c->unit.data());
        if (std::isnan(v)) {
            zclmissing(K, out);
            return;
        }
        const double sd = v > 0.0 ? c->z * std::sqrt(v) : 0.0, eta = cutpoint(fit, 0) + s;
        double lo, hi;
        c->cdfd(eta - sd, &lo, nullptr);
        c->cdfd(eta + sd, &hi, nullptr);
        out[0] = lo;
        out[2] = hi;
        out[1] = 1.0 - hi;
        out[3] = 1.0 - lo;
        return;
    }
    ordgrads(c, x, s);
    if (adjusts(dec))
        postlimits(c, prob, dec, out);
    else
        deltalimits(c, prob, out);
}

void zclglogit(ZMLCLIM* c, const double* u, const double* prob, const ZDEC* dec, double* out) {
    const ZMLFIT* fit = c->fit;
    const int32_t K = c->nlev;
    if (fit->nfun == 1 && !adjusts(dec)) {
        // Two used levels: the interval of the one response function through the logistic
        // function; a level without observations keeps 0.
        const double v = quad(c, u);
        if (std::isnan(v)) {
            zclmissing(K, out);
            return;
        }
        double eta = 0.0;
        for (int32_t i = 0; i < fit->n; ++i) eta += fit->est[i] * u[i];
        const double sd = v > 0.0 ? c->z * std::sqrt(v) : 0.0;
        const double lo = logistic(eta - sd), hi = logistic(eta + sd);
        for (int32_t l = 0; l < K; ++l) out[l] = out[K + l] = 0.0;
        const int32_t a = fit->lvresp[0], b = fit->lvresp[1];
        out[a] = lo;
        out[K + a] = hi;
        out[b] = 1.0 - hi;
        out[K + b] = 1.0 - lo;
        return;
    }
    nomgrads(c, u, prob);
    if (adjusts(dec))
        postlimits(c, prob, dec, out);
    else
        deltalimits(c, prob, out);
}

void zclmissing(int32_t nlev, double* out) { std::fill(out, out + 2 * (size_t)nlev, ZMISSING); }
