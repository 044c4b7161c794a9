// The vqeavl extension: its slots, the tree objects' operation table, the trees of each step and
// the exports through which the host's loader makes it (vqextent, the factory "vqeavl",
// vqvercn1).
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "frame/support/vercon.h"
#include "host/core/step.h"
#include "host/ext/support/faults.h"
#include "host/ext/support/slots.h"
#include "host/ext/support/step_registry.h"
#include "zav/vqeavl.h"

namespace {

zavx::FaultSwitch g_faults("vqeavl", {"create"});

// A tree: the public record (operation table, root, count), then its descriptor, lock and walk.
struct Tree : VQAVL {
    VQAVLDESC desc{};            // key layout
    std::mutex lock;             // the tree's own lock (avlLockGet / avlLockPut)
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

// The tree operations (see zav/vqeavl.h).
ZTRENODE* opIns(VQAVL* t, ZTRENODE* rec) {
    if (!t || !rec) return nullptr;
    Tree* tr = asTree(t);
    bool bad = false;
    ZTRENODE* r = zavavl::insert(&t->root, rec, [tr](const ZTRENODE* a, const ZTRENODE* b) { return compareKeys(tr, a, b); }, &bad);
    if (r == rec) ++t->count;
    return r;
}

ZTRENODE* opFind(VQAVL* t, const ZTRENODE* key) {
    if (!t || !key) return nullptr;
    Tree* tr = asTree(t);
    return zavavl::find(t->root, key, [tr](const ZTRENODE* a, const ZTRENODE* b) { return compareKeys(tr, a, b); });
}

ZTRENODE* opFirst(VQAVL* t) { return t ? asTree(t)->walk.first(t->root) : nullptr; }
ZTRENODE* opNext(VQAVL* t) { return t ? asTree(t)->walk.next() : nullptr; }

int opLockGet(VQAVL* t) {
    if (!t) return VQ_BADARG;
    asTree(t)->lock.lock();
    return 0;
}

int opLockPut(VQAVL* t) {
    if (!t) return VQ_BADARG;
    asTree(t)->lock.unlock();
    return 0;
}

int opFree(VQAVL* t) {
    if (!t) return VQ_BADARG;
    return g_trees.take(asTree(t)) ? 0 : VQ_BADARG;
}

const VQAVLOPS kOps = {opIns, opFind, opFirst, opNext, opLockGet, opLockPut, opFree};

// Slot 9: avlTreeNew.
int treeNew(void** ext, const VQAVLDESC* desc, VQAVL** tree) {
    if (tree) *tree = nullptr;
    if (!ext || !desc || !tree || desc->count < 1 || desc->keypos < (int32_t)sizeof(ZTRENODE) || desc->version != 1)
        return VQ_BADARG;
    if (desc->kind != VQAVL_BYTES && desc->kind != VQAVL_DOUBLE && desc->kind != VQAVL_INT32) return VQ_BADARG;
    if (g_faults.hit("create")) return VQ_NOMEM;
    std::unique_ptr<Tree> t(new (std::nothrow) Tree);
    if (!t) return VQ_NOMEM;
    t->ops = &kOps;
    t->root = nullptr;
    t->count = 0;
    t->desc = *desc;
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
