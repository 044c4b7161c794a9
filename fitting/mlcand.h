// The information sums of the design columns out of a cumulative-link model (binary and ordinal
// targets) at its estimates: one pass over the cached rows with the per-row terms the model's
// own pass kept (fitting/mlcum.h) gives each candidate column's score, its row of the
// information against the model's parameters and its own block (the column's diagonal, or the
// block of the columns of its effect). The score test of a candidate needs no more: the
// information between candidates of different effects is never formed.
//
// Per row block, with X_c the candidates' values, X_m the model's, g and w the rows' gradient
// coefficients and Hessian weights: the scores X_c g and the model block X_c diag(w) X_m' are
// matrix products, the own blocks sums over the rows.
#pragma once

#include <cstdint>
#include <vector>

struct ZMLFIT;
struct ZMLROWTERMS;

// The sums of the candidate columns.
struct ZMLCANDSUMS {
    int32_t nc = 0;                // candidate columns
    int32_t h = 0;                 // intercepts of the fit
    int32_t m = 0;                 // active columns of the fit
    std::vector<double> g;         // nc: the score (the gradient of -log L) of each candidate
    std::vector<double> cross;     // nc x (h + m), column-major: each candidate against the fit's
                                   //   parameters in their order (the cut points, then the slopes)
    std::vector<double> own;       // the own blocks, packed one after the other (see ownat)
    std::vector<int64_t> ownat;    // per candidate the start of its group's packed block in own
    std::vector<int32_t> first;    // per candidate the first candidate of its group
};

// The sums at the point of the row terms t for the design columns cand[0..nc) (0-based design
// columns, those of one group consecutive; group[j] the group of candidate j, equal for the
// columns of one effect): out (sized here). 0, or 1 when a row of the overflow store cannot be
// read.
int32_t zmlcandpass(const ZMLFIT* fit, const ZMLROWTERMS& t, const int32_t* cand, const int32_t* group, int32_t nc,
                    ZMLCANDSUMS* out);

// The information between the candidate columns cols[0..c) (0-based design columns, any
// effects) at the point of the row terms t: packed order c into block. 0, or 1 as zmlcandpass.
int32_t zmlcandblock(const ZMLFIT* fit, const ZMLROWTERMS& t, const int32_t* cols, int32_t c, double* block);
