// Memory routine sub-table (ZRT_MEM): allocation through allocator objects, pools.
//
// Every pool made while a step runs belongs to that step and is freed when the step ends,
// whether or not the module deleted it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zav/host.h"

struct ZRTMEM {
    // Slot 0 and slot 1 of an allocator object, as host routines.
    void* (*xmalloc)(ZALLOC* a, size_t size, uint32_t flags);
    int (*xmfree)(ZALLOC* a, void* block, int64_t size, uint32_t flags);
    // Grow or shrink a block of the allocator; the contents up to the smaller size are kept.
    void* (*xrealloc)(ZALLOC* a, void* block, size_t oldsize, size_t newsize, uint32_t flags);
    // A new pool (an allocator object) and its deletion with every block.
    ZALLOC* (*xpoolnew)(size_t initial, size_t growth, uint32_t flags);
    int (*xpooldel)(ZALLOC* pool);
    // Accounting: blocks and bytes that pools of the running step still hold.
    int64_t (*xpoolbytes)();
};
