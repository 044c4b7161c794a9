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

    // Trees over the caller's records (node head ZTRENODE, zav/avltree.h) -------------------
    // Insert node into the tree whose root word is *root, ordered by the keylen bytes at byte
    // keypos of each record (unsigned). The node when it was inserted, else the record with the
    // equal key already in the tree (node is then not linked).
    void* (*xavlins)(void** root, void* node, int32_t keylen, int32_t keypos);
    // Relink the tree into a list in ascending key order: afterwards *root is the first record
    // and each record's first word the next one (null after the last). The tree can no longer be
    // searched.
    void (*xavllist)(void** root);
    // The memory a step's work may plan with, in kilobytes: what the system has available; at
    // least 1.
    int64_t (*xmemquery)();
};
