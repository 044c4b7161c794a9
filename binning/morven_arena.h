// Memory a binning thread sets aside once: its work blocks laid end to end in a few large
// regions, which the system may back with large pages.
//
// Each thread binning variables first touches every page of its blocks; in one process those
// first touches are page faults that the threads take one after another, and with pages of 4 KiB
// a thread's ten or more megabytes of blocks are thousands of them. Regions of whole large pages
// take one fault per 2 MiB instead. Only large pages that blocks handed out cover whole are
// advised so: the room past the last block costs nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "zav/host.h"

class morVenArena {
public:
    // Blocks are taken from the parent allocator: in regions until sealed, one by one after.
    explicit morVenArena(ZALLOC* parent);
    morVenArena(const morVenArena&) = delete;
    morVenArena& operator=(const morVenArena&) = delete;
    ~morVenArena();   // gives the regions back; the blocks taken from them must be gone first

    // The allocator to take blocks from. A block of a region is freed with its region; other
    // blocks go back to the parent when freed.
    ZALLOC* allocator() { return &self_.hdr; }
    // From now on every block comes from the parent alone (a block that outgrows the room set
    // aside is not laid after it in a region, where its old place would stay taken).
    void seal() { sealed_ = true; }
    // Bytes of the regions (for tests).
    size_t regionBytes() const;

private:
    struct Region {
        void* block;   // as the parent gave it
        char* from;    // the first byte handed out (aligned to a large page)
        size_t used, size;
        size_t advised;   // bytes from the first advised to be held in large pages
    };
    struct Self {
        ZALLOC hdr;            // first: the allocator's address is this object's
        morVenArena* arena;
    };
    static void* take(ZALLOC* a, size_t size, uint32_t flags);
    static int give(ZALLOC* a, void* block, int64_t size, uint32_t flags);
    static const ZALLOCOPS kOps;
    bool inRegion(const void* p) const;
    Region* roomFor(size_t bytes);

    Self self_;
    ZALLOC* parent_;
    std::vector<Region> regions_;
    bool sealed_ = false;
};
