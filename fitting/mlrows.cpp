#include "fitting/mlrows.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fitting/poolwrap.h"
#include "zav/calls.h"

namespace {

// A block of n elements of T from the pool; null when the pool refuses it.
template <class T>
T* block(ZALLOC* pool, int64_t n) {
    auto* p = static_cast<T*>(xmalloc(pool, (size_t)n * sizeof(T), 0));
    if (!p) return nullptr;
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

// The first keep elements of *old moved to fresh, which replaces it (an old block the pool does
// not own is only copied).
template <class T>
void move(ZALLOC* pool, T** old, T* fresh, int64_t keep, bool owned = true) {
    if (*old && keep > 0) std::memcpy(fresh, *old, (size_t)keep * sizeof(T));
    if (*old && owned) xmfree(pool, *old, -1, 0);
    *old = fresh;
}

}  // namespace

bool zmlrowsreserve(ZMLROWS* r, int64_t cap) {
    if (cap <= r->cap && !r->borrowed) return true;
    cap = std::max(cap, r->cap);
    auto* x = block<double>(r->pool, cap * std::max(r->cols, 1));
    auto* level = x ? block<int32_t>(r->pool, cap) : nullptr;
    auto* freq = level ? block<double>(r->pool, cap) : nullptr;
    if (!freq) {
        if (x) xmfree(r->pool, x, -1, 0);
        if (level) xmfree(r->pool, level, -1, 0);
        return false;
    }
    if (r->borrowed) {
        // The design columns of every borrowed row, now rows of their own.
        const int32_t c = r->cols;
        for (int64_t i = 0; i < r->nobs; ++i)
            std::memcpy(x + i * c, r->x + i * r->width, (size_t)c * sizeof(double));
        r->x = x;
        r->width = c;
        r->borrowed = 0;
    } else {
        move(r->pool, &r->x, x, r->nobs * r->width);
    }
    move(r->pool, &r->level, level, r->nobs);
    move(r->pool, &r->freq, freq, r->nobs);
    r->cap = cap;
    return true;
}

namespace {

// Room for cap rows; a refused block ends the step with completion code 1016.
bool reserve(ZMLROWS* r, int64_t cap) {
    if (zmlrowsreserve(r, cap)) return true;
    xsteprc(ZRC_NOMEM, 0);
    return false;
}

}  // namespace

ZMLROWS* zmlrowsnew(ZALLOC* pool, int32_t width, int64_t expect) {
    auto* r = static_cast<ZMLROWS*>(xmalloc(pool, sizeof(ZMLROWS), 0x3006));
    if (!r) {
        xsteprc(ZRC_NOMEM, 0);
        return nullptr;
    }
    r->pool = pool;
    r->width = r->cols = std::max(width, 0);
    if (expect > 0) reserve(r, expect);
    return r;
}

void zmlrowsoverflow(ZMLROWS* r, const ZMLOVER* over, int64_t allow) {
    r->over = over;
    r->allow = std::max<int64_t>(allow, 0);
}

void zmlrowsseal(ZMLROWS* r) {
    if (r->over && r->spilled > 0 && !r->over->seal(r->over->self)) xsteprc(ZRC_UTILREAD, 0);
}

ZMLROWREADER::~ZMLROWREADER() {
    if (reader_) r_->over->close(reader_);
}

bool ZMLROWREADER::row(int64_t i, const double** x, int32_t* level, double* freq) {
    const int64_t inmem = zmlrowsinmem(r_);
    if (i < inmem) {
        *x = r_->x + i * r_->width;
        *level = r_->level[i];
        *freq = r_->freq[i];
        return true;
    }
    if (!reader_ && !(reader_ = r_->over->open(r_->over->self))) {
        xsteprc(ZRC_UTILREAD, 0);
        return false;
    }
    if (r_->over->row(reader_, i - inmem, x, level, freq)) return true;
    xsteprc(ZRC_UTILREAD, 0);
    return false;
}

void zmlrowadd(ZMLROWS* r, const double* x, int32_t level, double freq) {
    if (r->over && (r->spilled > 0 || r->nobs >= r->allow)) {
        // The memory allowance is full: the row goes to the overflow store.
        const int32_t rc = r->over->put(r->over->self, x, level, freq);
        if (rc < 0) {
            xsteprc(ZRC_UTILREAD, 0);
            return;
        }
        if (rc == 0) {
            ++r->spilled;
            ++r->nobs;
            return;
        }
        r->over = nullptr;   // no store to be had: the rows stay in memory
    }
    if (r->borrowed && !reserve(r, r->cap)) return;   // the step ends
    if (r->nobs == r->cap) {
        int64_t grow = std::max<int64_t>(256, 2 * r->cap);
        if (r->over) grow = std::min(grow, r->allow);
        if (!reserve(r, grow)) return;   // the step ends
    }
    if (r->width > 0) std::memcpy(r->x + r->nobs * r->width, x, (size_t)r->width * sizeof(double));
    r->level[r->nobs] = level;
    r->freq[r->nobs] = freq;
    ++r->nobs;
}

void zmlrowput(ZMLROWS* r, int64_t i, const double* x, int32_t level, double freq) {
    if (r->cols > 0) std::memcpy(r->x + i * r->width, x, (size_t)r->cols * sizeof(double));
    r->level[i] = level;
    r->freq[i] = freq;
}

void zmlrowpack(ZMLROWS* r, int64_t n, bool withx) {
    const int64_t w = r->width;
    int64_t k = 0;
    for (int64_t i = 0; i < n; ++i) {
        if (r->level[i] < 0) continue;
        if (k != i) {
            if (withx && r->cols > 0) std::memmove(r->x + k * w, r->x + i * w, (size_t)r->cols * sizeof(double));
            r->level[k] = r->level[i];
            r->freq[k] = r->freq[i];
        }
        ++k;
    }
    r->nobs = k;
}

void zmlrowsborrow(ZMLROWS* r, const double* x, int32_t stride, int64_t n) {
    if (r->x && !r->borrowed) xmfree(r->pool, r->x, -1, 0);
    r->x = const_cast<double*>(x);
    r->width = stride;
    r->borrowed = 1;
    r->nobs = n;
}

namespace {

// One thread's share of the first touch: the pages of [from, to) of up to three blocks.
struct TouchItem {
    char* from[3];
    char* to[3];
};

void touchWork(VQPDL*, void* p) {
    const auto* it = static_cast<const TouchItem*>(p);
    constexpr size_t kPage = 4096;
    for (int b = 0; b < 3; ++b)
        for (volatile char* c = it->from[b]; c < it->to[b]; c += kPage) *c = 0;
}

}  // namespace

void zmlrowstouch(ZMLROWS* r, int32_t threads) {
    if (r->borrowed || r->cap <= r->nobs) return;
    const int64_t rows = r->cap - r->nobs;
    char* base[3] = {reinterpret_cast<char*>(r->x + r->nobs * r->width), reinterpret_cast<char*>(r->level + r->nobs),
                     reinterpret_cast<char*>(r->freq + r->nobs)};
    const int64_t size[3] = {rows * r->width * (int64_t)sizeof(double), rows * (int64_t)sizeof(int32_t),
                             rows * (int64_t)sizeof(double)};
    const int64_t bytes = size[0] + size[1] + size[2];
    const int32_t T = (int32_t)std::clamp<int64_t>(bytes / kTouchPerThread, 1, std::max(threads, 1));
    if (T < 2) return;   // the rows' own writes touch the pages as cheaply
    std::vector<TouchItem> items((size_t)T);
    for (int32_t t = 0; t < T; ++t)
        for (int b = 0; b < 3; ++b) {
            items[t].from[b] = base[b] + size[b] * t / T;
            items[t].to[b] = base[b] + size[b] * (t + 1) / T;
        }
    ZPUDL pool{};
    zpudi(&pool, T, 0, touchWork);
    for (TouchItem& it : items) zpudleq(&pool, &it);
    zpudlwt(&pool);
    zpudlt(&pool);
}
