/*
 * Serves memory from pools that can be freed whole. A header before each block links it into its
 * pool's PoolCore, and HostPool and ToolPool wrap that core behind two different interfaces. Pools
 * carry a step number and are listed in a registry, from which freeStepPools collects those of a
 * finished step. Taking a pool out of the registry gives the right to delete it, which keeps two
 * callers from freeing the same one.
 */
#include "host/core/memory.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

namespace zavh {

namespace {

constexpr uint64_t kMagic = 0x5A4156424C4F434Bull;   // marks a live block
constexpr uint64_t kDead = 0xDEADB10CDEADB10Cull;    // marks a freed block

// The size is a multiple of 16, so the memory after the header keeps malloc's alignment.
struct alignas(16) BlockHeader {
    BlockHeader* prev;
    BlockHeader* next;
    size_t size;
    uint64_t magic;
};
static_assert(sizeof(BlockHeader) == 32);

// Counts down to one forced failure; zero or less means off.
std::atomic<int64_t> g_failAfter{0};
std::atomic<uint64_t> g_owner{0};

// With a count of 3, two allocations succeed and the third fails, after which the count is 0 and
// failures stop. The fetch_sub lets just one thread see the value 1.
bool shouldFail() {
    int64_t n = g_failAfter.load();
    if (n <= 0) return false;
    if (g_failAfter.fetch_sub(1) == 1) return true;
    return false;
}

// The blocks of one pool.
struct PoolCore {
    std::mutex mu;
    BlockHeader* head = nullptr;
    int64_t bytes = 0;
    uint64_t step = 0;
    std::string name;
    void* owner = nullptr;                       // the pool object that holds this core
    // freeStepPools sees only the core, so the deletion that knows the real pool type is stored
    // here.
    void (*destroyOwner)(void* owner) = nullptr;  // frees that object

