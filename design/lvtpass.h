// The levelize context and the levelize pass: the levels of every class variable (with their
// frequencies) and the range of every continuous variable of the training data.
#pragma once

#include <cstdint>

struct ZALLOC;
struct ZDATASET;
struct ZDESREC;
struct ZLVTCTX;
struct ZLVNODE;

// Create the levelize context for the design (in a pool of its own): the key positions and key
// widths of the class variables (the design's total and largest recomputed), the value buffers,
// the numeric and character lists; an unset reference code becomes -2 (last).
ZLVTCTX* zlvtnew(ZDATASET* ds, ZDESREC* d);
// Run the pass through the context's start, next and value routines: threaded when the context
// has a thread block with threads, in the calling thread otherwise (and after a thread failure,
// from the start again).
void zlvtpass(ZDATASET* ds, ZLVTCTX* c, ZDESREC* d);
// The calling-thread pass alone.
void zlvtplain(ZLVTCTX* c, ZDESREC* d);
// Forget the levels and ranges counted so far (before a pass is done again).
void zlvtreset(ZLVTCTX* c, ZDESREC* d);
// Midpoint and half-width of continuous variable i: 0 when it had no value (out untouched), 1
// when the half-width is 0, else 2.
int32_t zlvmid(ZALLOC* a, ZLVTCTX* c, ZDESREC* d, int32_t i, double* out);

// A block of n bytes of the levelization (null for 0); out of memory, or a size that overflowed
// (negative), ends the step with 1016 after message (172, 17).
void* zlvalloc(ZALLOC* a, int64_t n, uint32_t flags);
// The level node that a context's pass files for a new level of class variable i: its raw value
// and frequency set; null when the pool has no memory left (checked).
ZLVNODE* zlvtnode(ZLVTCTX* c);
