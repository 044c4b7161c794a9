// Level cells and the design-column layout of a design without a summary catalog: the cells of
// every model effect (observed combinations of its class levels) counted over the training data
// on the calling thread or on the cell-count threads, the name widths of the class variables, and
// the level rows of the full-rank coding.
#pragma once

#include <cstdint>

struct ZDESCTX;
struct ZDESREC;

// Count the level cells of every model effect and build their cell tables (less-than-full-rank
// coding, a design with class variables). Threaded when the levelize threads kept their caches;
// a failed thread or merge makes the count run again on the calling thread. 0.
int32_t zlvcells(ZDESCTX* x);
// The name width and raw width of every class variable.
void zlvwidths(ZDESREC* d);
