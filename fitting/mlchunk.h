// Passes over the cached rows whose sums do not depend on the thread count: the rows are cut
// into chunks whose size follows from the number of rows alone, each chunk is summed from zero
// by one thread, and the calling thread adds the chunks' sums to the total in chunk order. The
// threads take the chunks in waves of one chunk each, so that at most one set of sums per
// thread is held at a time. One thread or eight give the same bits.
#pragma once

#include <cstdint>

// The work of a chunked pass: its per-thread sums (slots) and the total they are added to.
class ZMLCHUNKWORK {
public:
    virtual ~ZMLCHUNKWORK() = default;
    // Sum rows [first, last) into the sums of slot (0 .. threads - 1), zeroing them first. May
    // run on a worker thread: touches only the slot's own arrays (and rows of its range). 0, or 1
    // when a row cannot be read or summed.
    virtual int32_t sum(int32_t slot, int64_t first, int64_t last) = 0;
    // Add the sums of slot to the total (the calling thread, chunk after chunk).
    virtual void merge(int32_t slot) = 0;
};

// Rows per chunk for a pass over rows rows: at least 128, at most 64 chunks below 8,192 rows
// per chunk.
int64_t zmlchunkrows(int64_t rows);

// The pass over rows [0, rows) on threads threads (1: the calling thread alone; the slots the
// work must have). 0, or 1 when a chunk's sum failed (its sums are still merged).
int32_t zmlchunkpass(ZMLCHUNKWORK* work, int64_t rows, int32_t threads);
