// Confidence limits of the predicted probabilities of a likelihood fit (SCORE ... CLP): per
// target level a lower and an upper limit at the level 1 - ALPHA, from the covariance of the
// estimates, into the OUT= limits row (the K lower limits, then the K upper limits).
//
// A binary cumulative-link target takes the interval of the linear predictor through the link
// (F(eta -+ z se)), a binary nominal target the same through the logistic function; targets with
// more levels take the delta method on the probability scale: p_l -+ z sqrt(g_l' V g_l), g_l the
// gradient of p_l by the parameters, clipped to [0, 1]. With the priors of a decision the limits
// are those of the adjusted posteriors a_l = r_l p_l / sum r_k p_k, whose gradient is
// r_l g_l - a_l sum_k r_k g_k (r normalised so that sum r_k p_k = 1).
#pragma once

#include <cstdint>
#include <vector>

struct ZDEC;
struct ZMLFIT;

// What the limits of one pass share: the fit, the normal quantile and the work areas (made once
// per pass, never per observation).
struct ZMLCLIM {
    const ZMLFIT* fit = nullptr;       // the fitted model
    int32_t nlev = 0;                  // target levels K
    double z = 0.0;                    // Phi^-1(1 - ALPHA/2)
    void (*cdfd)(double, double*, double*) = nullptr;   // F and f of the link (cumulative fits)
    std::vector<double> cov;           // the packed covariance, a parameter without pivot as 0
    std::vector<double> grad;          // K gradients of the level probabilities, n each
    std::vector<double> sum;           // n: sum_k r_k g_k
    std::vector<double> adj;           // n: the gradient of one adjusted posterior
    std::vector<double> unit;          // n: (1, x) of the binary forms
    std::vector<double> resp;          // K: the probability of each response function (nominal)
    std::vector<double> work;          // n: the quadratic form's work area
};

// Set up the limits of a pass at the level 1 - alpha for a fit with nlev target levels and the
// link code (0 LOGIT, 1 PROBIT, 2 CLOGLOG; ignored for a nominal fit).
void zclprep(ZMLCLIM* c, const ZMLFIT* fit, int32_t link, int32_t nlev, double alpha);

// The limits of a cumulative-link fit for an observation: x the m active design values, s the
// slope part of the linear predictor, prob the K level probabilities. With dec holding priors the
// limits are those of its adjusted posteriors (dec->post, after the decision computation).
void zclord(ZMLCLIM* c, const double* x, double s, const double* prob, const ZDEC* dec, double* out);

// The limits of a generalized-logit fit for an observation: u the design row of the fit (1 for
// the intercept when it has one, then the m active values), prob the K level probabilities; dec
// as for zclord.
void zclglogit(ZMLCLIM* c, const double* u, const double* prob, const ZDEC* dec, double* out);

// Every limit of a row of K levels missing (an observation with unusable inputs).
void zclmissing(int32_t nlev, double* out);
