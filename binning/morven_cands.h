// The candidate bins of one variable: every run of adjacent fine bins that passes the
// variable's count and width bounds, at every position it may take in a binning, with its
// weight of evidence and its loss of information.
#pragma once

#include <cmath>
#include <cstdint>

#include "binning/morven_block.h"
#include "binning/morven_ctx.h"

// One variable's fine bins and constraints, as the candidate and arc builders read them.
struct morVenVarView {
    int32_t n;                 // fine bins
    const double* low;         // per fine bin
    const double* high;
    const int64_t* G;          // goods
    const int64_t* B;          // bads
    const double* w;           // weight of evidence of the fine bin
    const double* t;           // woetrend
    double minBinG, minBinB, minBinTol, maxBinTol;    // count bounds of a bin (whole numbers)
    double minBinWidth, maxBinWidth;                  // width bounds of a bin
    int32_t minnumbin, maxnumbin;                     // bounds of the number of bins, held to
                                                      //   0 .. n + 1 (what they allow is the same)
    double minBinDiff;         // least difference of adjacent weights of evidence (missing: 0)
    int32_t woetrend;          // 1: adjacent bins follow the woetrend directions
    double adjust;             // ADJUSTFACTOR
    double gtot, btot, ntot;   // goods, bads and observations of all fine bins
};

// Weight of evidence of g goods and b bads, ln(%good/%bad) = ln((g / b) * btot/gtot) with ratio
// btot/gtot; a bin without goods or without bads gets adjust added to both counts. The counts'
// quotient comes first: it is rounded from the exact g:b, so bins of the same good:bad ratio get
// the same weight of evidence to the last bit, and a higher ratio never a lower one (the rules
// of adjacent bins compare them, and equal ratios must compare equal).
inline double morVen_Woe(double g, double b, double ratio, double adjust) {
    if (b == 0 || g == 0) {
        g += adjust;
        b += adjust;
    }
    return std::log((g / b) * ratio);
}

// The view of variable v of the context (totals included).
morVenVarView morVen_VarView(const morVenCtx* ctx, int v);

// A check of the time limit: true when the time is up (a null routine never is).
struct morVenTimer {
    bool (*expired)(void* arg);
    void* arg;
};

enum morVenBuild : int {
    MORVEN_BUILT = 0,     // done
    MORVEN_NOMEM = 1,     // an allocation failed
    MORVEN_TIMEUP = 2     // the time limit ran out
};

// Sizes of a variable's graph before anything is allocated (64-bit throughout).
struct morVenCandSize {
    int64_t count;       // candidates K (graph nodes K + 2)
    int64_t npairs;      // runs (start, end) with at least one candidate
    double arcbound;     // an upper bound of the arcs of either graph of the variable
    int64_t kmax;        // positions 0 .. kmax - 1: min(maxnumbin, n), 0 when maxnumbin < 1
    int64_t n;           // fine bins
};
// The sizes of the variable's graph: MORVEN_BUILT, MORVEN_NOMEM when the allocator refuses the
// small work arrays, MORVEN_TIMEUP. The timer is asked once per start.
int morVen_CandSize(const morVenVarView& var, ZALLOC* a, morVenTimer timer, morVenCandSize* size);

// Bytes that the binning of a variable of these sizes needs at most, here and in KALDERA.
double morVen_GraphBytes(const morVenCandSize& size);

// The candidates, in the order start, end, position (all ascending): candidate c is graph
// node c. The candidates of one run (start, end) are consecutive, and the runs of one start are
// consecutive in the order of their ends: the run index finds a candidate by (start, position)
// without looking at the others.
struct morVenCand {
    int32_t n = 0;                        // fine bins of the variable
    int64_t count = 0;                    // K
    morVenBlock<int32_t> start;           // per candidate: first fine bin
    morVenBlock<int32_t> end;             // per candidate: one past its last fine bin
    morVenBlock<int32_t> position;        // per candidate: number of the bin in the binning
    morVenBlock<double> woe;              // per candidate: weight of evidence
    morVenBlock<double> loss;             // per candidate: loss of information
    int64_t npairs = 0;                   // runs
    morVenBlock<int64_t> pairoff;         // per start s (n + 1 entries): its first run
    morVenBlock<int32_t> pairend;         // per run: end
    morVenBlock<int32_t> pairklo;         // per run: position of its first candidate
    morVenBlock<int64_t> pairfirst;       // per run (npairs + 1 entries): its first candidate
    morVenBlock<double> rowCount;         // per fine bin: its observations (for the losses)
    // Room in every block for a variable of these sizes (blocks already as large are kept);
    // false when the allocator refuses.
    bool reserve(ZALLOC* a, const morVenCandSize& size);
};

// Build the candidates of the sizes given, with their weights of evidence and losses, from the
// allocator a (blocks that cand already holds are used again when large enough). The timer is
// asked once per start.
int morVen_CandBuild(const morVenVarView& var, const morVenCandSize& size, ZALLOC* a, morVenTimer timer,
                     morVenCand* cand);

// Trend signs: entry 0 is 0; entry r is +1 when t_r > t_(r-1), else -1 (also when either is
// missing). n entries from the allocator (or in the block held); false when it refuses.
bool morVen_TrendSigns(const morVenVarView& var, ZALLOC* a, morVenBlock<int32_t>* sign);
