#include "fitting/mlrows.h"

#include <algorithm>
#include <cstring>

#include "zav/calls.h"

namespace {

// A block of n elements of T from the pool, the old block's first `keep` elements copied into it.
template <class T>
T* grow(ZALLOC* pool, T* old, int64_t keep, int64_t n) {
    auto* p = static_cast<T*>(xmalloc(pool, (size_t)n * sizeof(T), 0));
    if (!p) {
        xsteprc(ZRC_NOMEM, 0);
        return nullptr;
    }
    if (old && keep > 0) std::memcpy(p, old, (size_t)keep * sizeof(T));
    if (old) xmfree(pool, old, -1, 0);
    return p;
}

}  // namespace

ZMLROWS* zmlrowsnew(ZALLOC* pool, int32_t width) {
    auto* r = static_cast<ZMLROWS*>(xmalloc(pool, sizeof(ZMLROWS), 0x3006));
    if (!r) {
        xsteprc(ZRC_NOMEM, 0);
        return nullptr;
    }
    r->pool = pool;
    r->width = std::max(width, 0);
    return r;
}

void zmlrowadd(ZMLROWS* r, const double* x, int32_t level, double freq) {
    if (r->nobs == r->cap) {
        const int64_t cap = std::max<int64_t>(256, 2 * r->cap);
        r->x = grow(r->pool, r->x, r->nobs * r->width, cap * std::max(r->width, 1));
        r->level = grow(r->pool, r->level, r->nobs, cap);
        r->freq = grow(r->pool, r->freq, r->nobs, cap);
        r->cap = cap;
    }
    if (r->width > 0) std::memcpy(r->x + r->nobs * r->width, x, (size_t)r->width * sizeof(double));
    r->level[r->nobs] = level;
    r->freq[r->nobs] = freq;
    ++r->nobs;
}
