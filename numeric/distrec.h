// Record-driven evaluators of the beta and gamma (shape a, unit scale) distributions: log lower and
// log upper tail probabilities and the log density at x, on the log scale so that tails far below
// the smallest double stay usable.
//
// A log probability that is exactly zero in linear scale is ZLOGZERO (numeric/missing.h); -DBL_MAX
// and +DBL_MAX stand for log densities of 0 and infinity at x = 0.
#pragma once

#include "numeric/integrate.h"

#include <cstdint>

// Beta record. The caller zeroes it and sets x, a, b and, if wanted, the tolerance.
struct ZBETAREC {
    uint32_t request;    // 0 (taken as 1) or 1: the log tails and the log density at x
    uint32_t pad0;
    double x;            // argument
    double a;            // first shape
    double b;            // second shape
    double loglower;     // result: log P(X <= x)
    double logupper;     // result: log P(X > x)
    double logdens;      // result: log f(x; a, b)
    double tol;          // relative accuracy of the continued fraction; raised to at least 5.551115123125785e-16
    double lastfrac;     // work: the last fraction value
    double xc;           // work: complementary x, 1 - x
    double am1;          // work: a - 1 (the given a while the shape is raised)
    double apb;          // work: a + b
    double savex;        // x, a and b as given, restored after each evaluation
    double savea;
    double saveb;
    uint32_t raised;     // work: the working first shape was raised by 1
    uint32_t turned;     // work: the arguments were turned over (1 - x, b, a)
    uint32_t momset;     // 1 once mean and sd are stored
    uint32_t pad1;
    double mean;         // a / (a + b)
    double sd;           // sqrt(ab / ((a + b)^2 (a + b + 1)))
    double floor;        // at least 1.491668147e-154
};

// Gamma record. The caller sets the request mask, x, a and, if wanted, the tolerance; every other
// field starts at zero.
struct ZGAMREC {
    uint32_t request;    // 1: the log tails and the log density at x; 0 or a value above 15 is refused
    uint32_t pad0;
    double x;            // argument
    double a;            // shape; must exceed 1e-9
    double loglower;     // result: log P(a, x)
    double logupper;     // result: log Q(a, x)
    double logdens;      // result: log f(x; a)
    double tol;          // raised to at least 8.881784197001256e-16 (5.551115123125785e-16 for tails)
    double am1;          // work: a - 1 (the given a while the shape is raised)
    double lastfrac;     // work: the last fraction or series value
    double logscale;     // work of zgamint: log scale of the integrand
    uint32_t method;     // tail method last used: 0 series, 2 normal approximation, 3 upper fraction, 4 lower fraction, 5 integral
    uint32_t pad1;
    ZINTEGREC* integ;    // work of zgamint: the integration record
    double floor;        // at least 2.225073858507202e-305 divided by the tolerance
};

// Tail methods recorded in ZGAMREC::method.
constexpr uint32_t ZGAM_SERIES = 0;
constexpr uint32_t ZGAM_NORMAL = 2;
constexpr uint32_t ZGAM_UPPERCF = 3;
constexpr uint32_t ZGAM_LOWERCF = 4;
constexpr uint32_t ZGAM_INTEGRAL = 5;

// Beta evaluator: 0, or 1 for bad parameters or a failed evaluation.
int32_t zbetadist(ZBETAREC* rec);

// Log tails and log density of the beta record by the continued fraction. 0 or 1.
int32_t zbetatail(ZBETAREC* rec);

// Gamma evaluator: 0 or 1.
int32_t zgamdist(ZGAMREC* rec);

// Log tails and log density of the gamma record by series or continued fraction. 0 or 1.
int32_t zgamtail(ZGAMREC* rec);

// Log tails of the gamma record by numerical integration of the density. 0 or 1.
int32_t zgamint(ZGAMREC* rec);

// Integrand of zgamint: t^(a-1) e^-t as a mantissa with the exponent in the integration record;
// context is the gamma record. 0, or 1 when the exponent leaves the 32-bit range.
int32_t zgamterm(double t, void* context, double* value);
