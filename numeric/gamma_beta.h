// Gamma, beta, chi-square and F functions: incomplete gamma and beta ratios, log densities,
// chi-square and F upper tails, chi-square and beta quantiles.
//
// Status convention: 0 success; 1 failure (arguments out of range, or an iteration that did not
// converge); zbetaratio also uses -1 for arguments outside the distribution's domain.
#pragma once

#include <cstdint>

// P(a, x) and Q(a, x) = 1 - P(a, x) of the gamma distribution with shape a and unit scale, and its
// density f(x; a). Returns 0, or 1 with P = Q = -2 and density 0.
int32_t zgammaratio(double x, double a, double* p, double* q, double* dens);

// I_x(a, b), the beta distribution function, and the density f(x; a, b). Returns 0; -1 with I = -1
// and density 0 for arguments outside the domain or a fraction that did not converge; 1 with both
// outputs missing for shapes above 2147483647.
int32_t zbetaratio(double x, double a, double b, double* ix, double* dens);

// log f(x; a) of the gamma distribution. Returns 0 (the missing value at x = 0 unless a = 1), or 1
// for x < 0 or a <= 0.
int32_t zlgampdf(double x, double a, double* logdens);

// log f(x; a, b) of the beta distribution. Returns 0 (the missing value at x = 0 unless a = 1 and at
// x = 1 unless b = 1), or 1 for x outside [0, 1], a <= 0 or b <= 0.
int32_t zlbetapdf(double x, double a, double b, double* logdens);

// Upper tail of chi-square with df degrees of freedom at x; the missing value when it fails.
double zchisqsdf(double x, int32_t df);

// Upper tail of F with m and n degrees of freedom at x; the missing value for x < 0, m <= 0, n <= 0
// or when the beta ratio fails.
double zfsdf(double x, double m, double n);

// The p-quantile of chi-square with df degrees of freedom. Returns 0 with *x set, or 1.
int32_t zchisqquant(double p, double df, double* x);

// The p-quantile of the beta distribution. Returns 0 with *x set, or 1 with *x = -1.
int32_t zbetaquant(double p, double a, double b, double* x);
