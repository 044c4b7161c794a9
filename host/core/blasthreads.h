// The threads of the BLAS library the modules link. OpenBLAS starts its worker threads when its
// library is loaded, as many as OPENBLAS_NUM_THREADS (else the machine's processors) ask for,
// and ends the process when one cannot be started (as under an address-space limit). The host
// therefore starts it with one thread and gives it the step's thread budget when a step starts.
#pragma once

namespace zavh {

// Before any module is loaded: OPENBLAS_NUM_THREADS=1 unless the user set it (or
// OMP_NUM_THREADS). Threads not yet started cannot fail.
void blasThreadsAtStart();
// At the start of a step: the BLAS thread count becomes the step's budget, the CPUCOUNT option
// when THREADS is on and 1 otherwise; 1 under an address-space limit, where a thread's stack and
// buffers may not be had. Nothing when no BLAS library is loaded or the user chose a count.
void blasThreadsForStep();
// The thread budget blasThreadsForStep gives (for tests).
int blasThreadBudget();

}  // namespace zavh
