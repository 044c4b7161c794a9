// The information sums of the design columns out of a likelihood model at its estimates: one
// pass over the cached rows with the per-row terms of the model at that point gives each
// candidate's score, its row of the information against the model's parameters and its own
// block (the column's diagonal, or the block of the columns of its effect). The score test of a
// candidate needs no more: the information between candidates of different effects is never
// formed. A cumulative-link model (binary and ordinal targets) has one position per column; a
// generalized logit (nominal target, fitting/mlnomcand.h) one per column and response function.
//
// With X_c the candidates' values, X_m the model's, g and w the rows' gradient coefficients and
// Hessian weights: the scores X_c g and the model block X_c diag(w) X_m' come from one matrix
// product, the design columns against S = [g, w, diag(w) X_m'] (a cumulative-link model; a
// nominal one has its own), the own blocks from sums over the rows.
//
// The model's pass runs on the step's threads in chunks of rows whose sums are added in chunk
// order (fitting/mlchunk.h); a cumulative-link candidates' pass in tasks of a column block and a
// group of rows, cut by the data and the model (not by the threads), whose sums are added in row
// order: the sums are the same bits for every thread count.
#pragma once

#include <cstdint>
#include <vector>

struct ZMLCUMACC;
struct ZMLFIT;
struct ZMLROWTERMS;
class ZMLRUNNER;

// The sums of the candidate positions: a candidate column spans span positions (its response
// functions, the fastest varying), those of one group (effect) consecutive.
struct ZMLCANDSUMS {
    int32_t nc = 0;                // candidate positions (candidate columns x span)
    int32_t span = 1;              // positions per column: 1, or the nominal response functions
    int32_t h = 0;                 // intercept parameters of the fit
    int32_t m = 0;                 // slope parameters of the fit
    std::vector<double> g;         // nc: the score (the gradient of -log L) of each position
    double* cross = nullptr;       // nc x (h + m), position by position: each position against the
                                   //   fit's parameters in their order (the intercepts, then the
                                   //   slopes); the caller's place, which the passes fill
    std::vector<double> own;       // the groups' own blocks, packed one after the other (see ownat)
    std::vector<int64_t> ownat;    // per position the start of its group's packed block in own
    std::vector<int32_t> first;    // per position the first position of its group
    // Size the arrays for ncols candidate columns of span positions each, group[j] the group of
    // column j (runs of equal numbers), and zero them (but cross, the caller's).
    void layout(const int32_t* group, int32_t ncols, int32_t nspan, int32_t nh, int32_t nm);
};

// The model's pass of a cumulative-link fit at the cut points c and slopes beta over every row
// on the runner's threads, into acc (reset by the caller) and the rows' terms keep (sized for
// every row). 0, or 1 as zmlcumpass.
int32_t zmlcummodel(const ZMLFIT* fit, const double* c, const double* beta, ZMLRUNNER* runner, ZMLCUMACC* acc,
                    ZMLROWTERMS* keep);

// The work space of a cumulative-link candidates' pass that a caller keeps from one pass to the
// next (a selection's steps): large blocks taken anew at every step cost the page faults of
// fresh memory each time.
struct ZMLCANDAREA {
    double* at = nullptr;   // the caller's block (null: none; the pass then takes its own)
    int64_t size = 0;       // its doubles
};

// The doubles of work space the candidates' pass of a cumulative-link fit needs, own the size of
// the candidates' own blocks (ZMLCANDSUMS::own after layout).
int64_t zmlcandarea(const ZMLFIT* fit, int64_t own);

// The sums of a cumulative-link fit at the point of the row terms t for the design columns
// cand[0..nc) (0-based design columns, those of one group consecutive, as out's layout has them)
// on the runner's threads, in area when it is large enough: out, laid out by the caller for nc
// columns of span 1 and the fit's intercepts and slopes. 0, or 1 when a row of the overflow
// store cannot be read.
int32_t zmlcandpass(const ZMLFIT* fit, const ZMLROWTERMS& t, const int32_t* cand, int32_t nc, ZMLRUNNER* runner,
                    const ZMLCANDAREA& area, ZMLCANDSUMS* out);

// The information between the candidate columns cols[0..c) (0-based design columns, any
// effects) of a cumulative-link fit at the point of the row terms t: packed order c into block.
// 0, or 1 as zmlcandpass.
int32_t zmlcandblock(const ZMLFIT* fit, const ZMLROWTERMS& t, const int32_t* cols, int32_t c, double* block);
