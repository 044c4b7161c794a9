// The last point of a likelihood fit's objective passes: the optimizer asks for -log L at a
// trial point and, once it keeps the point, for the gradient at the same point (and after a
// Hessian it asks for both again). One pass over the cached rows gives all of them: the record
// keeps the point's -log L and gradient so that the later calls at the same point read no rows.
// A point is the same when its parameters are the same to the bit, for the same fit (its rows,
// active columns and parameter count) and the same parameterization of the cut points.
//
// Newton-type techniques ask for the Hessian at every point they keep, right after its -log L:
// once a Hessian is asked for at the point held, the later passes for -log L alone take the
// Hessian along too, and the record keeps it with the point (also for the covariance at the
// estimates, which asks for it once more).
#pragma once

#include <cstdint>

struct ZMLFIT;
struct ZSTATE;

struct ZMLEVALCACHE {
    int32_t n;              // parameters of the fit the record serves
    uint8_t held;           // a point is held
    uint8_t increments;     // its cut points were increments
    uint8_t extremes;       // the extremes below belong to it
    uint8_t hessheld;       // hess holds the Hessian at the point
    const void* rows;       // the cached rows it was computed on
    const int32_t* act;     // the active columns it was computed on
    int32_t m;              // their number
    uint8_t hessahead;      // the optimizer asks for Hessians after -log L: passes take it along
    uint8_t pad2_[3];
    double f;               // -log L at the point
    double* x;              // n: the point
    double* grad;           // n: the gradient at the point
    double sep[4];          // the slope parts of the linear predictors at the point (rows of
                            //   nonzero frequency): the least of the first level, the largest
                            //   of the other, the least and the largest of all
    double* hess;           // n(n+1)/2: the Hessian at the point (null: never kept)
};

// A record for fit (its n parameters) from the BY group's pool; null when refused.
ZMLEVALCACHE* zmlcachenew(ZSTATE* st, const ZMLFIT* fit);

// Whether c holds the point x of fit (cut points as increments or not); then *f and, when grad
// is given, the gradient are copied out.
bool zmlcachehit(const ZMLEVALCACHE* c, const ZMLFIT* fit, const double* x, bool increments, double* f, double* grad);

// Keep x of fit with its -log L and gradient in c (nothing when c is null); the extremes are
// dropped until zmlcacheextremes gives them.
void zmlcachekeep(ZMLEVALCACHE* c, const ZMLFIT* fit, const double* x, bool increments, double f, const double* grad);

// The extremes of the slope parts at the point held (see sep).
void zmlcacheextremes(ZMLEVALCACHE* c, const double sep[4]);

// Keep the packed Hessian at the point held (nothing when the record has no room for it).
void zmlcachehess(ZMLEVALCACHE* c, const double* hess);

// Whether c holds the point x of fit with its Hessian; then *f, the gradient (when grad is
// given) and the Hessian are copied out.
bool zmlcachehithess(const ZMLEVALCACHE* c, const ZMLFIT* fit, const double* x, bool increments, double* f,
                     double* grad, double* hess);
