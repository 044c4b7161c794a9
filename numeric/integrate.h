// Numerical integration: the trapezoidal rule after an exponential change of variable, halving the
// step until successive estimates agree, optionally accumulating on a separate exponent so that
// results far outside the double range come back as logarithms.
#pragma once

#include <cstdint>

// An integrand: f(x, context, value out) returning 0 for success. In log-scaled mode it reports its
// value as a mantissa and leaves the exponent in the integration record's exponent field.
using ZINTEGRAND = int32_t (*)(double x, void* context, double* value);

// Range kinds.
constexpr int32_t ZINTEG_LINE = 1;      // the whole line
constexpr int32_t ZINTEG_HALF = 2;      // the half line [a, infinity)
constexpr int32_t ZINTEG_INTERVAL = 3;  // the interval [a, b]

// Value of the exponent fields before the first node has set them (log-scaled mode).
constexpr int32_t ZINTEG_NOEXP = INT32_MIN;

// The accuracy switch value that asks for the tighter stop threshold eps^(3/4).
constexpr int32_t ZINTEG_TIGHT = 1234567;

// Integration record. The caller zeroes it and sets the tolerance, range kind, bounds, start point,
// initial step, maximum halvings, convergence kind, integrand and context, and for log-scaled mode
// the flag and the base.
struct ZINTEGREC {
    double sum;              // running sum of the current pass
    double eps;              // tolerance: relative accuracy wanted (caller)
    double cutoff;           // term cut-off eps/3 (zinteg)
    double lastval;          // the integrand's last value
    double estimate;         // current estimate (a mantissa in log-scaled mode)
    double a;                // lower bound (kinds 2, 3)
    double b;                // upper bound (kind 3)
    double bma;              // b - a (kind 3)
    double prevest;          // estimate of the previous step size
    int32_t limdown;         // nodes allowed below the start point in the current pass
    int32_t limup;           // nodes allowed above the start point in the current pass
    int32_t stop;            // set nonzero by the integrand to abandon the integral
    int32_t strict;          // a node collapsing onto a bound with a non-negligible value fails
    double start;            // start point as an abscissa (caller); its kind's parameter after set-up
    double h0;               // initial step (caller)
    double step;             // current step
    double halfstep;         // half the current step
    int32_t maxhalv;         // most halvings allowed (caller)
    int32_t nhalv;           // halvings made
    int32_t kind;            // range kind ZINTEG_LINE, ZINTEG_HALF or ZINTEG_INTERVAL (caller)
    int32_t convkind;        // 0 absolute or relative, 1 relative (caller)
    double relchange;        // relative change between the two latest estimates
    double base;             // base of the separate exponent (caller; 0 is taken as e)
    double invlogbase;       // 1 / log(base)
    double logbase;          // log(base)
    int32_t oldexp;          // common exponent of the running sums
    int32_t exponent;        // exponent of the integrand's last value (written by the integrand)
    int32_t logscaled;       // nonzero: values carry a separate exponent, the result is a logarithm
    int32_t pad0;
    void* context;           // handed to the integrand (caller)
    ZINTEGRAND integrand;    // the integrand (caller)
    int32_t maxpoints;       // most nodes per side of any pass; raised to at least 32767
    int32_t logcheck;        // log-scaled relative mode: also stop when the estimate is below eps
    int32_t accuracy;        // ZINTEG_TIGHT asks for the stop threshold eps^(3/4) instead of eps^(1/2)
    int32_t lastmark;        // 1 once a node has been evaluated
    double lastx;            // abscissa of the last node evaluated
    double lastnode;         // value of the last node evaluated
};

// Integrates the record's integrand. Returns 0 with the integral (in log-scaled mode its logarithm
// in the record's base) in *result, or 1 on any failure (integrand failure or stop flag, a node
// abscissa or sum beyond 1.3407807929943e154, too many halvings, point limits beyond the maximum,
// a node collapsing onto a bound under the strict flag).
int32_t zinteg(ZINTEGREC* rec, double* result);
