// Optimal binning of one variable: the shortest path through its layered graph of candidate
// bins, solved by KALDERA.
#pragma once

#include "binning/morven_ctx.h"

// Bin variable v (which has constraints) and store its bins and status in the context. Returns
// 0 or the code of the KALDERA call that failed (after its message); the caller then marks the
// variable ERROR. A variable without goods or without bads, or whose graph does not fit in
// memory, gets its message and status ERROR here and returns 0. When the time limit runs out
// the status stays as it was.
int morVen_BinVar(morVenCtx* ctx, int v);

// Update the context's elapsed time; true when it exceeds the time limit.
bool morVen_TimeUp(morVenCtx* ctx);

// Bytes a variable's graph may take: half the memory the host says is available (4 GiB when it
// cannot say).
double morVen_MemoryBudget();
