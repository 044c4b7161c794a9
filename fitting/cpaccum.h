// Crossproducts of design rows gathered in blocks: a block of rows is added to the sums with one
// symmetric rank-k update (BLAS dsyrk; dgemm against the weighted rows when some weight of the
// block is not 1), which is what makes the least-squares training pass run at the speed of its
// reads. A row with few nonzero values among many columns (the indicator and effect columns of a
// class input with many levels) is added on its own, pair by pair of its nonzero values, so that
// it costs the square of its nonzero count rather than the square of the order. The sums of
// squares and crossproducts equal those of row-by-row rank-1 updates up to rounding.
#pragma once

#include <cstdint>

struct ZALLOC;

struct ZCPACC {
    int32_t n;             // order: values per row
    int32_t cap;           // rows a block holds
    int32_t rows;          // rows in the current block
    uint8_t weighted;      // some row of the current block has a weight other than 1
    uint8_t flushed;       // a block has gone to full (its pages are in use)
    uint8_t pad14_[2];
    double* block;         // cap rows of n values, row after row (column-major n x cap)
    double* wblock;        // the same rows times their weights
    double* full;          // n x n column-major sums; the lower triangle is kept
    int32_t* nzix;         // positions of a row's nonzero values (n of them), for sparse rows
};

// Start the sums of rows of n values; the blocks come from the allocator a (zero-filled). False
// when a refuses them: after completion code 1016, which ends the step, unless quiet (the
// caller then chooses what follows).
bool zcpinit(ZCPACC* acc, ZALLOC* a, int32_t n, bool quiet = false);

// Add the row x with weight w. A row with a missing value, or a missing or zero weight, is not
// added: 0, else 1 (as zsprank1 answers).
int32_t zcpadd(ZCPACC* acc, const double* x, double w);

// Add the sums and the rows still in the block into the packed lower triangle h of order n
// (element (i, j), j <= i, at i(i+1)/2 + j) and start again from zero.
void zcpfinish(ZCPACC* acc, double* h);

// The same for the sums of T threads (of one order), into h in thread order, on T threads: the
// rows still in a thread's block go to its sums by one rank-k update when its sums are in use
// (else one rank-1 update each into h, as zcpfinish adds them), then the threads' sums are
// added into h, the rows of h shared among the threads. Every element of h is the same sum in
// the same order on every run.
void zcpfinishall(ZCPACC* const* accs, int32_t T, double* h);
