// Sorting an index list by double keys.
#pragma once

#include <cstdint>

// Ascending sort of positions 0..n-1 by keys[position], by the natural two-way merge sort of Knuth
// (The Art of Computer Programming, vol. 3, 5.2.4, Algorithm N); not stable. index has room for 2n
// entries, the second half being the work area. A nonzero exclude flag leaves out every position
// whose key is NaN (every missing value) or infinite. Returns the number of sorted positions.
int32_t zusortix(const double* keys, int32_t n, int32_t* index, int32_t exclude);
