// The levelization driver and its helpers. Without a summary catalog the driver counts the levels
// of every class variable and the range of every continuous variable over the training data (in
// the calling thread or on threads) and orders the levels; for every design it then completes the
// design: level cells (counted, without a catalog) and column layout, level rows, names and
// unique names, the observation checks and the crossproducts part.
#pragma once

#include <cstdint>

struct ZALLOC;
struct ZDESCTX;
struct ZDESREC;
struct ZMEFF;
struct ZLVTCTX;

// 0 success; 1 a class variable has no level or a continuous variable no range; 2 a quoted
// reference level is not a level (reported by the levelization). With a summary catalog
// (the state's catalog) nothing is counted: the levels and ranges are the catalog's. A
// continuous variable that no usable observation has a value of gets centre 0 and half-range 1,
// as from a catalog, and the training pass then finds no usable observation.
int32_t zlev(ZDESCTX* x);
// The counting part of the driver, apart for tests: the levelize context after the pass over the
// bound training data (levels in its trees, ranges), threaded when the design context says so.
ZLVTCTX* zlvcount(ZDESCTX* x);
// The rest: the quoted reference levels checked, the levels ordered into the class variables'
// tables, the ranges into the continuous variables; the context is released. 0, or 2 after
// message (172, 394).
int32_t zlvfinish(ZDESCTX* x, ZLVTCTX* c, ZALLOC* a);
// Fill resplev: the levix entry of the class variable that is the same variable as a response.
void zlevmap(ZDESCTX* x);
// Compare len/4 signed 32-bit integers at position pos of two records: -1, 0, 1.
int32_t zcmpints(const void* a, const void* b, int32_t len, int32_t pos);
// Compare the NUL-terminated texts at position pos, blank-padded: -1, 0, 1.
int32_t zcmpstr(const void* a, const void* b, int32_t len, int32_t pos);
// The level rows of an effect under the full-rank coding. 0.
int32_t zlevcols(ZDESREC* d, ZALLOC* a, ZMEFF* m, int32_t* scratch);
// Number the repeated design-column short names: the second X becomes X2, the third X3, and a
// numbered name that collides again is numbered on from the colliding name's own counter (X, X,
// X2 give X, X2, X23). The names are numbered within a field of the longest name plus the digits
// of the column count, at most 32 characters; digits that do not fit overwrite the name's end.
void zuniqnames(ZDESREC* d, ZALLOC* keep);
