// Fitting set-up of the design: levels, ranges and class coding from the summary-database
// catalog, the value buffer and the record layout declared to the host, the observation readers,
// and the reference level under the less-than-full-rank coding.
#pragma once

#include <cstdint>

struct ZALLOC;
struct ZDESCTX;
struct ZDATASET;
struct ZGETREQ;
struct ZDESVAR;
struct ZQMARENA;
struct ZSTATE;

// The excluded-level record of a class variable (one per class variable, clsexcl).
struct ZCLSEXCL {
    uint16_t present;       // 1 when the catalog names a stored level that the design leaves out
    uint16_t keyw;          // key width of the variable
    uint32_t pad_;
    const char* key;        // the excluded level's key inside the catalog, null when none
};
static_assert(sizeof(ZCLSEXCL) == 16);

// The coded-name record of a class variable (one per class variable, codednames; zero for a
// variable that needs none): under CODING=EFFECT a variable coded neither by effect nor by
// reference names its levels P1, P2, ... .
struct ZCODEDNAME {
    uint8_t inuse;          // 1 when the variable has coded names
    uint8_t pad1_[3];
    int32_t keyw;           // key width of the variable
    int32_t namew;          // width of a coded name: 8
    int32_t pad12_;
    char** saved;           // the variable's own level texts while znameswap has installed names
    char** names;           // per design level an 8-byte field "P<level number>", blank-padded
};
static_assert(sizeof(ZCODEDNAME) == 32);

// The fitting set-up of the step, first act of the target set-up. With the summary-database
// catalog (st->catalog): centre and half-range of every continuous variable, the class coding
// (zclscode), the value buffer (rdvsize, recsize), the design's completion by the levelization
// driver (column layout, names), the training data's record layout (zoutrec) and the observation
// readers (zrdrinit). A variable missing from the catalog, a quoted reference level that is not a
// level, a class variable without a level or a coding that cannot be held is reported, raises the
// state's return code (2000, 3000, 1008) and gives 1; 0 on success.
int zdesprep(ZSTATE* st);

// The class coding from the catalog: per class variable its catalog entry (clscat), its design
// levels (the stored levels but the excluded one) with their texts, values and maps to and from
// the stored levels (clslevcat, clsmap), its reference level (moved to the last place under the
// less-than-full-rank coding), its coding matrix (not for the target), its hash table of level
// keys when class values arrive formatted (clshash, clskeyw), and the key scratch buffer (rdvkey),
// the work row and the raw-level scratch of the design context. 0, or after its messages 2000 (a
// variable missing, a coding that cannot be held), 3000 (a quoted reference level that is not a
// level) or 1008 (a variable without a level); the highest when several apply.
int zclscode(ZQMARENA* cat, ZDESCTX* x, ZALLOC* a);

// Under CODING=EFFECT (coding 0): the coded-name record of every class variable coded neither by
// effect nor by reference that has levels (level names P1, P2, ...), in st->codednames. 0, or 1016.
int zcodednames(ZSTATE* st, ZALLOC* a);

// Declare the host get request of the design's variables, laid out in the design context's value
// buffer: continuous values, responses (an absent one holds the missing value), weight and
// frequency slots, then the class values (level numbers when preindexed, else formatted texts
// of their formatted widths). The slots are offsets into the record buffer that each read hands
// to the host (the value buffer), so a value buffer that grows needs no new request. The request
// comes back through *get (null when it cannot be made).
void zoutrec(ZDESCTX* x, ZDATASET* ds, ZGETREQ** get);

// Under the less-than-full-rank (GLM) coding the reference level is the last one: move it
// there, the other levels keeping their order, and keep the reference index with it
// (ref = levels - 1). The level texts, the design-level -> catalog-level map (levcat, nlev
// entries, may be null) and the catalog-level -> design-level map (clsmap, nraw entries, may
// be null) move together.
void zlvrefmove(ZDESVAR* v, int32_t* levcat, int32_t* clsmap, int32_t nraw);
