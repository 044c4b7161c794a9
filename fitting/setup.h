// Fitting set-up of the design: the record layout declared to the host and the reference level
// under the less-than-full-rank coding.
#pragma once

#include <cstdint>

struct ZDESCTX;
struct ZDATASET;
struct ZGETREQ;
struct ZDESVAR;

// Declare the host get request of the design's variables into the design context's value
// buffer: continuous values, responses (an absent one holds the missing value), weight and
// frequency slots, then the class values (level numbers when preindexed, else formatted texts
// of their formatted widths). The request comes back through *get (null when it cannot be
// made).
void zoutrec(ZDESCTX* x, ZDATASET* ds, ZGETREQ** get);

// Under the less-than-full-rank (GLM) coding the reference level is the last one: move it
// there, the other levels keeping their order, and keep the reference index with it
// (ref = levels - 1). The level texts, the design-level -> catalog-level map (levcat, nlev
// entries, may be null) and the catalog-level -> design-level map (clsmap, nraw entries, may
// be null) move together.
void zlvrefmove(ZDESVAR* v, int32_t* levcat, int32_t* clsmap, int32_t nraw);
