// The vqepdl extension: its slots, the pool objects' operation table, the pools of each step
// and the exports through which the host's loader makes it (vqextent, the factory "vqepdl",
// vqvercn1).
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "frame/support/vercon.h"
#include "host/core/step.h"
#include "host/ext/support/faults.h"
#include "host/ext/support/step_registry.h"
#include "host/ext/support/slots.h"
#include "host/ext/vqepdl/pool.h"
#include "zav/vqepdl.h"

namespace {

using zavx::WorkerPool;

zavx::FaultSwitch g_faults("vqepdl", {"create", "thread", "enqueue", "wait"});

zavx::StepRegistry<WorkerPool> g_pools;   // live pools by the step that made them

WorkerPool* asPool(VQPDL* p) { return static_cast<WorkerPool*>(p); }

// The pool objects' operations (see zav/vqepdl.h): arguments checked, then the pool's own.
int opEnque(VQPDL* p, void* item, uint32_t flags, void* r1, void* r2) {
    if (!p || flags != 0 || r1 || r2) return VQ_BADARG;
    return asPool(p)->enqueue(item);
}

int opWait(VQPDL* p, VQEVENT* done) {
    if (!p) return VQ_BADARG;
    int status = asPool(p)->wait(done);
    // As after joining any worker: a completion code an item raised now ends the step.
    if (!done) zavh::checkAfterJoin();
    return status;
}

int opReset(VQPDL* p) { return p ? asPool(p)->reset() : VQ_BADARG; }

int opShutdown(VQPDL* p, uint32_t flags, int64_t* dropped, void* r) {
    if (dropped) *dropped = 0;
    if (!p || (flags & ~VQPDL_SHUT_CANCEL) || r) return VQ_BADARG;
    return asPool(p)->shutdown((flags & VQPDL_SHUT_CANCEL) != 0, dropped);
}

// Shut down (queued items run) and free; a worker may not destroy its own pool.
int opDestroy(VQPDL* p) {
    if (!p) return VQ_BADARG;
    if (asPool(p)->isOwnWorker()) return VQPDL_E_SELF;
    std::unique_ptr<WorkerPool> w = g_pools.take(p);
    if (!w) return VQ_BADARG;
    w.reset();   // shuts down (queued items run) and frees
    return 0;
}

const VQPDLOPS kOps = {opEnque, opWait, opReset, opShutdown, opDestroy};

// Slot 9: tpdlCreate.
int createPool(void** ext, const VQPDLSPEC* spec, VQPDL** pool) {
    if (pool) *pool = nullptr;
    if (!ext || !spec || !pool) return VQ_BADARG;
    std::unique_ptr<WorkerPool> w;
    int status = WorkerPool::create(*spec, &kOps, g_faults, &w);
    if (status != 0) return status;
    VQPDL* key = w.get();
    if (!g_pools.add(zavh::currentStepId(), std::move(w))) return VQ_NOMEM;   // the pool has ended
    *pool = key;
    return 0;
}

// Slot 10: the test switch.
int setFaults(void**, const char* spec) { return g_faults.set(spec ? spec : "") ? 0 : VQ_BADARG; }

// When a step ends, its pools that are still alive are shut down and freed: after a clean step
// their queued items run, after a failed one they are dropped (what they would touch is being
// released).
void endStepPools(uint64_t step, bool ok) {
    for (auto& w : g_pools.takeStep(step)) w->shutdown(!ok, nullptr);
}

}  // namespace

// Before each load: the step-end handler (once per process) and the run's test switch.
extern "C" __attribute__((visibility("default"))) int vqextent(VQTOOLKIT*) {
    static std::once_flag once;
    std::call_once(once, [] { zavh::addStepEndHandler(endStepPools); });
    g_faults.setFromEnvironmentOnce();
    return 0;
}

// The factory: a new slot array for each load.
extern "C" __attribute__((visibility("default"))) void** vqepdl(void*, VQJOURNAL*) {
    void** slots = zavx::newSlots(VQPDL_SLOT_COUNT);
    if (!slots) return nullptr;
    slots[VQPDL_SLOT_CREATE] = reinterpret_cast<void*>(&createPool);
    slots[VQPDL_SLOT_FAULTS] = reinterpret_cast<void*>(&setFaults);
    return slots;
}

// The version record.
extern "C" __attribute__((visibility("default"))) void vqvercn1(void* record) {
    ZVERCON v = zmakevercon("vqepdl", "EXTENSION VQEPDL thread pools");
    std::memcpy(record, &v, sizeof v);
}
