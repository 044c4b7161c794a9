// vqepdl, the host's thread-pool extension: a pool of a fixed number of worker threads that run
// queued work items in the order they were queued.
//
// A user loads it with vqExtensionLoad(toolkit, u"vqepdl", 6, journal), creates a pool with
// tpdlCreate (slot 9 of the extension), queues items with puddleEnque, waits with puddleWait
// and ends the pool with puddleShutdown and puddleDestroy; the extension is released through
// its slot 2 (vqExtensionUnload).
//
// Guarantees:
// - Every queued item is run exactly once, by one of the pool's workers, as worker(pool, item);
//   workers take items first in, first out. The worker's result, if it has one, is not used.
// - puddleWait reports the end of a cycle only when every item queued before and during the
//   wait has returned from the worker: never while an item may still run. Items may queue
//   further items (from any thread); those belong to the same cycle.
// - puddleShutdown and puddleDestroy return only after every worker has ended, so nothing of
//   the pool runs after them. Queued items are run first (or, with VQPDL_SHUT_CANCEL, dropped
//   and counted); an item that has started always finishes.
// - Every failure is a status: a pool that cannot be made (no memory, a worker thread that
//   cannot be started) or an item that cannot be queued is never passed over silently. An item
//   that is refused is not run.
// - A pool still alive when the step that made it ends is shut down by the host (queued items
//   are run after a clean step and dropped after a failed one) and destroyed.
//
// One pool is driven by one thread at a time (create, wait, reset, shutdown, destroy); items may
// be queued from any thread, the pool's workers included. A worker may not wait for, reset,
// shut down or destroy its own pool (refused with VQPDL_E_SELF).
//
// Test switch (not for production use): the fault points "vqepdl.create" (tpdlCreate fails as
// if no worker could be started), "vqepdl.thread" (starting a worker fails; with =N the N-th
// worker started), "vqepdl.enqueue" (puddleEnque fails as if out of memory) and "vqepdl.wait"
// (puddleWait refuses at once, while items may still run) are set through slot 10
// (vqpdlTestFaults) or, for a whole run, through the environment variable ZAV_TEST_FAULTS read
// when the extension is first loaded. Syntax: see host/ext/support/faults.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zav/toolkit.h"

struct VQPDL;

// ---------------------------------------------------------------------------------------------
// Codes (besides 0 and the toolkit's VQ_NOMEM and VQ_BADARG).
constexpr int VQPDL_E_THREAD = (int)0x803FC601;     // a worker thread could not be started
constexpr int VQPDL_E_SHUTDOWN = (int)0x803FC602;   // the pool is shut down and takes no items
constexpr int VQPDL_E_BUSY = (int)0x803FC603;       // items are still queued or running
constexpr int VQPDL_E_ITEM = (int)0x803FC604;       // an item ended by throwing; the cycle failed
constexpr int VQPDL_E_SELF = (int)0x803FC605;       // a worker called a control operation of its own pool

constexpr int VQPDL_MAX_THREADS = 1024;             // the largest worker count a pool takes

// ---------------------------------------------------------------------------------------------
// The pool-creation descriptor handed to tpdlCreate (64 bytes).
using VQPDLWORKER = void (*)(VQPDL* pool, void* item);

constexpr uint32_t VQPDL_F_VALID = 0x80000000;      // always set: this layout of the descriptor
constexpr uint32_t VQPDL_F_FPENV = 0x20000000;      // workers take the creating thread's
                                                    // floating-point environment; without it
                                                    // they run with the defaults (all
                                                    // exceptions masked, rounding to nearest)
struct VQPDLSPEC {
    int64_t threads;        // 0: worker count n (1 to VQPDL_MAX_THREADS); the pool keeps n workers
    int64_t maxthreads;     // 8: largest worker count, at least n (the pool never grows past n)
    int64_t minthreads;     // 16: smallest worker count, 1 to n
    VQPDLWORKER worker;     // 24: the routine that runs one item
    void* context;          // 32: kept in the pool object for the worker (may be null)
    int64_t reserved40;     // 40: zero
    uint32_t flags;         // 48: VQPDL_F_VALID, optionally VQPDL_F_FPENV; other bits refused
    uint32_t reserved0;     // 52: zero
    uint64_t reserved1;     // 56: zero
};
static_assert(offsetof(VQPDLSPEC, maxthreads) == 8 && offsetof(VQPDLSPEC, minthreads) == 16);
static_assert(offsetof(VQPDLSPEC, worker) == 24 && offsetof(VQPDLSPEC, context) == 32);
static_assert(offsetof(VQPDLSPEC, reserved40) == 40 && offsetof(VQPDLSPEC, flags) == 48);
static_assert(sizeof(VQPDLSPEC) == 64);

