// The pivot rule of the sweeps that take SINGULAR= (the least-squares sweeps, the active columns
// and the covariance of the likelihood fits, the selection tests): which pivot counts as a linear
// combination of the pivots swept before it.
//
// A pivot is taken when what is left of its diagonal is above its tolerance. In a model with
// intercepts the tolerance is SINGULAR= times the pivot's diagonal after the intercept positions
// are swept: the column's spread about its mean (weighted as the matrix is), so that neither an
// offset nor a unit of the input decides whether it counts. A calendar year, a date written as
// YYYYMMDD or an identifier with a large offset keeps its column, as it would were it centred.
// Without intercepts (NOINT) the tolerance is SINGULAR= times the raw diagonal.
//
// The matrices are sums over the observations of products of values as read, not centred: a
// diagonal element carries a rounding error of up to about (number of observations) x machine
// epsilon x its raw value, and so does what the sweep of the intercepts leaves of it. A pivot
// whose diagonal is within that rounding is never taken, whatever SINGULAR= (a column that is
// constant, or differs from a constant only in digits that the sums cannot hold, is a
// combination of the intercepts). A diagonal that is not above 0 gets SINGULAR= itself.
#pragma once

#include <cstdint>

// The share of a raw diagonal that the rounding of sums over nobs observations can leave in it.
double zpivround(double nobs);

// The tolerance of one pivot: raw its diagonal before any sweep, adj after the sweep of the
// intercept positions (read only when icpt: the model has intercepts and they were swept),
// singular SINGULAR=, round = zpivround(observations).
double zpivtol(double raw, double adj, bool icpt, double singular, double round);

// The reference diagonal of the ratio test of zswpsolve (fitting/sweep.h) that takes a pivot as
// zpivtol does, with the ratio bar *bar: diag/ref > *bar exactly when diag > zpivtol(...).
// A bar of SINGULAR= (the ratio to the adjusted diagonal), or of the rounding share when
// SINGULAR= is 0 (the ratio to the raw diagonal).
double zpivref(double raw, double adj, bool icpt, double singular, double round, double* bar);
