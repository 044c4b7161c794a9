// The sweep of many pivots of a large packed matrix in panels: the pivots of a panel are decided
// one by one on the panel's own small block, exactly as the one-pivot sweep would decide them, and
// their sweep reaches the rest of the matrix as one matrix product (BLAS dgemm) over blocks of
// rows on the step's threads. A matrix of order n swept on all its pivots costs n^3 operations
// either way, but one pivot at a time reads the whole matrix once per pivot and runs at the speed
// of memory, where the panels run at the speed of the processor.
#pragma once

#include <cstdint>

// Sweep the pivots cand[0..m) of the packed matrix a of order n (element (i, j), j <= i, at
// i(i+1)/2 + j), in this order: each is swept when its diagonal, after the pivots before it, is
// above tol[pivot] (and left alone otherwise), so that the same pivots are swept and the matrix
// ends as it would after xsweep of each in turn, up to rounding. The candidates must be
// ascending and unswept ('0' in stat); stat gets '1' for every pivot swept. threads: the threads
// of the row products (below 2: the calling thread). The number of pivots swept, or -1 when the
// work areas could not be had (the matrix is then unchanged and the caller sweeps one pivot at a
// time).
int32_t zswpblocked(double* a, int32_t n, const int32_t* cand, int32_t m, const double* tol, char* stat,
                    int32_t threads);

// The order from which the full-model sweeps go through zswpblocked.
constexpr int32_t ZSWP_BLOCKED_ORDER = 400;
