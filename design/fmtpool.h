// The format pool of the levelize threads: one formatter per thread and class variable, so that
// threads turn raw class values into the formatted texts the host's reader gives the calling
// thread, without sharing a formatter.
#pragma once

#include <cstdint>

struct ZDATASET;
struct ZFMTPOOL;
struct ZFMTREC;

// Build the pool for n variables of reader (host variable numbers) and t threads. status: 0
// success; 1 a pool, block, extension, formatter object or formatter could not be made; 2 bad
// arguments; 3 the session-encoding host value is missing. Null unless status is 0. Numbers
// are formatted in a display width of 16, or with formatWidth in their format's own width, as
// the host's reader formats a value it hands over formatted.
ZFMTPOOL* zfmtpool(ZDATASET* reader, const int32_t* varnums, int32_t n, int32_t t, int32_t* status,
                   bool formatWidth = false);
// Format the raw value set in the record (rawnum, or rawtext and rawlen) with variable v's
// formatter: 0 with out and outlen set; 1 no header or no converter; 2 v out of range; 3 the
// formatter failed (or the input conversion); 4 the output conversion failed.
int32_t zfmtval(ZFMTREC* r, int32_t v);
// Release the pool and restore the variables' ordinary formats; clears *hdr. Null does nothing.
void zfmtfree(ZFMTPOOL** hdr);
