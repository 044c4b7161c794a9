// The report of a binary likelihood fit (results/mlreport.cpp) and its prediction passes
// (results/mlscore.cpp).
#pragma once

#include <cstdint>

struct ZMLFIT;
struct ZSTATE;

// The fit's values spread over the parameter positions of the full design (the k intercepts,
// then k + j for design column j): a position outside the fit has estimate 0 and missing
// statistics.
struct ZMLEST {
    int32_t np;            // parameter positions: k + the design columns
    int32_t k;             // intercept positions (the target's levels - 1)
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

// Report the fit: GlobalTest and ParameterEstimates (printing), the fit statistics, the OUT=
// data sets of the roles, the OUTEST= rows. 0.
int32_t zmlreport(ZSTATE* st);

// The prediction passes of every data-set role (OUT= rows, OUTFIT= rows) and the passes that
// fill the training, validation and test blocks of OUTEST='s statistics (fitstat2).
void zmlscore(ZSTATE* st, const ZMLFIT* fit);

// The passes without a role that fill fitstat2's training, validation and test blocks for the
// estimates of fit.
void zmlstatpasses(ZSTATE* st, const ZMLFIT* fit);

// The OUTEST= rows of ESTITER=: one PARMS row with _ITER_ and the statistics of each iteration
// the monitor recorded before the last one (results/mliter.cpp); _ITER_ then holds the last
// iteration's number for the rows of the final estimates.
void zmliterrows(ZSTATE* st, const ZMLFIT* fit);