    void* alloc(size_t size, bool zero) {
        if (shouldFail()) return nullptr;
        // Keeps the sum of header and size from wrapping around and the size within the signed
        // byte count.
        if (size > (SIZE_MAX >> 1)) return nullptr;
        auto* h = static_cast<BlockHeader*>(zero ? std::calloc(1, sizeof(BlockHeader) + size)
                                                 : std::malloc(sizeof(BlockHeader) + size));
        if (!h) return nullptr;
        h->size = size;
        h->magic = kMagic;
        h->prev = nullptr;
        // The lock starts here because no other thread can know the block before it is linked.
        std::lock_guard<std::mutex> g(mu);
        h->next = head;
        if (head) head->prev = h;
        head = h;
        bytes += (int64_t)size;
        return h + 1;
    }
    int free(void* block) {
        if (!block) return 0;
        BlockHeader* h = static_cast<BlockHeader*>(block) - 1;
        // A block without the live mark is refused with -1 and the list stays as it was.
        if (h->magic != kMagic) return -1;
        std::lock_guard<std::mutex> g(mu);
        // A block without a predecessor is the head of the list, so the head moves on instead.
        if (h->prev) h->prev->next = h->next;
        else head = h->next;
        if (h->next) h->next->prev = h->prev;
        bytes -= (int64_t)h->size;
        h->magic = kDead;
        std::free(h);
        return 0;
    }
    void freeAll() {
        std::lock_guard<std::mutex> g(mu);
        for (BlockHeader* h = head; h;) {
            // Read before the free, since the header goes with the block.
            BlockHeader* n = h->next;
            h->magic = kDead;
            std::free(h);
            h = n;
        }
        head = nullptr;
        bytes = 0;
    }
    // Deleting a pool frees its blocks too, so pointers into them end with it.
    ~PoolCore() { freeAll(); }
};

struct Registry {
    std::mutex mu;
    std::unordered_set<PoolCore*> pools;
};
Registry& registry() {
    static Registry* r = new Registry;   // outlives every static pool
    return *r;
}

void enroll(PoolCore* c) {
    std::lock_guard<std::mutex> g(registry().mu);
    registry().pools.insert(c);
}
// Looks the address up without reading the pool; true means that this caller removed it and may
// delete it.
bool withdraw(PoolCore* c) {
    std::lock_guard<std::mutex> g(registry().mu);
    return registry().pools.erase(c) == 1;
}

// An allocator-object pool.
struct HostPool {
    // Must stay the first member: the functions in kPoolOps cast the ZALLOC pointer back to a
    // HostPool.
    ZALLOC hdr;
    PoolCore core;
};

void* hpAlloc(ZALLOC* a, size_t size, uint32_t flags) {
    return reinterpret_cast<HostPool*>(a)->core.alloc(size, (flags & ZALLOC_ZERO) != 0);
}
// The size and flags passed in are not used; the block's header holds the size.
int hpFree(ZALLOC* a, void* block, int64_t, uint32_t) { return reinterpret_cast<HostPool*>(a)->core.free(block); }
const ZALLOCOPS kPoolOps = {hpAlloc, hpFree};

HostPool* makeHostPool(const char* name, uint64_t step) {
    auto* p = new (std::nothrow) HostPool;
    if (!p) return nullptr;
    p->hdr.ops = &kPoolOps;
    p->core.step = step;
    p->core.name = name ? name : "";
    p->core.owner = p;
    p->core.destroyOwner = [](void* o) { delete static_cast<HostPool*>(o); };
    enroll(&p->core);
    return p;
}

// A toolkit pool.
struct ToolPool {
    // First for the same reason as in HostPool.
    VQPOOL hdr;
    PoolCore core;
};

void* tpAlloc(VQPOOL* p, size_t size, uint32_t flags) {
    return reinterpret_cast<ToolPool*>(p)->core.alloc(size, (flags & VQPOOL_ZERO) != 0);
}
int tpFree(VQPOOL* p, void* block) { return reinterpret_cast<ToolPool*>(p)->core.free(block); }
int tpDestroy(VQPOOL* p) {
    auto* tp = reinterpret_cast<ToolPool*>(p);
    // A pool that freeStepPools or an earlier call has already withdrawn is not deleted here.
    if (!withdraw(&tp->core)) return VQ_BADARG;
    delete tp;
    return 0;
}
const VQPOOLOPS kToolPoolOps = {tpAlloc, tpFree, tpDestroy};

// The general allocator: a session pool that is never deleted.
HostPool* g_general = nullptr;
HostPool* g_stepAlloc = nullptr;
// Guards the two pointers above. It may be held while the registry's mutex is taken, as
// stepAllocator does through enroll, so the two must not be nested the other way round.
std::mutex g_allocMu;

}  // namespace

void setPoolOwner(uint64_t step) { g_owner.store(step); }
uint64_t poolOwner() { return g_owner.load(); }

ZALLOC* generalAllocator() {
    std::lock_guard<std::mutex> g(g_allocMu);
    if (!g_general) {
        g_general = makeHostPool("general", 0);
        // Out of the registry, freeStepPools(0) cannot free it.
        withdraw(&g_general->core);   // not counted among the session's pools
    }
    return &g_general->hdr;
}

ZALLOC* stepAllocator() {
    std::lock_guard<std::mutex> g(g_allocMu);
    if (!g_stepAlloc) g_stepAlloc = makeHostPool("step", 0);
    return &g_stepAlloc->hdr;
}

// The pool used before is not freed here; it stays registered until the pools of its own step are
// freed.
void beginStepAllocator(uint64_t step) {
    std::lock_guard<std::mutex> g(g_allocMu);
    g_stepAlloc = makeHostPool("step", step);
}

void freeStepPools(uint64_t step) {
    std::vector<PoolCore*> doomed;
    {
        std::lock_guard<std::mutex> g(registry().mu);
        for (PoolCore* c : registry().pools)
            if (c->step == step) doomed.push_back(c);
        // A second loop, because erasing inside the first would invalidate its iterator.
        for (PoolCore* c : doomed) registry().pools.erase(c);
    }
    {
        // Taken after the registry's lock is released, to keep the lock order. The pointer is
        // cleared before the pool is destroyed, so stepAllocator makes a new pool rather than
        // return a freed one.
        std::lock_guard<std::mutex> g(g_allocMu);
        for (PoolCore* c : doomed)
            if (g_stepAlloc && c == &g_stepAlloc->core) g_stepAlloc = nullptr;
    }
    for (PoolCore* c : doomed) c->destroyOwner(c->owner);
}

ZALLOC* newPool(const char* name) {
    HostPool* p = makeHostPool(name, poolOwner());
    return p ? &p->hdr : nullptr;
}

int deletePool(ZALLOC* pool) {
    // Comparing the table refuses allocators that were not made by makeHostPool.
    if (!pool || pool->ops != &kPoolOps) return -1;
    auto* hp = reinterpret_cast<HostPool*>(pool);
    if (hp == g_general) return -1;
    if (!withdraw(&hp->core)) return -1;
    {
        std::lock_guard<std::mutex> g(g_allocMu);
        if (hp == g_stepAlloc) g_stepAlloc = nullptr;
    }
    delete hp;
    return 0;
}

VQPOOL* newToolkitPool(const char* name, uint32_t flags) {
    auto* p = new (std::nothrow) ToolPool;
    if (!p) return nullptr;
    p->hdr.ops = &kToolPoolOps;
    p->core.step = poolOwner();
    p->core.name = name ? name : "";
    p->core.owner = p;
    p->core.destroyOwner = [](void* o) { delete static_cast<ToolPool*>(o); };
    enroll(&p->core);
    return &p->hdr;
}

void* allocate(ZALLOC* a, size_t size, uint32_t flags) { return a ? a->ops->alloc(a, size, flags) : nullptr; }
int release(ZALLOC* a, void* block, int64_t size, uint32_t flags) { return a ? a->ops->free(a, block, size, flags) : -1; }

// The data moves to a new block even when shrinking: going from 100 to 40 bytes copies 40. If the
// allocation fails, the old block is untouched and still belongs to the caller.
void* reallocate(ZALLOC* a, void* block, size_t oldsize, size_t newsize, uint32_t flags) {
    void* n = allocate(a, newsize, flags);
    if (!n) return nullptr;
    if (block) {
        std::memcpy(n, block, oldsize < newsize ? oldsize : newsize);
        release(a, block, (int64_t)oldsize, 4);
    }
    return n;
}

int livePools(uint64_t step) {
    std::lock_guard<std::mutex> g(registry().mu);
    int n = 0;
    for (PoolCore* c : registry().pools)
        if (c->step == step) ++n;
    return n;
}

// Adds the sizes asked for, without the block headers.
int64_t poolBytes(uint64_t step) {
    std::lock_guard<std::mutex> g(registry().mu);
    int64_t n = 0;
    for (PoolCore* c : registry().pools)
        if (c->step == step) n += c->bytes;
    return n;
}

void failAllocationAfter(int64_t n) { g_failAfter.store(n); }

double memoryAvailable() {
    std::ifstream in("/proc/meminfo");
    std::string key;
    double kb = 0;
    std::string unit;
    // Reads a name, a number and a unit at a time: "MemAvailable: 2048 kB" gives 2097152 bytes.
    // The result is 0 when the file or the entry is absent.
    while (in >> key >> kb >> unit)
        if (key == "MemAvailable:") return kb * 1024.0;
    return 0;
}

// Map the whole pages inside [p, p + n) at once (the partial pages at its ends are left to fault).
void populateForWrite(void* p, size_t n) {
#ifdef MADV_POPULATE_WRITE
    constexpr uintptr_t kPage = 4096;
    constexpr size_t kWorth = 64 * kPage;   // below this, faults cost less than the call
    if (n < kWorth) return;
    // The start is rounded up and the end down: p = 0x1800 with n = 0x41000 covers 0x2000 to
    // 0x42000, which is 64 pages.
    const uintptr_t from = ((uintptr_t)p + kPage - 1) & ~(kPage - 1), to = ((uintptr_t)p + n) & ~(kPage - 1);
    // The result is ignored because this only saves time; pages not mapped here are mapped when
    // first written.
    if (to > from) madvise((void*)from, to - from, MADV_POPULATE_WRITE);
#else
    (void)p, (void)n;
#endif
}

}  // namespace zavh
