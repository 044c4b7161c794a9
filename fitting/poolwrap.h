// The thread pool of the threaded passes: a record over one pool of the host's pool extension
// vqepdl, created with a worker routine, fed one item at a time and waited for.
//
// A pool that cannot be had never loses work: the record then runs every item on the calling
// thread, at once, with the worker the pool would have used. A refused item runs the same way,
// and a wait that the pool refuses ends the pool (its queued items run, its workers end) before
// it returns, so that nothing of the pool runs after zpudlwt and the caller may free or read
// every item. Each of these failures is reported once per record with a warning (completion
// code 4); the results are those of the calling thread.
#pragma once

#include <cstdint>

#include "zav/vqepdl.h"

struct ZSWPCHK;

// The pool record of a threaded pass. The first eight fields are the threaded sweep's; the
// rest belong to the pool operations.
struct ZPUDL {
    void* pdlext;          // the host pool extension (threaded mode)
    void* pdlpool;         // the pool object (threaded mode)
    int32_t pdlthreads;    // T, the number of threads
    int32_t pdlorder;      // n, the order of the matrices swept
    ZSWPCHK* pdlchunks;    // T work items (threaded mode)
    double* pdlwork;       // n doubles (single-thread mode) or 2n (w1 then w2)
    uint8_t pdlsingle;     // 1: every pivot goes to the host sweep xsweep
    uint8_t pdlinline;     // 1: items run on the calling thread (the pool failed or is absent)
    uint8_t pdltold;       // 1: a pool failure of this record was reported
    uint8_t pad_[5];
    double pdlsecs;        // seconds spent in threaded pivots
    VQPDLWORKER pdlworker; // the routine that runs one item
    VQPDL pdlself;         // what the worker receives as its pool when an item runs here
};

// zpudi flag bit 0: a pool that cannot be had is reported (else only its result says so).
constexpr int32_t ZPUDI_REPORT = 1;

// Create a pool of n threads (n at least 1) running worker(pool, item); pool->context is
// context. 0 success; 1 the extension failed to load, 2 the pool failed to be created; after
// 1 or 2 the record runs every item on the calling thread.
int32_t zpudi(ZPUDL* p, int32_t n, int32_t flags, VQPDLWORKER worker, void* context = nullptr);
// Queue one item; a refused item is run on the calling thread. 0 queued, 1 run here.
int32_t zpudleq(ZPUDL* p, void* item);
// Return when every item queued so far has run. 0, or 1 when the pool failed and was ended (the
// record then runs further items on the calling thread).
int32_t zpudlwt(ZPUDL* p);
// Shut the pool down (queued items run first), destroy it and release the extension.
void zpudlt(ZPUDL* p);
