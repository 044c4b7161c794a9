// Internal pieces shared by the direct gamma and beta functions (gamma_beta.cpp) and the
// distribution records (distrec.cpp): the series and continued fractions of the incomplete gamma
// ratio and the continued fraction of the incomplete beta ratio.
#pragma once

#include <cstdint>

// Smallest relative change at which the fractions stop (and the default series tolerance).
constexpr double ZCF_EPS = 5.551115123125785e-16;

// Log density of the gamma distribution with shape a at x > 0, in the Stirling form near the mode of
// large shapes.
double zgam_logdens(double x, double a);

// The same log density for the raised shape aw = a + 1 of a shape a below 1 (aw = a otherwise): the
// power of x is taken from the given a, since a + 1 has lost a's low bits.
double zgam_logdens_raised(double x, double a, double aw);

// Lower series x * S with S = 1/a + x/(a(a+1)) + ..., so that P(a, x) = f(x; a) * x * S. Returns
// false when it has not converged within maxterms terms.
bool zgam_lower_series(double x, double a, double tol, int maxterms, double* value);

// The continued fraction of the same x * S. Returns false after maxsteps steps.
bool zgam_lower_cf(double x, double a, double tol, int maxsteps, double* value);

// Legendre's continued fraction for the upper tail divided through by x: Q(a, x) = f(x; a) * V.
// Returns false after maxsteps steps.
bool zgam_upper_cf(double x, double a, double tol, int maxsteps, double* value);

// The beta fraction of shapes (alpha0, beta) at s: on success *term is the factor T with
// I_s(alpha0, beta) = s * f(s; alpha0, beta) * T (the shape alpha0 is raised by one inside when it is
// below 1). Returns false when the fraction has not converged within maxsteps steps.
bool zbeta_cf(double s, double alpha0, double beta, double tol, int maxsteps, double* term);

// 1 when the beta ratio at x is better computed for the turned problem (1 - x, b, a).
bool zbeta_turn(double x, double a, double b);
