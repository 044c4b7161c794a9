// The levelization driver and its helpers: the design's completion once every class variable
// has its levels and every continuous variable its range (the catalog path), with column
// layout, level rows, names and unique names.
#pragma once

#include <cstdint>

struct ZALLOC;
struct ZDESCTX;
struct ZDESREC;
struct ZMEFF;

// 0 success; 1 a class variable has no level or a continuous variable no value; 2 a quoted
// reference level is not a level (reported by the levelization).
int32_t zlev(ZDESCTX* x);
// Fill resplev: the levix entry of the class variable that is the same variable as a response.
void zlevmap(ZDESCTX* x);
// Compare len/4 signed 32-bit integers at position pos of two records: -1, 0, 1.
int32_t zcmpints(const void* a, const void* b, int32_t len, int32_t pos);
// Compare the NUL-terminated texts at position pos, blank-padded: -1, 0, 1.
int32_t zcmpstr(const void* a, const void* b, int32_t len, int32_t pos);
// The level rows of an effect under the full-rank coding. 0.
int32_t zlevcols(ZDESREC* d, ZALLOC* a, ZMEFF* m, int32_t* scratch);
// Number the repeated design-column short names (X, X2, X3, ...) within the longest valid name
// (32 characters, 8 under VALIDVARNAME=V6).
void zuniqnames(ZDESREC* d, ZALLOC* keep);
