// Balanced trees of the design: insertion, look-up and the in-order walk over records that begin
// with the node head ZTRENODE (zav/avltree.h), ordered per call by a double, a byte string or a
// compare routine. The level trees of the levelization share the head, so the walk serves them
// too.
#pragma once

#include <cstdint>

#include "zav/avltree.h"

// A compare routine: (record A, record B, key length, key position) -> negative, 0 or positive
// as A orders before, with or after B. Key length and position are passed through unchanged.
using ZTRECMP = int32_t (*)(const void* a, const void* b, int32_t keylen, int32_t keypos);

// The state of an open in-order walk (ZTREORD), from the general allocator. Its first three
// fields stand in for the root's links while the walk is open, so the state is the root's proxy.
struct ZTREORDST {
    ZTRENODE* sleft;             // the root's left link at the start
    ZTRENODE* sright;            // the root's right link at the start
    int16_t sbal;                // the root's balance at the start
    int16_t pad18_[3];
    ZTRENODE* stack[961];        // slot 0 holds null; then up to 960 records being walked
    ZTRENODE** top;              // the current top slot (slot 0 when empty)
};

// The balance value that marks a root whose walk is open.
constexpr int16_t ZTRE_WALKING = 17;

// Insert record into the tree at *root. Key: the compare routine when given; else keylen > 0
// unsigned bytes at keypos; else a double at keypos (a difference that is not a number counts as
// equal). The record when inserted, the equal record already there otherwise, or null after the
// internal error "ztrebld: invalid compare".
void* ztrebld(void** root, void* record, int32_t keylen, int32_t keypos, ZTRECMP cmp);
// The record equal to key (a record laid out like the tree's records), or null.
void* ztrefind(void** root, const void* key, int32_t keylen, int32_t keypos, ZTRECMP cmp);
// In-order walk: the first record on the first call for a root, the next on each later call;
// null when exhausted (the walk is then closed), for a null root or when the state cannot be had.
void* ZTREORD(void* root);
// Close an open walk early (nothing when none is open).
void ztreordf(void* root);
