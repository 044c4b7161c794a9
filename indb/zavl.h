// Threaded AVL trees of the variable table's index: the key record, the entry layout the routines
// rely on, and the routine table that the table hands to the host's balanced-tree extension.
//
// A node begins with two link words, left then right, and carries its key record at the tree's
// key offset. The low bits of a link word are marks: value 2, the link is a thread (its address,
// low bits cleared, is the in-order predecessor (left) or successor (right), null at the ends);
// value 1, the subtree on that side is one level taller than the other. The routines run without
// recursion and without allocation; the locked forms hold the tree's lock for the whole work.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zav/vqeavl.h"

// The key of an entry (and of a look-up).
struct ZVARKEY {
    const char16_t* text;     // 0: the name
    int64_t len;              // 8: its length in characters
    int32_t number;           // 16: the variable's number
    int32_t kind;             // 20: 2 compare name and number; a look-up mode 0 to 4 otherwise
    uint8_t order;            // 24: 1 name first, 0 number first
    uint8_t pad25_[7];
};
static_assert(offsetof(ZVARKEY, number) == 16 && offsetof(ZVARKEY, order) == 24 && sizeof(ZVARKEY) == 32);

// The two link words at the front of every node.
struct ZAVLLINKS {
    uintptr_t left;           // 0: left child, or thread to the predecessor; bit 0 left taller
    uintptr_t right;          // 8: right child, or thread to the successor; bit 0 right taller
};
static_assert(sizeof(ZAVLLINKS) == 16);

// The routine table and the descriptor handed to avlTreeNew.
using ZAVLOPS = VQAVLRTNS;
using ZAVLDESC = VQAVLRDESC;

// Compare key k with a node's key: negative, 0 or positive as k orders before, with or after it.
// The order byte and the key kind are k's.
int zavlcmp(const ZVARKEY* k, const ZVARKEY* n);

// The routines (VQAVLRTNS order): plain, then inside the tree's lock.
void* zavlins(VQAVLROOT* r, void* node);
void* zavlfind(VQAVLROOT* r, const void* key);
void* zavlnear(VQAVLROOT* r, const void* key, void** pred, void** succ);
void* zavldel(VQAVLROOT* r, const void* key);
void* zavlinsl(VQAVLROOT* r, void* node);
void* zavlfindl(VQAVLROOT* r, const void* key);
void* zavlnearl(VQAVLROOT* r, const void* key, void** pred, void** succ);
void* zavldell(VQAVLROOT* r, const void* key);

// The in-order successor of a node of a tree (null after the last), through its right thread.
void* zavlnext(void* node);

// The table of the eight routines.
const ZAVLOPS* zavlops();
