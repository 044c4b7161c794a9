// Optimal binning of one variable: the shortest path through its layered graph of candidate
// bins, solved by KALDERA.
#pragma once

#include <memory>

#include "binning/morven_arcs.h"
#include "binning/morven_arena.h"
#include "binning/morven_ctx.h"
#include "binning/morven_trendband.h"

// Memory shared by variables binned at the same time (morven_threads.h).
struct morVenMemoryGate;

// The memory of a variable's binning, kept by a thread from one variable to the next, so that
// it is allocated for the largest variable once rather than for every variable.
struct morVenBinMemory {
    std::unique_ptr<morVenArena> arena;   // where reserve set the blocks aside (first: it outlives them)
    morVenCand cand;               // the candidates
    morVenBlock<int32_t> sign;     // trend signs
    morVenArcWork arcs;            // the sweeps' marks and the block of arcs
    morVenBandWork band;           // the look for joins within the trend's tolerance
    // Room for the binning of a variable of these sizes (componentwise largest of several), so
    // that the variables after it take no memory of their own: once, before the first variable,
    // the blocks laid out in large regions taken from a (morVenArena). False when the allocator
    // refuses (the blocks then come from a as the variables need them).
    bool reserve(ZALLOC* a, const morVenCandSize& most);
    // The allocator the blocks are held from: the arena's after reserve, else the host's.
    ZALLOC* alloc() const;
};

// What the binning of a variable uses besides the context.
struct morVenBinner {
    KLDR_INSTANCE* instance;   // a KALDERA instance that only this thread uses
    double* elapsed;           // where the time checks keep the seconds since the start
    morVenMemoryGate* gate;    // null when no other variable is binned at the same time
    morVenBinMemory* memory;   // this thread's memory (null: the binning's own)
    double budget = 0;         // bytes a variable's graph may take (0: asked of the host each time)
    const morVenCandSize* size = nullptr;   // the variable's sizes when already found (null: found here)
};

// Bin variable v (which has constraints) and store its bins and status in the context. Returns
// 0 or the code of the KALDERA call that failed (after its message); the caller then marks the
// variable ERROR. A variable without goods or without bads, or whose graph does not fit in
// memory, gets its message and status ERROR here and returns 0. When the time limit runs out
// the status stays as it was.
int morVen_BinVar(morVenCtx* ctx, int v);
// The same with the context's instance and elapsed time replaced by the binner's: a worker
// thread writes only variable v's entries of the context.
int morVen_BinVarWith(morVenCtx* ctx, int v, const morVenBinner& b);

// Update the context's elapsed time; true when it exceeds the time limit.
bool morVen_TimeUp(morVenCtx* ctx);
// The same with the elapsed time kept in *elapsed.
bool morVen_TimeUpAt(const morVenCtx* ctx, double* elapsed);

// The sizes of variable v's graph, as its binning finds them first: MORVEN_BUILT,
// MORVEN_NOMEM or MORVEN_TIMEUP (morVen_CandSize); a variable without goods or without bads
// has none (MORVEN_NOMEM, and its binning says why).
int morVen_VarSize(const morVenCtx* ctx, int v, morVenTimer timer, morVenCandSize* size);

// Bytes a variable's graph may take: half the memory the host says is available (4 GiB when it
// cannot say).
double morVen_MemoryBudget();
