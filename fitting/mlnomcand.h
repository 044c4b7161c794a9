// The information sums of the design columns out of a generalized-logit model (nominal target)
// at its estimates, as fitting/mlcand.h forms them for the cumulative-link models: each
// candidate column has one position per response function j (the fastest varying), and per row
// the weight matrix of the response functions, q_(jj') = w p_j ([j = j'] - p_j'), joins the
// columns' values. With X the candidates' values and X_m the model's (with the intercept's 1):
// the scores X r_j (r_j = w (p_j - [y = j])), the blocks against the model X diag(q_(jj')) X_m'
// for every pair j >= j' (one matrix product over all pairs), each candidate column's own
// k x k block from its squares, X^2 q, and the off-column entries of the groups of several
// columns as sums over the rows. Never the information between candidates of different effects.
#pragma once

#include <cstdint>

struct ZMLCANDSUMS;
struct ZMLFIT;
struct ZMLGLACC;

// The model's pass of a nominal fit at b over every row on threads threads (chunked, the same
// bits for every thread count): its sums into acc (reset by the caller) and each row's
// probabilities of the k response functions into prob (rows x k, row by row). 0, or 1 when a
// row of the overflow store cannot be read.
int32_t zglmodel(const ZMLFIT* fit, const double* b, int32_t threads, ZMLGLACC* acc, double* prob);

// The sums of a nominal fit at the rows' probabilities prob for the design columns
// cand[0..ncols) (0-based, those of one group consecutive, group[j] the group of column j) on
// threads threads: out (sized here, span the response functions; position j k + r is column j's
// response function r). 0, or 1 when a row of the overflow store cannot be read.
int32_t zmlnomcandpass(const ZMLFIT* fit, const double* prob, const int32_t* cand, const int32_t* group,
                       int32_t ncols, int32_t threads, ZMLCANDSUMS* out);

// The information between the positions (cols[i], resp[i]), i < c (0-based design columns of
// any effects, their response functions) at the rows' probabilities prob: packed order c into
// block. 0, or 1 as zmlnomcandpass.
int32_t zmlnomcandblock(const ZMLFIT* fit, const double* prob, const int32_t* cols, const int32_t* resp, int32_t c,
                        double* block);
