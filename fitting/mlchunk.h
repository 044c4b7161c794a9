// Passes over the cached rows whose sums do not depend on the thread count: the rows are cut
// into chunks whose size follows from the number of rows alone, each chunk is summed from zero
// by one thread, and the chunks' sums are added to the total in chunk order (element by element, so that
// the threads can share the adding). The
// threads take the chunks in waves of one chunk each, so that at most one set of sums per
// thread is held at a time. One thread or eight give the same bits.
#pragma once

#include <cstdint>
#include <vector>

class ZMLRUNNER;

// The work of a chunked pass: its per-thread sums (slots) and the total they are added to.
class ZMLCHUNKWORK {
public:
    virtual ~ZMLCHUNKWORK() = default;
    // Sum rows [first, last) into the sums of slot (0 .. threads - 1), zeroing them first. May
    // run on a worker thread: touches only the slot's own arrays (and rows of its range). 0, or 1
    // when a row cannot be read or summed.
    virtual int32_t sum(int32_t slot, int64_t first, int64_t last) = 0;
    // Add the sums of slots 0 .. slots - 1, in that order, to the total: the share part of parts
    // of the sums' elements (each element's additions keep the chunk order, so the shares may
    // run on several threads at once). Without shares of its own a work adds everything in share 0.
    virtual void merge(int32_t slots, int32_t part, int32_t parts) = 0;
};

// a[i] += b[i] over the share part of parts of the elements (consecutive ranges).
void zmladdshare(std::vector<double>& a, const std::vector<double>& b, int32_t part, int32_t parts);

// Rows per chunk for a pass over rows rows: at least 128, at most 64 chunks below 8,192 rows
// per chunk.
int64_t zmlchunkrows(int64_t rows);

// The pass over rows [0, rows) on threads threads (1: the calling thread alone; the slots the
// work must have), on the threads of runner when one is given (its count is then the threads).
// 0, or 1 when a chunk's sum failed (its sums are still merged).
int32_t zmlchunkpass(ZMLCHUNKWORK* work, int64_t rows, int32_t threads, ZMLRUNNER* runner = nullptr);
