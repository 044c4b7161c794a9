// The score statistics of effect selection for likelihood models: at the current estimates, the
// gradient and the observed information that the entry tests read, adjusted for the current
// model (its pivots swept); each candidate's score chi-square is then a small sweep of its own
// block, without a refit. The passes form only the blocks a test reads (the model's, each
// candidate position against the model, each candidate effect's own: N n p for N rows, n
// candidate positions and p model parameters, where the information of every usable position
// would cost N n^2), on the step's threads with the same bits for every thread count.
//
// A nominal target (generalized logit) has one parameter per design column and response
// function: a design column spans its k positions, so the test of an effect of c columns has up
// to c k degrees of freedom. Its rows' k x k weight matrices join the positions of a column
// (fitting/mlnomcand.h).
//
// The full form (the information of every usable position with the model's pivots swept) is
// kept behind the debug switch zscorefull as the reference the blocked form's tests equal.
#pragma once

#include <cstdint>

struct ZSELTEST;
struct ZSTATE;

// The adjusted information and score of the current model (BY-group pool; remade by every step).
//
// The full form (debug switch zscorefull) holds the information of every usable position with
// the model's pivots swept. The blocked form holds what the entry tests read, for p model
// parameters and nc candidate positions (a candidate column's span positions, its response
// functions varying fastest): the model's own information swept (order p + 1, the score as last
// row), and per position its score adjusted for the model, its row of the information against
// the model's parameters (x) with that row's coefficients on the model's swept pivots (t), and
// its own block; the information between two candidates of different effects is formed only
// when one test asks for it (the rows' Hessian weights, or a nominal fit's probabilities, are
// kept for that).
struct ZSCORESUM {
    int32_t n;             // full form: order of the information block; blocked: model parameters p
    int32_t ok;            // 1 when the pass at the estimates could be computed
    int32_t span;          // matrix positions per design column: the response functions of
                           // a nominal target, else 1
    int32_t blocked;       // 1: the blocked form, 0: the full form
    int32_t* posof;        // per parameter position (intercepts, then design columns): full form
                           // its (first) index in the matrix, blocked form its candidate column
                           // (whose positions start at posof span);
                           // -1 when not usable (blocked: also when in the model)
    double* a;             // packed order n + 1: the information with the score as last row,
                           // the current model's pivots swept
    double* diag;          // per matrix position its unswept diagonal (the pivot tolerances)
    double* adj;           // full form: per matrix position its diagonal after the intercepts'
                           // sweep (the pivot rule's reference, fitting/pivrule.h)
    double* icpinv;        // blocked form: the swept block of the intercept positions (packed,
                           // order nicpt), which adjusts a candidate's diagonal for them
    int32_t nicpt;         // intercept positions (the first of the matrix)
    int32_t icpt;          // 1 when the model has intercepts and all were swept
    char* piv;             // per matrix position '1' when swept
    double* work;          // sweep work: 2(n + 1) doubles, then a packed copy of order n + 1
                           // (blocked: of the order of the widest candidate effect + 1)
    // The blocked form (null in the full form).
    int32_t nc;            // candidate positions: candidate columns x span
    int32_t widest;        // positions of the widest candidate group
    int32_t ncol;          // candidate columns
    int32_t ncol_pad_;
    int32_t* col;          // ncol: per candidate column its design column (0-based)
    int32_t* first;        // nc: per position the first position of its group (its effect)
    int64_t* ownat;        // nc: per position the start of its group's packed block in own
    double* own;           // the groups' own blocks of the information, packed one after another
    double* u;             // nc: the scores adjusted for the model
    double* x;             // nc x p, row by row: the information between candidate and model
    double* t;             // nc x p, row by row: x's coefficients on the model's swept pivots
                           // (A_SS^-1 x_S; 0 for the parameters not swept)
    double* w;             // binary, ordinal: per cached row its Hessian weight at the estimates
    double* prob;          // nominal: per cached row its k response probabilities at the estimates
    double* area;          // the candidates' pass's work space, kept from step to step (group pool)
    int64_t arean;         // its doubles
};

// The passes at the current estimates of the likelihood fit: the sums of ZSCORESUM (the blocked
// form, or the full form under the debug switch zscorefull), the model's pivots swept. 0; 2 when the current fit gives no estimates to test at (the step notes that no entry
// can be tested).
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
