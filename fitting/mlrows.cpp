#include "fitting/mlrows.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "zav/calls.h"

namespace {

// A block of n elements of T from the pool; null after completion code 1016.
template <class T>
T* block(ZALLOC* pool, int64_t n) {
    auto* p = static_cast<T*>(xmalloc(pool, (size_t)n * sizeof(T), 0));
    if (!p) {
        xsteprc(ZRC_NOMEM, 0);
        return nullptr;
    }
    // A large block is written once, row by row, and read at every evaluation: large pages
    // spare most of its page faults and translation misses.
    const size_t bytes = (size_t)n * sizeof(T), page = (size_t)1 << 21;
    if (bytes >= 4 * page) {
        const uintptr_t from = ((uintptr_t)p + page - 1) & ~(uintptr_t)(page - 1);
        const uintptr_t to = ((uintptr_t)p + bytes) & ~(uintptr_t)(page - 1);
        if (to > from) madvise((void*)from, to - from, MADV_HUGEPAGE);
    }
    return p;
}

// The first keep elements of *old moved to fresh, which replaces it.
template <class T>
void move(ZALLOC* pool, T** old, T* fresh, int64_t keep) {
    if (*old && keep > 0) std::memcpy(fresh, *old, (size_t)keep * sizeof(T));
    if (*old) xmfree(pool, *old, -1, 0);
    *old = fresh;
}

// Room for cap rows; the rows kept so far move with the blocks. False (the cache unchanged)
// when the pool refuses a block.
bool reserve(ZMLROWS* r, int64_t cap) {
    auto* x = block<double>(r->pool, cap * std::max(r->width, 1));
    auto* level = x ? block<int32_t>(r->pool, cap) : nullptr;
    auto* freq = level ? block<double>(r->pool, cap) : nullptr;
    if (!freq) {
        if (x) xmfree(r->pool, x, -1, 0);
        if (level) xmfree(r->pool, level, -1, 0);
        return false;
    }
    move(r->pool, &r->x, x, r->nobs * r->width);
    move(r->pool, &r->level, level, r->nobs);
    move(r->pool, &r->freq, freq, r->nobs);
    r->cap = cap;
    return true;
}

}  // namespace

ZMLROWS* zmlrowsnew(ZALLOC* pool, int32_t width, int64_t expect) {
    auto* r = static_cast<ZMLROWS*>(xmalloc(pool, sizeof(ZMLROWS), 0x3006));
    if (!r) {
        xsteprc(ZRC_NOMEM, 0);
        return nullptr;
    }
    r->pool = pool;
    r->width = std::max(width, 0);
    if (expect > 0) reserve(r, expect);
    return r;
}

void zmlrowadd(ZMLROWS* r, const double* x, int32_t level, double freq) {
    if (r->nobs == r->cap && !reserve(r, std::max<int64_t>(256, 2 * r->cap))) return;   // the step ends
    if (r->width > 0) std::memcpy(r->x + r->nobs * r->width, x, (size_t)r->width * sizeof(double));
    r->level[r->nobs] = level;
    r->freq[r->nobs] = freq;
    ++r->nobs;
}
