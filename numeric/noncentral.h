// Noncentral F and chi-square distributions on the log scale, so that tail probabilities far below
// the smallest double remain usable as p-values.
#pragma once

#include "numeric/integrate.h"

#include <cstdint>

// Status of zlogfprob for bad arguments.
constexpr int32_t ZLOGF_BADARGS = 1234567;

// Noncentral F record (zncfdist). The caller zeroes it and sets the request, x, d1, d2, lambda and
// the tolerance.
struct ZNCFREC {
    uint32_t request;    // 0 (taken as 1) or 1: the log tails and the log density at x
    uint32_t lowerind;   // work: 1 when the lower tail is the one computed directly
    double x;            // argument
    double d1;           // numerator degrees of freedom
    double d2;           // denominator degrees of freedom
    double lambda;       // noncentrality
    double loglower;     // result: log P(F <= x)
    double logupper;     // result: log P(F > x)
    double logdens;      // result: log density at x
    double tol;          // relative accuracy; raised to at least 8.881784197001256e-16
    double loglam;       // integrand term: log lambda
    double sqrtlam;      // integrand term: sqrt(lambda)
    double d2h;          // integrand term: d2 / 2
    double d1hm1;        // integrand term: d1/2 - 1, the Bessel order
    double nuhalf;       // integrand term: (d1/2 - 1) / 2
    double lgd2h;        // integrand term: log Gamma(d2/2)
    double d2hm1;        // integrand term: d2/2 - 1
    double ratio;        // integrand term: (d2/2) / (x d1)
    ZINTEGREC integ;     // the integration record of the integral representation
    uint32_t momset;     // 1 once mean and sd are set
    uint32_t pad0;
    double mean;         // (d2/d1)(d1 + lambda)/(d2 - 2), or missing
    double sd;           // standard deviation, or missing
};

// Noncentral chi-square record (znchidist, znchiprob, znchiser). The caller zeroes it and sets the
// request, x, k, lambda and the tolerance.
struct ZNCHIREC {
    uint32_t request;    // 1: the log tail probabilities at x; 0 or above 15 is refused
    uint32_t lowerind;   // work: 1 when the lower tail is the one computed directly
    double x;            // argument
    double k;            // degrees of freedom
    double lambda;       // noncentrality
    double loglower;     // result: log P(X <= x)
    double logupper;     // result: log P(X > x)
    double logdens;      // result: log density at x
    double tol;          // relative accuracy; raised to at least 8.881784197001256e-16
    double loglam;       // integrand term: log lambda
    double sqrtlam;      // integrand term: sqrt(lambda)
    double nu;           // integrand term: k/2 - 1, the Bessel order
    double nuhalf;       // integrand term: (k/2 - 1) / 2
    ZINTEGREC integ;     // the integration record of the integral representation
    uint32_t momset;     // 1 once mean and sd are set
    uint32_t pad0;
    double mean;         // k + lambda
    double sd;           // sqrt(2) sqrt(k + 2 lambda)
    double tol2;         // at least DBL_MIN divided by tol
};

// Log lower and log upper tail probabilities of the F distribution with d1 and d2 degrees of freedom
// and noncentrality lambda at x, with fall-backs (chi-square limits, normal approximation). Returns 0;
// ZLOGF_BADARGS for x < 0, d1 <= 0, d2 <= 0 or lambda < 0 (outputs untouched); 1 with both outputs
// missing when no approximation exists.
int32_t zlogfprob(double x, double d1, double d2, double lambda, double* loglower, double* logupper);

// Noncentral F evaluator: log tails, log density, mean and sd. 0 or 1.
int32_t zncfdist(ZNCFREC* rec);

// Log density of the (noncentral) F distribution. 0, or 1 (bad arguments or a series that did not
// settle); the missing value when a beta density is unavailable.
int32_t zlncfpdf(double x, double d1, double d2, double lambda, double* logdens);

// Integrand of the noncentral F integral; context is the F record.
int32_t zncfterm(double s, void* context, double* value);

// Noncentral chi-square evaluator: log tail probabilities. 0 or 1.
int32_t znchidist(ZNCHIREC* rec);

// Noncentral chi-square log tails: series, else integral. 0 or 1.
int32_t znchiprob(ZNCHIREC* rec);

// Noncentral chi-square log tails by the Poisson-weighted series of central chi-square tails. 0; 1
// for a start weight too small or a failed central evaluation; -1 when the series does not settle
// within 1000 terms.
int32_t znchiser(ZNCHIREC* rec);

// Integrand of the noncentral chi-square integral (its density); context is the chi-square record.
int32_t znchiterm(double y, void* context, double* value);
