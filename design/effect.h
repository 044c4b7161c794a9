// Parsed effects of the MODEL statement's effect list and the effect-parsing context.
//
// The host parser calls effstmt for every effect-list action of the grammar (event codes: 8 and 7
// item start, 0 term start, 1 crossed variable, 2 nested variable, 5 term end, 10 connector,
// 12 the @ limit, 6 item end). effstmt registers the variables an effect uses in the procedure's
// continuous (slot 1) and class (slot 2) variable lists of the first statement node, expands bars
// and ranges, names each distinct effect, keeps the step's effect chain without repeats and
// attaches the effects to the MODEL statement's effect slot.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zav/rt_parse.h"

// A counted list of registry indexes inside an effect.
struct ZEFFLIST {
    int32_t count;      // number of items
    int32_t capacity;   // items allocated; 0 until the first item
    int32_t* items;     // registry indexes, ascending
};
static_assert(sizeof(ZEFFLIST) == 16 && offsetof(ZEFFLIST, items) == 8);

// One parsed effect (128 bytes, zero-filled at allocation).
struct ZEFFECT {
    ZEFFECT* next;      // 0: next effect in the term list or in the effect chain
    ZEFFLIST cont;      // 8: continuous registry indexes, ascending, repeats kept (x*x: two)
    ZEFFLIST cross;     // 24: crossed class registry indexes, ascending, no repeats
    ZEFFLIST nest;      // 40: nested class registry indexes, ascending, no repeats
    char* efname;       // 56: display name, NUL-terminated
    int32_t eflen;      // 64: length of the display name
    int32_t namecap;    // 68: bytes of the name buffer (0 while there is none)
    char* effull;       // 72: the full name when NAMELEN= cut the display name, else null
    uint8_t pad_[48];   // 80: zero
};
static_assert(offsetof(ZEFFECT, cont) == 8 && offsetof(ZEFFECT, cross) == 24);
static_assert(offsetof(ZEFFECT, nest) == 40 && offsetof(ZEFFECT, efname) == 56);
static_assert(offsetof(ZEFFECT, eflen) == 64 && sizeof(ZEFFECT) == 128);
static_assert(offsetof(ZEFFECT, effull) == 72);

// Connector codes of event 10.
enum ZEFFCONN : int {
    ZEC_BAR = 0,        // | between terms (bar expansion)
    ZEC_NUMBERED = 1,   // x1-x5
    ZEC_POSITION = 2,   // a--d
    ZEC_NUMRANGE = 3,   // a-NUMERIC-b
    ZEC_CHARRANGE = 4,  // a-CHARACTER-b
    ZEC_PREFIX = 5,     // pre:
    ZEC_NUMERIC = 6,    // _NUMERIC_
    ZEC_CHARACTER = 7   // _CHARACTER_, _CHAR_
};

// Event codes of the effect-list actions.
enum ZEFFEVENT : int {
    ZEV_TERM = 0, ZEV_CROSS = 1, ZEV_NEST = 2, ZEV_TERMEND = 5, ZEV_ITEMEND = 6,
    ZEV_ITEMSTART = 7, ZEV_ITEMPRE = 8, ZEV_CONN = 10, ZEV_AT = 12
};

// The effect-parsing context: one per step, from the general allocator, zero-filled.
struct ZEFFCTX {
    int32_t namelen;         // maximum display-name length: NAMELEN= (20 to 200), 20 by default
    int32_t defkind;         // registry of a variable found in neither list: 1, continuous
    ZEFFECT* cureff;         // the effect being built
    ZEFFECT* barhead;        // first term of the current item's term list
    ZEFFECT** bartail;       // link that receives the next term (&barhead when empty)
    ZEFFECT* efhead;         // first effect of the effect chain
    ZEFFECT** eftail;        // link that receives the next chained effect (&efhead when empty)
    int32_t atlimit;         // '@' limit of the current item, 0 for none
    int32_t listbase;        // continuous-list length when the current item began
    int32_t conn[8];         // connector counts of the current item, by connector code
    ZPTOKEN* prefixtok;      // the name token that stood before a ':'
    ZPTOKEN* startok;        // the token that followed a '*' look-ahead, null otherwise
};

// Registry kinds of effvarreg and effaddvar.
constexpr int ZEK_CONT = 1;    // continuous-variable list (and ZEFFECT::cont)
constexpr int ZEK_CLASS = 2;   // class-variable list (and ZEFFECT::cross)
constexpr int ZEK_NEST = 3;    // ZEFFECT::nest

// Option slots of the first statement node that hold the variable lists.
constexpr int ZSLOT_CONTVARS = 1;
constexpr int ZSLOT_CLASSVARS = 2;

// Create the step's effect-parsing context (NAMELEN= or 20, default kind 1), install effstmt as
// the effect-statement callback when none is set and hang the context in the environment.
// Allocation failure ends the step with 1016.
void effctxnew(int32_t namelen, int32_t defkind);
// Install effstmt as the effect-statement callback when none is set. 0.
int effsetcb(ZPROCENV* env);
// The effect-statement callback of the host parser.
void effstmt(ZPCTX* ctx, ZPTOKEN* tok, ZPACTION* act);

// Internal operations, exposed for the design builder and the tests.
ZEFFECT* effalloc(ZALLOC* a, int64_t size);                 // zero-filled block (flags 0x3006)
int effaddvar(int32_t v, ZEFFECT* e, int kind);              // 1 added, 0 a repeat, -1 memory
int effcmp(const ZEFFECT* a, const ZEFFECT* b);              // -1, 0, 1
void effdel(ZEFFECT* e);                                     // free the item arrays and the effect
// Relation of the effect's variable count to the registries: cont + cross + nest.
inline int32_t effnvars(const ZEFFECT* e) { return e->cont.count + e->cross.count + e->nest.count; }
