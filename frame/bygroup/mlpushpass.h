// The training pass of a likelihood fit whose evaluations run in the database: the level
// frequencies of the target and of the class inputs, the counts, the crossproducts of the design
// columns (the active columns' sweep), the input statistics and the ranges of the design columns
// (the optimizer's column scaling) all come from one aggregate query in the database, and the
// procedure caches no row.
#pragma once

#include <cstdint>

struct ZSTATE;
struct ZPASSSUMS;

// Run the pass in the database when the step's likelihood fits evaluate there: 0 done (the
// sums' counts, level frequencies, class-level frequencies (by target level too) and input
// statistics, cpmat and the column scaling filled), 1 the database part failed (its messages are in the log), -1 not
// pushed down (the procedure reads the rows: BY groups, MISCCONV=, ESTITER=, INEST=, selection).
int zmlpushpass(ZSTATE* st, ZPASSSUMS* sums);
