// Thread options of the fitting passes.
#pragma once

#include <cstdint>

// Read the THREADS and CPUCOUNT system options: threads on (1 when THREADS is nonzero) and the
// count (CPUCOUNT truncated). A failed read is reported, raises 1012 and answers as an absent
// option (threads off, count 0).
void zthropts(uint8_t* on, int32_t* count);
