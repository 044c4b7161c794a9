// Thread options of the fitting passes.
#pragma once

#include <cstdint>

struct ZSTATE;
struct ZSTMT;

// Read the THREADS and CPUCOUNT system options: threads on (1 when THREADS is nonzero) and the
// count (CPUCOUNT truncated). A failed read is reported, raises 1012 and answers as an absent
// option (threads off, count 0).
void zthropts(uint8_t* on, int32_t* count);

// The test switch of a threaded path: the numeric macro variables "_testthread" and
// "_testthread" followed by the routine's name (name and its length): -1 when neither has a
// non-missing value; otherwise the larger of those present, each counted 1 when nonzero and 0
// when zero.
int32_t ztestthr(const char* name, int32_t len);

// The thread settings of the step: the host's CPU count, the THREADS and CPUCOUNT system options,
// then the last PERFORMANCE statement of the chain from first (more than one: a note). Fills
// perfstmt, hostcpus, threadson, nthreads, perfdetails, perfall, timing, perfstatus and
// perfforce; the cap on the thread count is the caller's.
void zperform(const ZSTMT* first, ZSTATE* st);
// The host's CPU count (the named host value "host.cpucount"): 1 when it cannot be read or is not
// positive, at most 1024.
int32_t zhostcpus();
