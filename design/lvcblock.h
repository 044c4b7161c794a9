// The threaded level-cell count through the host's threaded block read: each cell-count thread
// record takes its blocks of stored records straight from the host's threads, so that no
// observation passes through the calling thread.
#pragma once

#include <cstdint>

struct ZDESCTX;

// Count the cells of the bound data set's records (of the BY group) into the cell trees of the
// design context's thread records: 1 done (the caller merges); 0 the data set or its variables
// cannot be read in blocks, nothing done (the caller feeds the record buffers); -1 a thread
// failed, its status posted and the failure message set (the caller releases the threads and
// counts on the calling thread).
int32_t zcellblock(ZDESCTX* x);
