// The overflow store of the likelihood fits' row cache: once the rows of a BY group outgrow the
// memory that the utility-file sizing allows (UBUFSIZE= x UBUFNO= when UBUFNO= is given, else
// the memory share of one utility file), the further rows go, as they come, to the per-thread
// page files in rotation, and each thread of the passes reads the pages of its rows back through
// its own page record.
#pragma once

#include <cstdint>

struct ZMLROWS;
struct ZSTATE;

// Rows of cols design columns that the memory allowance holds in the row cache.
int64_t zufrowsallow(const ZSTATE* st, int32_t cols);

// Give the cache rows its overflow store and allowance when utility files are on (the store is
// made in the BY group's pool; nothing is written until the allowance is full). False when
// utility files are off or the pool refuses the store (the rows then all stay in memory).
bool zufrowsover(ZSTATE* st, ZMLROWS* rows);
