// The vqeavl extension: its slots, the tree objects' operation table, the trees of each step and
// the exports through which the host's loader makes it (vqextent, the factory "vqeavl",
// vqvercn1).
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "frame/support/vercon.h"
#include "host/core/step.h"
#include "host/ext/support/faults.h"
#include "host/ext/support/slots.h"
#include "host/ext/support/step_registry.h"
#include "host/ext/vqeavl/near_remove.h"
#include "host/ext/vqeavl/two_mode_lock.h"
#include "zav/vqeavl.h"

namespace {

zavx::FaultSwitch g_faults("vqeavl", {"create"});

// A tree: the public record (operation table, root, count), then its descriptor, ordering, lock
// and walk.
struct Tree : VQAVL {
    VQAVLDESC desc{};            // key layout and kind
    VQAVLCMP cmp = nullptr;      // kind 2: the caller's ordering
    void* ctx = nullptr;         //         and its context
    const VQAVLRTNS* rtns = nullptr;   // kind 0: the caller's routines
    VQAVLROOT rec{};             // kind 0: the root record handed to them
    zavx::TwoModeLock lock;      // the tree's lock
    std::atomic<bool> shared{false};   // operations run inside the lock
    zavavl::Walk walk;           // the open in-order walk
};

zavx::StepRegistry<Tree> g_trees;   // live trees by the step that made them

Tree* asTree(VQAVL* t) { return static_cast<Tree*>(t); }

// Key bytes of a record.
const char* keyOf(const Tree* t, const ZTRENODE* rec) { return reinterpret_cast<const char*>(rec) + t->desc.keypos; }

// The ordering of the tree's keys: negative, zero or positive as a orders before, with or after b.
int compareKeys(const Tree* t, const ZTRENODE* a, const ZTRENODE* b) {
    const char* ka = keyOf(t, a);
    const char* kb = keyOf(t, b);
    switch (t->desc.kind) {
    case VQAVL_ORDER:
        return t->cmp(t->ctx, a, b);
    case VQAVL_BYTES:
        return std::memcmp(ka, kb, (size_t)t->desc.count);
    case VQAVL_DOUBLE:
        for (int32_t i = 0; i < t->desc.count; ++i) {
            double x, y;
            std::memcpy(&x, ka + 8 * i, 8);
            std::memcpy(&y, kb + 8 * i, 8);
            if (x < y) return -1;
            if (x > y) return 1;
            uint64_t bx, by;
            std::memcpy(&bx, &x, 8);
            std::memcpy(&by, &y, 8);
            if (bx != by) return bx < by ? -1 : 1;
        }
        return 0;
    default:
        for (int32_t i = 0; i < t->desc.count; ++i) {
            int32_t x, y;
            std::memcpy(&x, ka + 4 * i, 4);
            std::memcpy(&y, kb + 4 * i, 4);
            if (x != y) return x < y ? -1 : 1;
        }
        return 0;
    }
}

// The tree's ordering as a callable for the routines of zav/avltree.h.
auto orderOf(const Tree* t) {
    return [t](const ZTRENODE* a, const ZTRENODE* b) { return compareKeys(t, a, b); };
}

// The tree's lock while the tree is shared (its operations then run inside it); null otherwise.
VQLOCK* lockIfShared(Tree* t) { return t->shared.load(std::memory_order_acquire) ? &t->lock : nullptr; }

// The count changes inside a routine's lock or in a shared tree's lock, so it is counted atomically.
void addCount(VQAVL* t, int64_t n) { std::atomic_ref<int64_t>(t->count).fetch_add(n, std::memory_order_relaxed); }

// The tree operations (see zav/vqeavl.h).
ZTRENODE* opIns(VQAVL* t, ZTRENODE* rec) {
    if (!t || !rec) return nullptr;
    Tree* tr = asTree(t);
    if (tr->rtns) {
        auto* r = static_cast<ZTRENODE*>((tr->shared ? tr->rtns->insl : tr->rtns->ins)(&tr->rec, rec));
        if (r == rec) addCount(t, 1);
        return r;
    }
    VqLockHold use(lockIfShared(tr), 1);
    bool bad = false;
    ZTRENODE* r = zavavl::insert(&t->root, rec, orderOf(tr), &bad);
    if (r == rec) addCount(t, 1);
    return r;
}

ZTRENODE* opFind(VQAVL* t, const ZTRENODE* key) {
    if (!t || !key) return nullptr;
    Tree* tr = asTree(t);
    if (tr->rtns) return static_cast<ZTRENODE*>((tr->shared ? tr->rtns->findl : tr->rtns->find)(&tr->rec, key));
    VqLockHold use(lockIfShared(tr), 0);
    return zavavl::find(t->root, key, orderOf(tr));
}

ZTRENODE* opNear(VQAVL* t, const ZTRENODE* key, ZTRENODE** pred, ZTRENODE** succ) {
    if (pred) *pred = nullptr;
    if (succ) *succ = nullptr;
    if (!t || !key) return nullptr;
    Tree* tr = asTree(t);
    if (tr->rtns)
        return static_cast<ZTRENODE*>((tr->shared ? tr->rtns->nearl : tr->rtns->near)(
            &tr->rec, key, reinterpret_cast<void**>(pred), reinterpret_cast<void**>(succ)));
    VqLockHold use(lockIfShared(tr), 0);
    return zavavl::nearest(t->root, key, orderOf(tr), pred, succ);
}

ZTRENODE* opDel(VQAVL* t, const ZTRENODE* key) {
    if (!t || !key) return nullptr;
    Tree* tr = asTree(t);
    if (tr->rtns) {
        auto* r = static_cast<ZTRENODE*>((tr->shared ? tr->rtns->dell : tr->rtns->del)(&tr->rec, key));
        if (r) addCount(t, -1);
        return r;
    }
    VqLockHold use(lockIfShared(tr), 1);
    ZTRENODE* r = zavavl::remove(&t->root, key, orderOf(tr));
    if (r) addCount(t, -1);
    return r;
}

ZTRENODE* opFirst(VQAVL* t) { return t && !asTree(t)->rtns ? asTree(t)->walk.first(t->root) : nullptr; }
ZTRENODE* opNext(VQAVL* t) { return t && !asTree(t)->rtns ? asTree(t)->walk.next() : nullptr; }

int opLockGet(VQAVL* t) { return t ? lockAcquire(&asTree(t)->lock, 1, 1) : VQ_BADARG; }
int opLockPut(VQAVL* t) { return t ? lockRelease(&asTree(t)->lock) : VQ_BADARG; }

int opShare(VQAVL* t, int on) {
    if (!t) return VQ_BADARG;
    asTree(t)->shared.store(on != 0, std::memory_order_release);
    return 0;
}

int opClear(VQAVL* t) {
    if (!t) return VQ_BADARG;
    Tree* tr = asTree(t);
    lockAcquire(&tr->lock, 1, 1);
    t->root = nullptr;
    tr->rec.root = nullptr;
    std::atomic_ref<int64_t>(t->count).store(0, std::memory_order_relaxed);
    lockRelease(&tr->lock);
    return 0;
}

int opFree(VQAVL* t) {
    if (!t) return VQ_BADARG;
    return g_trees.take(asTree(t)) ? 0 : VQ_BADARG;
}

const VQAVLOPS kOps = {opIns, opFind, opFirst, opNext, opLockGet, opLockPut, opFree, opNear, opDel, opShare, opClear};

// Whether a descriptor can make a tree.
bool usable(const VQAVLDESC* d) {
    switch (d->kind) {
    case VQAVL_ROUTINES: {
        const auto* r = reinterpret_cast<const VQAVLRDESC*>(d);
        const VQAVLRTNS* f = r->rtns;
        return d->version == 0 && d->count >= 1 && d->keypos >= 16 && f && f->ins && f->find && f->near && f->del &&
               f->insl && f->findl && f->nearl && f->dell;
    }
    case VQAVL_ORDER:
        return d->version == 1 && d->keypos >= (int32_t)sizeof(ZTRENODE) &&
               reinterpret_cast<const VQAVLODESC*>(d)->cmp;
    case VQAVL_BYTES:
    case VQAVL_DOUBLE:
    case VQAVL_INT32:
        return d->version == 1 && d->count >= 1 && d->keypos >= (int32_t)sizeof(ZTRENODE);
    default:
        return false;
    }
}

// Slot 9: avlTreeNew.
int treeNew(void** ext, const VQAVLDESC* desc, VQAVL** tree) {
    if (tree) *tree = nullptr;
    if (!ext || !desc || !tree || !usable(desc)) return VQ_BADARG;
    if (g_faults.hit("create")) return VQ_NOMEM;
    std::unique_ptr<Tree> t(new (std::nothrow) Tree);
    if (!t) return VQ_NOMEM;
    t->ops = &kOps;
    t->root = nullptr;
    t->count = 0;
    t->desc = *desc;
    if (desc->kind == VQAVL_ORDER) {
        const auto* o = reinterpret_cast<const VQAVLODESC*>(desc);
        t->cmp = o->cmp;
        t->ctx = o->ctx;
    }
    if (desc->kind == VQAVL_ROUTINES) {
        t->rtns = reinterpret_cast<const VQAVLRDESC*>(desc)->rtns;
        t->rec.keypos = desc->keypos;
        t->rec.lock = &t->lock;
    }
    VQAVL* key = t.get();
    if (!g_trees.add(zavh::currentStepId(), std::move(t))) return VQ_NOMEM;
    *tree = key;
    return 0;
}

// Slot 10: the test switch.
int setFaults(void**, const char* spec) { return g_faults.set(spec ? spec : "") ? 0 : VQ_BADARG; }

// Trees a step did not free are freed when it ends.
void endStepTrees(uint64_t step, bool) { g_trees.takeStep(step); }

}  // namespace

// Before each load: the step-end handler (once per process) and the run's test switch.
extern "C" __attribute__((visibility("default"))) int vqextent(VQTOOLKIT*) {
    static std::once_flag once;
    std::call_once(once, [] { zavh::addStepEndHandler(endStepTrees); });
    g_faults.setFromEnvironmentOnce();
    return 0;
}

// The factory: a new slot array for each load.
extern "C" __attribute__((visibility("default"))) void** vqeavl(void*, VQJOURNAL*) {
    void** slots = zavx::newSlots(VQAVL_SLOT_COUNT);
    if (!slots) return nullptr;
    slots[VQAVL_SLOT_NEW] = reinterpret_cast<void*>(&treeNew);
    slots[VQAVL_SLOT_FAULTS] = reinterpret_cast<void*>(&setFaults);
    return slots;
}

// The version record.
extern "C" __attribute__((visibility("default"))) void vqvercn1(void* record) {
    ZVERCON v = zmakevercon("vqeavl", "EXTENSION VQEAVL balanced trees");
    std::memcpy(record, &v, sizeof v);
}
