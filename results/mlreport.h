// The report of a binary likelihood fit (results/mlreport.cpp) and its prediction passes
// (results/mlscore.cpp).
#pragma once

#include <cstdint>

struct ZMLFIT;
struct ZSTATE;

// The fit's values spread over the parameter positions of the full design (the k intercepts,
// then k + j for design column j; for a nominal target the k intercepts, then k (1 + j) + r for
// design column j and response function r): a position outside the fit has estimate 0 and
// missing statistics, the intercept of a target level without observations -1e30.
struct ZMLEST {
    int32_t np;            // parameter positions: k + the design columns (nominal: k per column)
    int32_t k;             // intercept positions (the target's levels - 1)
    int32_t R;             // positions per design column: 1, or k for a nominal target
    int32_t nominal;       // 1 for a nominal target's layout
    double* est;           // estimates
    double* se;            // standard errors from the observed information
    double* chi;           // Wald chi-squares
    double* prob;          // their p-values
    double* t;             // signed square roots of the Wald chi-squares (OUTEST= T rows)
    double* lcl;           // Wald lower limits at ALPHA=
    double* ucl;           // Wald upper limits
    int32_t* pos;          // per position its parameter of the fit, -1 outside the fit
    uint8_t* infit;        // per position 1 when the covariance sweep took its pivot
};

// Spread the fit over the positions of the full design (blocks from the group's pool).
void zmlestimates(ZSTATE* st, const ZMLFIT* fit, ZMLEST* e);

// The position of response function r of design column col (-1: the intercepts) in e.
inline int32_t zmlpos(const ZMLEST& e, int32_t col, int32_t r) {
    if (e.nominal) return (col + 1) * e.k + r;
    return col < 0 ? r : e.k + col;
}

// The target level of response function r of a nominal target's full layout (the levels in
// order, the target's reference level left out).
int32_t zmlresplevel(const ZSTATE* st, int32_t r);
// The reference level of a nominal target (its response functions' common denominator).
int32_t zmlreflevel(const ZSTATE* st);

// Report the fit: GlobalTest and ParameterEstimates (printing), the fit statistics, the OUT=
// data sets of the roles, the OUTEST= rows. 0.
int32_t zmlreport(ZSTATE* st);

// The prediction passes of every data-set role (OUT= rows, OUTFIT= rows) and the passes that
// fill the training, validation and test blocks of OUTEST='s statistics (fitstat2).
void zmlscore(ZSTATE* st, const ZMLFIT* fit);

// The passes of the roles at a step of a selection: their OUTFIT= rows, and with OUTSTEP their
// OUT= rows.
void zmlrolepasses(ZSTATE* st, const ZMLFIT* fit);

// The passes without a role that fill fitstat2's training, validation and test blocks for the
// estimates of fit.
void zmlstatpasses(ZSTATE* st, const ZMLFIT* fit);

// The OUTEST= rows of ESTITER=: one PARMS row with _ITER_ and the statistics of each iteration
// the monitor recorded before the last one (results/mliter.cpp); _ITER_ then holds the last
// iteration's number for the rows of the final estimates.
void zmliterrows(ZSTATE* st, const ZMLFIT* fit);
