#include "binning/morven_arena.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>

#include "zav/calls.h"

namespace {

constexpr size_t kLargePage = (size_t)2 << 20;   // the system's large page on x86-64
constexpr size_t kRegion = (size_t)8 << 20;      // the least region taken at once
constexpr size_t kAlign = 64;                    // blocks start on cache lines

}  // namespace

const ZALLOCOPS morVenArena::kOps = {&morVenArena::take, &morVenArena::give};

morVenArena::morVenArena(ZALLOC* parent) : parent_(parent) {
    self_.hdr.ops = &kOps;
    self_.arena = this;
}

morVenArena::~morVenArena() {
    for (const Region& r : regions_) xmfree(parent_, r.block, -1, 4);
}

size_t morVenArena::regionBytes() const {
    size_t n = 0;
    for (const Region& r : regions_) n += r.size;
    return n;
}

bool morVenArena::inRegion(const void* p) const {
    const char* c = static_cast<const char*>(p);
    for (const Region& r : regions_)
        if (c >= r.from && c < r.from + r.size) return true;
    return false;
}

// The last region when it has room for bytes, else a new region of at least that many (null
// when the parent refuses it).
morVenArena::Region* morVenArena::roomFor(size_t bytes) {
    if (!regions_.empty() && regions_.back().size - regions_.back().used >= bytes) return &regions_.back();
    if (bytes > SIZE_MAX / 2 - 2 * kLargePage) return nullptr;
    const size_t size = (std::max(bytes, kRegion) + kLargePage - 1) / kLargePage * kLargePage;
    void* block = xmalloc(parent_, size + kLargePage, 0x3004);
    if (!block) {
        xerrset(0);
        return nullptr;
    }
    char* from = reinterpret_cast<char*>(((uintptr_t)block + kLargePage - 1) & ~(uintptr_t)(kLargePage - 1));
    try {
        regions_.push_back({block, from, 0, size, 0});
    } catch (...) {
        xmfree(parent_, block, -1, 4);
        return nullptr;
    }
    return &regions_.back();
}

void* morVenArena::take(ZALLOC* a, size_t size, uint32_t flags) {
    morVenArena& arena = *reinterpret_cast<Self*>(a)->arena;
    if (arena.sealed_) return xmalloc(arena.parent_, size, flags);
    const size_t bytes = (std::max<size_t>(size, 1) + kAlign - 1) / kAlign * kAlign;
    if (bytes < size) return nullptr;
    Region* r = arena.roomFor(bytes);
    if (!r) return xmalloc(arena.parent_, size, flags);
    char* p = r->from + r->used;
    r->used += bytes;
    // The large pages the blocks now cover whole, before their first touch (advice only: without
    // large pages the region still works).
    const size_t whole = r->used / kLargePage * kLargePage;
    if (whole > r->advised) {
        madvise(r->from + r->advised, whole - r->advised, MADV_HUGEPAGE);
        r->advised = whole;
    }
    if (flags & ZALLOC_ZERO) std::memset(p, 0, size);
    return p;
}

int morVenArena::give(ZALLOC* a, void* block, int64_t size, uint32_t flags) {
    morVenArena& arena = *reinterpret_cast<Self*>(a)->arena;
    if (!block || arena.inRegion(block)) return 0;
    return xmfree(arena.parent_, block, size, flags);
}

