// A likelihood fit whose evaluations run in the database (korvapush on a TERADATA table): the
// map between the fit's parameters and the database's, the preparation of the push-down object
// before the fit and its evaluations: the evaluator (fitting/mlevaluator.h) that the frame hands
// the fits of such a step.
//
// The database codes a class effect by the effect coding of the design's levels (the last level
// the reference) and an interval effect by its raw value (the product of its variables). The
// fit's design columns are an affine map of those columns, z = b + A w, read off the procedure's
// own row builder; so the database's parameters are x_db = P' x (P from A and b, the intercepts
// taking b) and its derivatives come back as P g_db and P H_db P'. Any coding, reference level
// and column that the fit's sweep dropped is handled alike.
#pragma once

#include <cstdint>

#include "fitting/mlevaluator.h"

struct ZMLFIT;
struct ZSTATE;

// Prepare the fit's evaluations in the database when the step has a korvapush object: 0 the
// evaluations of this fit go to the database, -1 the fit runs on the cached rows (no object,
// BY groups, a target or effect the database's model does not take), 1 the preparation in the
// database failed (its messages and an error are in the log, completion code 1012): the fit
// fails.
int32_t zmlpushprep(ZSTATE* st, ZMLFIT* fit);

// -log L of the fit at x into *f, with grad its gradient and with hess its packed Hessian, as
// zobjeval (fitting/mlfit.h) computes them, in the database: 0 done, 1 failed (the step ends),
// -1 zmlpushprep did not take this fit (it runs on its cached rows).
int32_t zmlpusheval(ZSTATE* st, const ZMLFIT* fit, const double* x, double* f, double* grad, double* hess);

// The extremes of the linear predictors at the fit's estimates, as the database's last
// evaluation with the Hessian gave them (ZMLEVALUATOR::extremes): 0, or -1 not known.
int32_t zmlpushextremes(ZSTATE* st, const ZMLFIT* fit, double* sep, int32_t n);

// The three as the evaluator the frame hands the likelihood fits of a step whose table is in a
// database with a korvapush object (ZSTATE::mleval).
extern const ZMLEVALUATOR zmlpushevaluator;
