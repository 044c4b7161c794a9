// The pool operations of the threaded passes over the host's pool extension vqepdl, with the
// calling thread standing in for a pool that fails.
#include "fitting/poolwrap.h"

#include <cstring>

#include "frame/support/messages.h"
#include "frame/support/modglobals.h"
#include "zav/calls.h"

namespace {

constexpr uint32_t kSpecFlags = 0xa0000000u;   // the descriptor's layout bit and the FP-environment bit
constexpr int kWarning = 4;

// Report a failure of the record's pool once: the failing operation and that the work runs on
// the calling thread.
void tell(ZPUDL* p, const char* what) {
    if (p->pdltold) return;
    p->pdltold = 1;
    xlogf("%2z%s: the work of the threaded pass runs on the procedure's thread.", what);
    xsteprc(kWarning, 0);
}

// Run one item here with the worker the pool would have used.
void runHere(ZPUDL* p, void* item) {
    VQPDL* as = p->pdlpool ? static_cast<VQPDL*>(p->pdlpool) : &p->pdlself;
    if (p->pdlworker) p->pdlworker(as, item);
}

// End the pool: its queued items run, its workers end; nothing of it runs afterwards.
void endPool(ZPUDL* p) {
    auto* pool = static_cast<VQPDL*>(p->pdlpool);
    if (!pool) return;
    puddleShutdown(pool, 0, nullptr, nullptr);
    puddleDestroy(pool);
    p->pdlpool = nullptr;
}

}  // namespace

int32_t zpudi(ZPUDL* p, int32_t n, int32_t flags, VQPDLWORKER worker, void* context) {
    p->pdlext = nullptr;
    p->pdlpool = nullptr;
    p->pdlworker = worker;
    p->pdlself = VQPDL{nullptr, context, 1, 0};
    p->pdlinline = 1;
    p->pdltold = 0;
    const bool report = (flags & ZPUDI_REPORT) != 0;
    void** ext = vqExtensionLoad(ztoolkit(), u"vqepdl", 6, nullptr);
    if (!ext) {
        if (report) tell(p, "vqExtensionLoad failed in zpudi");
        return 1;
    }
    p->pdlext = ext;
    VQPDLSPEC spec{};
    spec.threads = n < 1 ? 1 : n;
    spec.maxthreads = spec.threads;
    spec.minthreads = 1;
    spec.worker = worker;
    spec.context = context;
    spec.flags = kSpecFlags;
    VQPDL* pool = nullptr;
    if (tpdlCreate(ext, &spec, &pool) != 0 || !pool) {
        if (report) tell(p, "tpdlCreate failed in zpudi");
        return 2;
    }
    p->pdlpool = pool;
    p->pdlinline = 0;
    return 0;
}

int32_t zpudleq(ZPUDL* p, void* item) {
    if (!p->pdlinline && p->pdlpool) {
        if (puddleEnque(static_cast<VQPDL*>(p->pdlpool), item, 0, nullptr, nullptr) == 0) return 0;
        // The refused item and every later one run here; the items already queued keep running
        // in the pool until the wait.
        tell(p, "puddleEnque failed");
        p->pdlinline = 1;
    }
    runHere(p, item);
    return 1;
}

int32_t zpudlwt(ZPUDL* p) {
    auto* pool = static_cast<VQPDL*>(p->pdlpool);
    if (!pool) return 0;
    VQEVENT* done = vqEventCreate(ztoolkit(), 0);
    if (done && puddleWait(pool, done) == 0) {
        VQEVENT* list[1] = {done};
        int index = -1;
        int status = 0;
        if (zuthrcall(nullptr, 1, list, &index, 0, -1) != 0 || index != 0) {
            // The event may still be posted: it goes only after the pool has ended.
            tell(p, "zpudlwt failed");
            endPool(p);
            eventFree(done);
            p->pdlinline = 1;
            return 1;
        }
        eventTest(done, &status);
        eventFree(done);
        if (status == 0 && puddleReset(pool) == 0) return 0;
        if (status == VQPDL_E_ITEM) {
            // Every item has returned, one of them by throwing: its work is lost.
            puddleReset(pool);
            xbug("a work item of the thread pool failed");
            xsteprc(ZRC_FAIL, 0);
            return 1;
        }
    } else if (done) {
        eventFree(done);
    }
    // The wait cannot be had: end the pool, which runs what is queued and waits for its workers,
    // so that nothing may still run when the caller reads or frees the items.
    tell(p, "zpudlwt failed");
    endPool(p);
    p->pdlinline = 1;
    return 1;
}

void zpudlt(ZPUDL* p) {
    endPool(p);
    if (p->pdlext) vqExtensionUnload(static_cast<void**>(p->pdlext));
    p->pdlext = nullptr;
    p->pdlinline = 1;
}
