// The sums the training pass gathers of a BY group's observations: frequency per target level,
// class-level frequencies, input statistics, crossproducts and the counts. The pass on the
// calling thread fills one record; the block pass fills one per thread and adds them up in
// thread order. Every used observation goes through zpassadd, whichever path read it.
#pragma once

#include <cstdint>

#include "fitting/cpaccum.h"

struct ZALLOC;
struct ZDESREC;

struct ZPASSSUMS {
    const ZDESREC* design;   // the design: its class and continuous variables
    const char* flags;       // per class variable '1' when some effect uses it
    int32_t nlevels;         // entries of lvlfreq and lvlfreq2 (the target levels, else 1)
    int32_t pad_;
    double* lvlfreq;         // frequency sum per target level
    double* lvlfreq2;        // weighted frequency sum per target level (the weight is 1)
    double** clsfreq;        // null, or per class variable its level frequencies, then per class
                             //   variable its weighted level frequencies (null for an unused one)
    double* stats;           // null, or per continuous variable {sum, sum of squares, min, max}
    double* levstats;        // null, or per target level, then one more set, per continuous
                             //   variable {sum, sum of squares, min, max} (a class target; the
                             //   last set is the statistics' own to fill)
    double** clsfreqt;       // null, or per class variable its frequencies by level and target
                             //   level: levels x (nlevels + 1), the last column the level's
                             //   total (null for an unused one)
    double* colext;          // null, or per design column {least, greatest} value of the rows
                             //   added (the optimizer's column scaling)
    int64_t* huge;           // null, or per continuous variable, then the target, then the
                             //   frequency: observations whose value there is too large to use
                             //   (its square overflows); such an observation is left out of the
                             //   crossproducts
    ZCPACC cp;               // crossproducts of the rows (intercept, design columns, target)
    int64_t used;            // observations used
    int64_t skipped;         // observations skipped
    int64_t bad;             // skipped ones with an unusable input
    int64_t lost;            // skipped ones whose target and frequency are usable (an input is
                             //   not): the prediction passes still count them
};

// The largest absolute value whose square is a finite double: sqrt(DBL_MAX). A value beyond it
// cannot enter sums of squares and crossproducts.
constexpr double ZPASS_HUGE = 1.3407807929942596e154;

// n statistics records {sum, sum of squares, min, max} from allocator a, the extremes at their
// start values; null when a refuses the block.
double* zstatsnew(ZALLOC* a, int64_t n);

// Arrays of s shaped like those of like (zero-filled; the statistics' extremes at their start
// values) from allocator a, with crossproducts of order n. False when a refuses a block (no
// completion code: the caller chooses what follows).
bool zpasssumsinit(ZPASSSUMS* s, const ZPASSSUMS& like, ZALLOC* a, int32_t n);

// One used observation of frequency f: its continuous values cont, its level indexes lev, its
// target level k and its row (the intercept, the design columns, the target) of order cp.n.
void zpassadd(ZPASSSUMS* s, const double* cont, const int32_t* lev, int32_t k, double f, const double* row);

// Add the sums of from into into (the crossproducts still in from's block included): sums and
// counts added, the smaller minimum and the larger maximum kept (of the column extremes too).
void zpassmerge(ZPASSSUMS* into, ZPASSSUMS* from);