// puddleShutdown flags.
constexpr uint32_t VQPDL_SHUT_CANCEL = 1;   // drop the items not yet started (they never run)

// ---------------------------------------------------------------------------------------------
// The pool object and its operation table.
struct VQPDLOPS {
    // Queue one item; flags, r1 and r2 must be 0. 0, VQPDL_E_SHUTDOWN, VQ_NOMEM or VQ_BADARG.
    int (*puddleEnque)(VQPDL* p, void* item, uint32_t flags, void* r1, void* r2);
    // With an event: post it (status 0, or VQPDL_E_ITEM) once every queued item has run, at
    // once when none is queued or running; the call itself returns 0 without waiting. Without
    // an event: return when every queued item has run, with 0 or VQPDL_E_ITEM.
    int (*puddleWait)(VQPDL* p, VQEVENT* done);
    // Start a new cycle after a wait (clears VQPDL_E_ITEM); VQPDL_E_BUSY while items remain.
    int (*puddleReset)(VQPDL* p);
    // Take no further items, run (or with VQPDL_SHUT_CANCEL drop) the queued ones and end the
    // workers; *dropped (may be null) receives the number of items dropped; r must be null.
    int (*puddleShutdown)(VQPDL* p, uint32_t flags, int64_t* dropped, void* r);
    // Shut the pool down when that was not done (queued items run) and free it.
    int (*puddleDestroy)(VQPDL* p);
};
struct VQPDL {
    const VQPDLOPS* ops;    // 0: the operation table
    void* context;          // 8: the descriptor's context word, for the worker
    int32_t threads;        // 16: the number of workers
    int32_t reserved;       // 20
};
static_assert(offsetof(VQPDL, context) == 8 && offsetof(VQPDL, threads) == 16);

// ---------------------------------------------------------------------------------------------
// Slots of the extension (after the loader's 0-2; 6 is its destroy routine, which the loader
// calls on release).
using VQPDLCREATE = int (*)(void** ext, const VQPDLSPEC* spec, VQPDL** pool);
using VQPDLFAULTS = int (*)(void** ext, const char* spec);
constexpr int VQPDL_SLOT_CREATE = 9;    // tpdlCreate(ext, &spec, &pool): 0 and the pool, or a code
constexpr int VQPDL_SLOT_FAULTS = 10;   // test switch: vqpdlTestFaults(ext, "vqepdl.enqueue=2")
constexpr int VQPDL_SLOT_COUNT = 12;

// ---------------------------------------------------------------------------------------------
// Calls by name.
inline int tpdlCreate(void** ext, const VQPDLSPEC* spec, VQPDL** pool) {
    return reinterpret_cast<VQPDLCREATE>(ext[VQPDL_SLOT_CREATE])(ext, spec, pool);
}
inline int vqpdlTestFaults(void** ext, const char* spec) {
    return reinterpret_cast<VQPDLFAULTS>(ext[VQPDL_SLOT_FAULTS])(ext, spec);
}
inline int puddleEnque(VQPDL* p, void* item, uint32_t flags = 0, void* r1 = nullptr, void* r2 = nullptr) {
    return p->ops->puddleEnque(p, item, flags, r1, r2);
}
inline int puddleWait(VQPDL* p, VQEVENT* done) { return p->ops->puddleWait(p, done); }
inline int puddleReset(VQPDL* p) { return p->ops->puddleReset(p); }
inline int puddleShutdown(VQPDL* p, uint32_t flags = 0, int64_t* dropped = nullptr, void* r = nullptr) {
    return p->ops->puddleShutdown(p, flags, dropped, r);
}
inline int puddleDestroy(VQPDL* p) { return p->ops->puddleDestroy(p); }
