// Checked allocation of design blocks.
#include "design/dalloc.h"

#include "zav/calls.h"

void* zdalloc(ZALLOC* a, int64_t n, uint32_t flags) {
    if (n == 0) return nullptr;
    void* p = (n > 0 && a) ? xmalloc(a, (size_t)n, flags) : nullptr;
    // A negative n never reaches the allocator and lands here too; only a positive size is handed
    // to xerrset, while the completion code is raised either way.
    if (!p) {
        if (n > 0) xerrset(n);
        xsteprc(ZRC_NOMEM, 0);
    }
    return p;
}

void* zdalloc(ZALLOC* a, int64_t n, int64_t size, uint32_t flags) {
    return zdalloc(a, zdmul(n, size), flags);
}

void zdfree(ZALLOC* a, void* block) {
    if (a && block) xmfree(a, block, -1, ZA_FREE);
}

int64_t zdmul(int64_t a, int64_t b) {
    // Testing the factors first lets a failed product be passed on: -1 times anything stays -1.
    if (a < 0 || b < 0) return -1;
    int64_t r;
    if (__builtin_mul_overflow(a, b, &r)) return -1;
    return r;
}
