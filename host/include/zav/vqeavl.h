// vqeavl, the host's balanced-tree extension: AVL trees over the caller's records, each tree with
// its own lock.
//
// A user loads it with vqExtensionLoad(toolkit, u"vqeavl", 6, journal), makes trees with
// avlTreeNew (slot 9 of the extension) and releases the extension through its slot 2
// (vqExtensionUnload). Records begin with the node head ZTRENODE of zav/avltree.h, the same head
// as the module's own trees and the host routines xavlins/xavllist, and come from the caller's
// pools: a tree allocates nothing per record and never frees a record.
//
// A tree is described by {element count, key position, element kind, 1}: the key is count
// elements at byte keypos of every record, compared element by element from the first:
//   kind 1  unsigned bytes (count bytes);
//   kind 8  doubles by value (count doubles); two values that are equal as numbers are told
//           apart by their bits, so -0 and +0 (and differing NaN patterns) are different keys;
//   kind 9  signed 32-bit integers (count integers).
//
// One tree belongs to one thread at a time; its operations take no lock. The lock
// (avlLockGet/avlLockPut) is for callers that share a tree: the locked forms of their work run
// between the two calls. A tree still alive when the step that made it ends is freed then.
//
// Test switch (not for production use): the fault point "vqeavl.create" makes avlTreeNew fail
// as if out of memory; set through slot 10 (vqeavlTestFaults) or for a whole run through the
// environment variable ZAV_TEST_FAULTS (syntax: host/ext/support/faults.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "zav/avltree.h"
#include "zav/toolkit.h"

// Element kinds of a tree's key.
constexpr int32_t VQAVL_BYTES = 1;    // unsigned bytes
constexpr int32_t VQAVL_DOUBLE = 8;   // doubles
constexpr int32_t VQAVL_INT32 = 9;    // signed 32-bit integers

// The descriptor handed to avlTreeNew (16 bytes).
struct VQAVLDESC {
    int32_t count;          // 0: elements in the key (at least 1)
    int32_t keypos;         // 4: byte position of the key in a record (at least 24, behind the head)
    int32_t kind;           // 8: VQAVL_BYTES, VQAVL_DOUBLE or VQAVL_INT32
    int32_t version;        // 12: 1
};
static_assert(offsetof(VQAVLDESC, kind) == 8 && sizeof(VQAVLDESC) == 16);

struct VQAVL;
struct VQAVLOPS {
    // Insert a record: the record when inserted, else the equal record already in the tree.
    ZTRENODE* (*avlIns)(VQAVL* t, ZTRENODE* rec);
    // The record whose key equals key's (a record laid out like the tree's), or null.
    ZTRENODE* (*avlFind)(VQAVL* t, const ZTRENODE* key);
    // An in-order walk: the first record (null for an empty tree), then the record after the one
    // last returned (null at the end). One walk per tree at a time; the tree must not change
    // during it.
    ZTRENODE* (*avlFirst)(VQAVL* t);
    ZTRENODE* (*avlNext)(VQAVL* t);
    int (*avlLockGet)(VQAVL* t);    // take the tree's lock; 0
    int (*avlLockPut)(VQAVL* t);    // give it back; 0
    int (*avlTreeFree)(VQAVL* t);   // free the tree (never its records); 0
};
struct VQAVL {
    const VQAVLOPS* ops;    // 0: the operation table
    ZTRENODE* root;         // 8: the root record (null when empty); the owner may clear it
    int64_t count;          // 16: records inserted
};
static_assert(offsetof(VQAVL, root) == 8 && offsetof(VQAVL, count) == 16);

// Slots of the extension (after the loader's 0-2; 6 is its destroy routine).
using VQAVLNEW = int (*)(void** ext, const VQAVLDESC* desc, VQAVL** tree);
using VQAVLFAULTS = int (*)(void** ext, const char* spec);
constexpr int VQAVL_SLOT_NEW = 9;      // avlTreeNew(ext, &desc, &tree): 0, VQ_BADARG or VQ_NOMEM
constexpr int VQAVL_SLOT_FAULTS = 10;  // test switch
constexpr int VQAVL_SLOT_COUNT = 12;

// Calls by name.
inline int avlTreeNew(void** ext, const VQAVLDESC* desc, VQAVL** tree) {
    return reinterpret_cast<VQAVLNEW>(ext[VQAVL_SLOT_NEW])(ext, desc, tree);
}
inline int vqeavlTestFaults(void** ext, const char* spec) {
    return reinterpret_cast<VQAVLFAULTS>(ext[VQAVL_SLOT_FAULTS])(ext, spec);
}
inline ZTRENODE* avlIns(VQAVL* t, ZTRENODE* rec) { return t->ops->avlIns(t, rec); }
inline ZTRENODE* avlFind(VQAVL* t, const ZTRENODE* key) { return t->ops->avlFind(t, key); }
inline ZTRENODE* avlFirst(VQAVL* t) { return t->ops->avlFirst(t); }
inline ZTRENODE* avlNext(VQAVL* t) { return t->ops->avlNext(t); }
inline int avlLockGet(VQAVL* t) { return t->ops->avlLockGet(t); }
inline int avlLockPut(VQAVL* t) { return t->ops->avlLockPut(t); }
inline int avlTreeFree(VQAVL* t) { return t->ops->avlTreeFree(t); }
