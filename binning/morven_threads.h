// Binning the variables on the host's threads: each thread takes the next variable in order
// while time remains and bins it with a KALDERA instance of its own; the variables' log lines
// are held and written afterwards in the order of the variables, so that the log, OUTPUT= and
// STATUS= are those of a run on one thread.
#pragma once

#include <condition_variable>
#include <mutex>

#include "binning/morven_ctx.h"

// Memory shared by the variables binned at the same time: each holds the bytes its graph may
// take (at most the budget) while it is built and solved; a variable waits while the others
// hold so much that its own would not fit. A variable alone never waits.
struct morVenMemoryGate {
    std::mutex mu;
    std::condition_variable freed;
    double budget = 0;   // bytes the graphs may take together
    double held = 0;     // bytes held now
};

// Holds bytes of a gate (none when the gate is null) from its making to its end.
class morVenMemoryHold {
public:
    morVenMemoryHold(morVenMemoryGate* gate, double bytes);
    ~morVenMemoryHold();
    morVenMemoryHold(const morVenMemoryHold&) = delete;
    morVenMemoryHold& operator=(const morVenMemoryHold&) = delete;

private:
    morVenMemoryGate* gate_;
    double bytes_;
};

// Threads the step may bin on: CPUCOUNT when THREADS allows threads, else 1; never more than
// the variables to bin.
int morVen_Threads(const morVenCtx* ctx);

// Whether variable v is binned: it has constraints and its rows were not refused.
bool morVen_Binnable(const morVenCtx* ctx, int v);

// Bin the variables on threads threads (the calling thread being one of them), as
// morVen_BinAll does on one. Fewer threads are used when the host cannot make more.
void morVen_BinOnThreads(morVenCtx* ctx, int threads);
