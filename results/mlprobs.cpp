/*
 * Turns linear predictors into level probabilities: a cumulative fit passes the sum from
 * zmlslopepart to zmllevelprobs, a nominal one uses zmlnominalprobs, and zmlintolevel picks a
 * level from the resulting array.
 */
#include "results/mlprobs.h"

#include <cmath>

#include "fitting/mlfit.h"
#include "fitting/mlglogit.h"

double zmlslopepart(const ZMLFIT* fit, const double* x) {
    double s = 0.0;
    for (int32_t j = 0; j < fit->m; ++j) s += fit->est[fit->nicpt + j] * x[j];
    return s;
}

bool zmllevelprobs(const ZMLFIT* fit, double s, int32_t L, double* prob) {
    double below = 0.0;
    for (int32_t l = 0; l < L - 1; ++l) {
        int32_t param;
        const double c = zmlcutpoint(fit, l, &param);
        const double F = fit->link.cdf(c + s);
        // With L = 3 and cumulative values 0.2 and 0.7, the levels get 0.2, 0.5 and, after the
        // loop, 0.3.
        prob[l] = F - below;
        below = F;
    }
    prob[L - 1] = 1.0 - below;
    for (int32_t l = 0; l < L; ++l)
        if (!std::isfinite(prob[l])) return false;
    return true;
}

bool zmlnominalprobs(const ZMLFIT* fit, const double* u, int32_t L, double* p, double* prob) {
    zglprobs(fit, fit->est, u, p);
    for (int32_t l = 0; l < L; ++l) {
        // The bound is tested before the lookup, so a level at or beyond nlev gets 0 without
        // reading resp.
        const int32_t r = l < fit->nlev ? fit->resp[l] : -1;
        prob[l] = r >= 0 ? p[(size_t)r] : 0.0;
        if (!std::isfinite(prob[l])) return false;
    }
    return true;
}

int32_t zmlintolevel(const double* prob, int32_t L) {
    int32_t into = 0;
    for (int32_t l = 1; l < L; ++l)
        if (prob[l] > prob[into] + 1e-8) into = l;
    return into;
}
