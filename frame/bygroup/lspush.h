// The least-squares training pass run in the database: lsqpush computes the crossproducts of
// the model's rows there, and the procedure takes its totals and matrix instead of reading the
// data.
#pragma once

#include <cstdint>

struct ZSTATE;
struct ZPASSSUMS;

// Run the pass in the database when the step has a push-down object: 0 done (the sums' used
// and skipped counts, level frequencies and class-level frequencies, and cpmat, filled), 1 the
// database part failed (its messages are in the log; the fit fails), -1 not pushed down (the
// procedure reads the data itself).
int zlspush(ZSTATE* st, ZPASSSUMS* sums);
