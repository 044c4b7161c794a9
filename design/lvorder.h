// Level ordering of a design without a summary catalog: the level tables of a class variable from
// its level tree, its order (descending frequency), its reference level and its orthogonal coding
// matrix.
#pragma once

#include <cstdint>
#include <string>

struct ZALLOC;
struct ZDESREC;
struct ZDESVAR;
struct ZLVTCTX;

// Build the level tables of class variable i (level texts in model order, their raw values, the
// text-sorted copy with its level map) from the context's level tree, which becomes a list; with
// the thread block's cache on, give every cached raw value its level index. Returns the level
// count (at most 2147483647: a larger count ends the step with 1016).
int32_t zlvorder(ZALLOC* a, ZLVTCTX* c, ZDESREC* d, int32_t i, char*** levtext);
// Order the level texts and the level table of class variable i by frequency, resolve its
// reference level (moved to the last place, with its index, under the less-than-full-rank coding)
// and build its orthogonal coding matrix. mode 'L': the levels are the context's list.
void zlvsort(ZALLOC* a, ZLVTCTX* c, ZDESREC* d, int32_t i, char** levtext, int mode);
// Sort n records of width recw bytes by their signed 64-bit key at the record's start, ascending
// ("L") or descending ("-L"), with the diminishing-increment sort (gaps n/2, n/4, ..., 1), moving
// the index array with them; equal keys are never swapped.
void zlvmsort(void* recs, int64_t n, int32_t* index, const char* spec, const char* spec2, int32_t keyw, int32_t recw);
// The quoted reference text of class variable v as its levels are compared: left-justified,
// without trailing blanks.
std::string zlvreftext(const ZDESVAR& v);
