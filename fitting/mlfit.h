// The likelihood fit of a binary or ordinal target (cumulative-link model): the fit record, the
// objective pass over the cached rows, the optimizer-bridge run and the covariance from the
// observed information.
//
// A nominal target is fitted by the generalized logit (fitting/mlglogit.h) through the same
// record, run and covariance.
//
// Parameters of the fit: the k intercepts (the cut points c_0 < ... < c_(k-1) of the k + 1
// target levels; a binary target has one, none under NOINT), then one slope per active design
// column (a column of an effect in the model whose pivot the BY group's full sweep could take).
// Level l has probability F(c_l + s) - F(c_(l-1) + s), s the slope part of the predictor.
#pragma once

#include <cstdint>

#include "fitting/links.h"

class ZMLRUNNER;
struct ZMLEVALCACHE;
struct ZMLROWS;
struct ZSTATE;

struct ZMLFIT {
    ZMLROWS* rows;         // the BY group's cached rows (training pass)
    ZLINK link;            // the link triple of LINK=
    int32_t n;             // parameters of the fit
    int32_t nicpt;         // intercepts in the fit: the target's levels - 1, or 0 under NOINT
    int32_t m;             // active design columns
    int32_t status;        // the bridge's code of the run (NLB_RC_* or a convergence criterion)
    int32_t* act;          // per active column its design column (0-based, the intercept excluded)
    double* est;           // n estimates (the start vector before the run)
    double* grad;          // n: the gradient at the estimates
    double* hess;          // n(n+1)/2: the Hessian of -log L at the estimates, packed
    double* cov;           // n(n+1)/2: its inverse, the covariance, packed
    char* piv;             // n: '1' for a parameter whose pivot the covariance sweep took
    double f0;             // -log L of the intercept-only model (missing under NOINT)
    double f;              // -log L at the estimates
    double iterations;     // iterations of the run
    uint8_t covsing;       // the information matrix was singular: some pivots not taken
    uint8_t separated;     // the data are (quasi-)completely separated
    uint8_t nocov;         // MINIMAL=2: neither the Hessian nor the covariance was computed (cov
                           //   missing, piv '1' for every parameter)
    uint8_t indb;          // every evaluation is a pass over the table in the database
    int32_t nrecords;      // ESTITER= records of this run in the iteration store (the monitor)
    int32_t threads;       // threads of the objective passes (1: the calling thread alone)
    // A nominal target (generalized logit, fitting/mlglogit.h); nfun is 0 for the others.
    int32_t nfun;          // response functions k: the used target levels - 1
    int32_t nlev;          // target levels
    int32_t ref;           // the reference level of the group
    int32_t resp_pad_;
    int32_t* resp;         // per target level its response function, k the reference, -1 empty
    int32_t* lvresp;       // per response function 0..k its target level
    ZMLEVALCACHE* cache;   // the last point evaluated (null: every call makes its pass)
    // An ordinal target with empty levels is fitted on its used levels alone: the fit's cut
    // points are those between used levels (nicpt = used levels - 1).
    const int32_t* lvmap;  // per target level its index among the used levels, -1 for an empty
                           //   level (null: every level is used)
    // The column scaling the optimizer works in (fitting/mlscale.h; null: none): per parameter
    // its column's centre and inverse half-range, and the intercept its centring moves (-1 none).
    double* sca;
    double* scb;
    int32_t* scq;
    // The active columns of every cached row, m values per row (fitting/mlpack.h; null: the
    // passes gather them from the rows).
    double* packed;
    int64_t packedcap;     // the doubles packed has room for
    // The threads the fit's passes share while the fit runs (fitting/mlrunner.h; null: each
    // threaded pass makes its own).
    ZMLRUNNER* runner;
};

// The cut point between target levels l and l + 1 of a cumulative fit (l below the levels - 1,
// in the units of fit->est): with a level map, an empty level repeats the cut point below it
// (-1e30 below the first) and the cut points above the last used level are +1e30. *param is the
// fit's parameter the cut point is, -1 for one of the fixed values.
double zmlcutpoint(const ZMLFIT* fit, int32_t l, int32_t* param);

// -log L at the parameters x into *f; with grad, the gradient; with hess, also the packed
// Hessian (the observed information). With increments the intercepts of x are the increments
// d_m = c_m - c_(m-1) of the cut points (c_0 = d_0), and the derivatives are by them. 0, or 1
// for a point whose objective cannot be computed (an argument beyond a link's overflow guard, a
// value that is not finite).
int32_t zobjeval(const ZMLFIT* fit, const double* x, double* f, double* grad, double* hess, bool increments);

// The packed block of the BY group's unswept crossproducts (the group's last record of them in
// the first utility member; their order: 0 the intercept, 1 + c design column c, the design's
// columns + 1 the target's level index) of the s rows and columns idx, which increase, into a
// (s(s+1)/2 doubles): false when they cannot be read (the group kept none).
bool zmlsscp(ZSTATE* st, const int32_t* idx, int32_t s, double* a);

// Run the optimizer bridge of the state on the fit from its start vector (fit->est; the
// ordinal intercepts as cut points, which the bridge sees as increments bounded below by
// 1.053671212772351e-8): 0 with the estimates in fit->est, 1 when the run failed (the completion code is raised; the bridge's run
// storage is always released).
int32_t zoptimize(ZSTATE* st, ZMLFIT* fit);

// The start values from INEST= (when given) over fit->est: the last row of the BY group whose
// _TYPE_ begins with PARM. A group without such a row, or with a missing intercept, keeps the
// start values of its data with completion code 112; 1 (and completion code 1012) when the
// intercepts of an ordinal target do not increase strictly.
int32_t zmlinest(ZSTATE* st, ZMLFIT* fit);

// The likelihood fit of the current model of the BY group: preparation, start values, the run,
// the covariance. 0 on success (also a soft end of the run, with a warning), 1 on failure.
int32_t zmlfit(ZSTATE* st);

// The model of a BY group whose target is degenerate (one level, one level with observations,
// or no usable observation), which is not fitted: its intercepts are the group's start values,
// it uses no input (no effect keeps a column), and no parameter has a covariance (missing, every
// pivot '0'). Reported, scored and written out like a fit. 0.
int32_t zmldegenerate(ZSTATE* st);
