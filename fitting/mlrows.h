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
    int32_t width;         // doubles from one row to the next: the design columns (the intercept
                           //   excluded) come first in each row
    int32_t cols;          // design columns of a row
    uint8_t borrowed;      // x lies in memory the cache does not own (the data set's records)
    uint8_t pad_[3];
    double* x;             // nobs rows, width doubles apart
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

// Room for cap rows in all (the rows kept move with the blocks; borrowed rows are copied into
// blocks of the cache's own): false, the cache unchanged, when the pool refuses a block (no
// completion code: the caller chooses what follows).
bool zmlrowsreserve(ZMLROWS* r, int64_t cap);

// Put one row at position i (below the cache's room; nobs is not changed): the design columns
// x[0..width-1], the target level and the frequency. Rows at distinct positions may be put from
// different threads at once.
void zmlrowput(ZMLROWS* r, int64_t i, const double* x, int32_t level, double freq);

// Take the rows from memory the cache does not own: row i at x + i * stride (the design columns
// first), n rows, which must stay in place while the cache is used; the cache's own block of
// design columns is given back. The levels and frequencies stay the cache's own.
void zmlrowsborrow(ZMLROWS* r, const double* x, int32_t stride, int64_t n);

// Keep, in their order, the rows 0..n-1 whose level is not negative (the others are positions
// no row was put at): they become rows 0..nobs-1. Without withx only the levels and frequencies
// move (the design columns are in their places already).
void zmlrowpack(ZMLROWS* r, int64_t n, bool withx = true);
