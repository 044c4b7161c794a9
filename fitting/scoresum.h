// The score statistics of effect selection for likelihood models: one pass over the cached rows
// at the current estimates gives the gradient and the observed information of every usable
// parameter position (the intercepts and every design column no empty class level excludes);
// sweeping the pivots of the current model out of that matrix leaves, for every column out of
// the model, the information adjusted for the model and the adjusted score. Each candidate's
// score chi-square is then a small sweep of its own block, without a refit.
//
// A nominal target (generalized logit) has one parameter per design column and response
// function: a design column spans its k positions of the matrix, so the test of an effect of c
// columns has up to c k degrees of freedom.
#pragma once

#include <cstdint>

struct ZSELTEST;
struct ZSTATE;

// The adjusted information and score of the current model (BY-group pool; remade by every step).
struct ZSCORESUM {
    int32_t n;             // order of the information block (positions of the matrix)
    int32_t ok;            // 1 when the pass at the estimates could be computed
    int32_t span;          // matrix positions per design column: the response functions of
                           // a nominal target, else 1
    int32_t pad_;
    int32_t* posof;        // per parameter position (intercepts, then design columns) its
                           // (first) index in the matrix, -1 when not usable
    double* a;             // packed order n + 1: the information with the score as last row,
                           // the current model's pivots swept
    double* diag;          // per matrix position its unswept diagonal (the pivot tolerances)
    char* piv;             // per matrix position '1' when swept
    double* work;          // sweep work: 2(n + 1) doubles, then a packed copy of order n + 1
};

// The one pass at the current estimates of the likelihood fit: the score and the observed
// information of every usable position, the model's pivots swept. 0; 2 when the current fit
// gives no estimates to test at (the step notes that no entry can be tested).
int32_t zscoresum(ZSTATE* st);

// The score chi-square of adding the out-of-model positions marked in mask (one byte per
// parameter position) to the current model: u' I^-1 u over the marked block, u the score and I
// the information, both adjusted for the model. df the pivots the block's sweep took.
void zscoretest(ZSTATE* st, const uint8_t* mask, ZSELTEST* out);

// The joint Wald chi-square from the observed information of the in-model positions marked in
// mask: b' V^-1 b over the marked estimates, V their covariance.
void zwaldgroup(ZSTATE* st, const uint8_t* mask, ZSELTEST* out);

// The chi-square test's p-value and its natural log (the log also where the p-value underflows,
// so that very strong candidates still compare).
void zchitest(double chi, double df, ZSELTEST* out);
