// The cached design rows of the likelihood models: what the training pass keeps of every used
// observation (its design columns, target level and frequency) for the objective passes of the
// fit, which read the rows many times.
#pragma once

#include <cstdint>

struct ZALLOC;

struct ZMLROWS {
    ZALLOC* pool;          // pool the blocks come from (the BY group's)
    int64_t nobs;          // rows kept
    int64_t cap;           // rows the blocks hold
    int32_t width;         // doubles per row: the design columns, the intercept excluded
    int32_t pad_;
    double* x;             // nobs rows of width doubles
    int32_t* level;        // per row its target level (0 the first, the event of a binary target)
    double* freq;          // per row its frequency
};

// An empty cache of rows of width doubles in pool, with room for expect rows when expect is
// above 0 (the rows the data set delivers: the cache then never moves); null (after completion
// code 1016) when the pool refuses the record.
ZMLROWS* zmlrowsnew(ZALLOC* pool, int32_t width, int64_t expect = 0);

// Append one row: the design columns x[0..width-1], the target level and the frequency. The
// blocks grow by doubling; a refused block ends the step with completion code 1016 and the
// row is not kept.
void zmlrowadd(ZMLROWS* r, const double* x, int32_t level, double freq);
