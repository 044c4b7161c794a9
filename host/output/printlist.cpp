// Print lists of the host and their mark-release pools.
//
// A print list's pool hands out blocks one after another from chunks; it can record its state
// in two words (xpllink) and be released back to a recorded state, or back to before a block
// (xplfree), which frees everything handed out after that point.
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "host/output/output.h"

namespace zavh::out {

namespace {

struct MarkPool {
    ZALLOC hdr;                                   // allocator object: slot 0 allocates, slot 1 no-op
    std::vector<std::unique_ptr<char[]>> chunks;  // chunk 0 first
    std::vector<size_t> sizes;
    size_t top = 0;                               // bytes used in the last chunk

    void* alloc(size_t n) {
        n = (n + 15) & ~size_t(15);
        if (chunks.empty() || top + n > sizes.back()) {
            size_t sz = n > 4096 ? n : 4096;
            chunks.push_back(std::unique_ptr<char[]>(new (std::nothrow) char[sz]));
            if (!chunks.back()) {
                chunks.pop_back();
                return nullptr;
            }
            sizes.push_back(sz);
            top = 0;
        }
        void* p = chunks.back().get() + top;
        std::memset(p, 0, n);
        top += n;
        return p;
    }
    // Release back to the address p (everything handed out at or after it).
    bool releaseTo(const void* p) {
        const char* c = static_cast<const char*>(p);
        for (size_t k = chunks.size(); k-- > 0;) {
            const char* base = chunks[k].get();
            if (c >= base && c <= base + sizes[k]) {
                chunks.resize(k + 1);
                sizes.resize(k + 1);
                top = (size_t)(c - base);
                return true;
            }
        }
        return false;
    }
    void* mark() const { return chunks.empty() ? nullptr : chunks.back().get() + top; }
};

struct Lists {
    std::mutex mu;
    std::unordered_map<const ZALLOC*, std::unique_ptr<MarkPool>> pools;
    std::unordered_map<const ZPRTLIST*, std::unique_ptr<ZPRTLIST>> lists;
    std::unordered_map<const ZPRTLIST*, std::unique_ptr<uint8_t[]>> entries;
};

Lists& lists() {
    static Lists l;
    return l;
}

MarkPool* poolOf(const ZALLOC* a) {
    auto it = lists().pools.find(a);
    return it == lists().pools.end() ? nullptr : it->second.get();
}

void* opAlloc(ZALLOC* a, size_t n, uint32_t) {
    std::lock_guard<std::mutex> g(lists().mu);
    MarkPool* p = poolOf(a);
    return p ? p->alloc(n) : nullptr;
}
int opFree(ZALLOC*, void*, int64_t, uint32_t) { return 0; }
const ZALLOCOPS kMarkOps = {opAlloc, opFree};

}  // namespace

int plCheck(ZPRTLIST* list, const char*, int32_t last, void*) {
    std::lock_guard<std::mutex> g(lists().mu);
    if (!list || lists().lists.find(list) == lists().lists.end()) return -1;
    if (!list->entries || last < 0 || last > list->nentries) return -1;
    return 0;
}

void* plAlloc(ZALLOC* pool, int64_t size) {
    if (size < 0) return nullptr;
    std::lock_guard<std::mutex> g(lists().mu);
    MarkPool* p = poolOf(pool);
    return p ? p->alloc((size_t)size) : nullptr;
}

int plLink(ZALLOC* pool, void** w1, void** w2) {
    std::lock_guard<std::mutex> g(lists().mu);
    MarkPool* p = poolOf(pool);
    if (!p || !w1 || !w2) return -1;
    *w1 = p->mark();
    *w2 = reinterpret_cast<void*>(p->chunks.size());
    return 0;
}

int plFree(ZALLOC* pool, void* w1, void*) {
    std::lock_guard<std::mutex> g(lists().mu);
    MarkPool* p = poolOf(pool);
    if (!p) return -1;
    if (!w1) {   // a state recorded before anything was handed out
        p->chunks.clear();
        p->sizes.clear();
        p->top = 0;
        return 0;
    }
    return p->releaseTo(w1) ? 0 : -1;
}

ZPRTLIST* makePrintList(int nentries, const std::vector<std::pair<int, int>>& ranges) {
    std::lock_guard<std::mutex> g(lists().mu);
    auto pool = std::make_unique<MarkPool>();
    pool->hdr.ops = &kMarkOps;
    auto list = std::make_unique<ZPRTLIST>();
    std::memset(list.get(), 0, sizeof(ZPRTLIST));
    list->pool = &pool->hdr;
    list->version = ZPL_VERSION;
    list->nentries = nentries;
    size_t bytes = (size_t)(nentries > 0 ? nentries : 0) * ZPL_ENTRYSIZE;
    auto ent = std::make_unique<uint8_t[]>(bytes ? bytes : 1);
    std::memset(ent.get(), 0, bytes ? bytes : 1);
    list->entries = ent.get();
    ZPLRANGE** tail = &list->ranges;
    for (auto [a, b] : ranges) {
        auto* r = static_cast<ZPLRANGE*>(pool->alloc(sizeof(ZPLRANGE)));
        r->first = a;
        r->last = b;
        *tail = r;
        tail = &r->next;
    }
    ZPRTLIST* raw = list.get();
    lists().pools.emplace(&pool->hdr, std::move(pool));
    lists().entries.emplace(raw, std::move(ent));
    lists().lists.emplace(raw, std::move(list));
    return raw;
}

void freePrintList(ZPRTLIST* list) {
    std::lock_guard<std::mutex> g(lists().mu);
    if (!list) return;
    lists().pools.erase(list->pool);
    lists().entries.erase(list);
    lists().lists.erase(list);
}

}  // namespace zavh::out
