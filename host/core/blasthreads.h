// The threads of the BLAS library the modules link. OpenBLAS starts its worker threads when its
// library is loaded, as many as OPENBLAS_NUM_THREADS (else the machine's processors) ask for,
// and ends the process when one cannot be started (as under an address-space limit). Each worker
// it starts (there, or when its count is raised) spins on its processor for about 2^28 cycles
// (0.1 s) before it sleeps, whether or not a call ever gives it work. The host therefore starts
// the library with one thread, whatever the environment asks, and never raises the count: the
// THREADS and CPUCOUNT options alone decide how many processors a step uses. Every module that
// calls BLAS runs its calls on its own threads (a KORVA step holds the library at one thread from
// its set-up to its end), so workers started for a step's budget would only spin on the
// processors the step's threads, or other steps, need.
//
// Its work buffer: a call of level 2 or 3 (and LAPACK) takes a buffer from the library, which
// maps kBlasBufferBytes when no buffer it mapped before is free, and keeps it. When the map
// fails (an address-space limit, strict overcommit) the library tries again for ever. Where
// mapping can fail, the calls between blasCallBegin and blasCallEnd therefore run one at a time
// (so that a buffer is free for each call after the first), and the first call of a thread
// first makes sure the address space holds a buffer; when it does not, the step runs out of
// memory (1016) instead. (Counting the calls in flight instead let several calls of the block
// read's workers in at once with fewer buffers mapped than calls, each then trying to map one
// for ever.)
#pragma once

#include <cstddef>

namespace zavh {

// Before any module is loaded: OPENBLAS_NUM_THREADS=1, over the user's value too (and over
// OMP_NUM_THREADS, which the library reads after it). Threads not yet started cannot fail.
void blasThreadsAtStart();
// At the start of a step: a BLAS thread count above the step's budget is lowered to it; a count
// below it is left (see above). Nothing when no BLAS library is loaded.
void blasThreadsForStep();
// The step's thread budget: the CPUCOUNT option when THREADS is on and 1 otherwise; 1 under an
// address-space limit, where a thread's stack and buffers may not be had.
int blasThreadBudget();

// The address space one caller's work buffer takes, with the library's slack (it maps 128 MiB,
// or 129 MiB through its second allocator, on x86-64).
constexpr size_t kBlasBufferBytes = size_t(130) << 20;

// Before a BLAS or LAPACK call of level 2 or 3 (xblasbegin): 0 go on; otherwise the buffer
// cannot be had: the step ran out of memory (raiseOutOfMemory: on the step thread this unwinds)
// and the caller makes neither the call nor blasCallEnd.
int blasCallBegin();
// After the call (xblasend).
void blasCallEnd();

// blasCallBegin and blasCallEnd around a scope of the host's own BLAS calls.
class BlasCall {
public:
    BlasCall() : ok_(blasCallBegin() == 0) {}
    ~BlasCall() {
        if (ok_) blasCallEnd();
    }
    BlasCall(const BlasCall&) = delete;
    BlasCall& operator=(const BlasCall&) = delete;
    bool ok() const { return ok_; }   // false: make no BLAS call (off the step thread)

private:
    bool ok_;
};

}  // namespace zavh
