// The threaded levelize pass through the host's threaded block read: each levelize thread record
// takes its blocks of stored records straight from the host's threads, so that no observation
// passes through the calling thread.
#pragma once

#include <cstdint>

struct ZDESREC;
struct ZLVTCTX;

// Levelize the bound data set's records (of the BY group) into the threads' trees of context c,
// and its ranges into c: 1 done (the caller merges); 0 the data set or its variables cannot be
// read in blocks, nothing done (the caller feeds the record buffers); -1 a thread failed, with
// its warnings given (the caller releases the threads and counts on the calling thread).
int32_t zlvtblock(ZLVTCTX* c, ZDESREC* d);
