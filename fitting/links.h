// The link functions of the likelihood models: the negative log probability of the latent
// variable (nlp) and its derivatives (dnlp) by mode, the inverse links, and the distribution
// with density of the prediction passes.
//
// Modes (numeric/linkderiv.h): ZLINK_DENSITY -log f(x); ZLINK_UPPER -log(1 - F(x));
// ZLINK_LOWER -log F(x); ZLINK_INTERVAL -log(F(m + h) - F(m - h)) for in = {m, h}. A binary
// observation of the first (event) level has probability F(eta) and takes ZLINK_LOWER, any
// other ZLINK_UPPER. The third argument is always null and ignored.
#pragma once

#include <cstdint>

using ZNLPFN = int32_t (*)(int32_t mode, const double* in, const void* unused, double* out);
using ZCDFFN = double (*)(double x);

// The link triple of a likelihood model.
struct ZLINK {
    ZNLPFN nlp;            // negative log probability
    ZNLPFN dnlp;           // its first and second derivatives
    ZCDFFN cdf;            // the inverse link F
};

// The triple of LINK= code 0 LOGIT, 1 PROBIT, 2 CLOGLOG; all null for any other code.
ZLINK zlinkof(int32_t link);

int32_t znlplogit(int32_t mode, const double* in, const void* unused, double* out);
int32_t zdnlplogit(int32_t mode, const double* in, const void* unused, double* out);
int32_t znlpprobit(int32_t mode, const double* in, const void* unused, double* out);
// CLOGLOG: 1 with out = 1.3407807929942596e154 at the overflow guard (x >= 354.891356446692,
// except mode ZLINK_LOWER, which gives 0 there).
int32_t znlpcll(int32_t mode, const double* in, const void* unused, double* out);

double zinvlogit(double x);   // the logistic distribution function
double zinvcll(double x);     // 1 - exp(-exp(x))

// F(eta) and, when density is not null, f(eta).
void zcdflogit(double eta, double* cdf, double* density);
void zcdfprobit(double eta, double* cdf, double* density);
void zcdfcll(double eta, double* cdf, double* density);

// The link value F^-1(p) of a probability in (0, 1): the start value of a binary intercept.
double zlinkinv(int32_t link, double p);
