// The standard normal distribution: Phi, its logarithms, the Mills ratio and the quantile.
#pragma once

#include <cstdint>

// Phi(x), the standard normal distribution function (the inverse link of PROBIT).
double znormcdf(double x);

// log Phi(x), log(1 - Phi(x)) and log phi(x). Returns 0, or 1 when the Mills ratio fails (only
// *logpdf is then set).
int32_t zlognormcdf(double x, double* logcdf, double* logsdf, double* logpdf);

// The Mills ratio (1 - Phi(x)) / phi(x). Returns 0, or 1 when the continued fraction has not
// converged within 100 steps.
int32_t zmills(double x, double* r);

// Phi^-1(p) for p in [0, 1]; -37.64030867301702 at 0 and 7.941345326170997 at 1.
double znormquant(double p);
