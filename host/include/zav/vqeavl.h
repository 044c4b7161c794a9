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
// Two further kinds take their ordering from the caller:
//   kind 2  the caller's comparison: the descriptor is VQAVLODESC, the four words {0, key
//           position, 2, 1} followed by cmp(ctx, a, b) and its context; the tree orders and
//           rebalances the ZTRENODE records itself;
//   kind 0  the caller's routines: the descriptor is VQAVLRDESC, the four words {key size, key
//           position, 0, 0} followed by the routine table VQAVLRTNS. The caller's nodes begin
//           with two link words of their own (the key position is at least 16) and the routines
//           do all the work on them: the tree keeps the root record VQAVLROOT that it hands to
//           every routine, the count and the lock. The operations pass the caller's nodes and
//           key records through as they are (typed ZTRENODE* in the table below); avlFirst and
//           avlNext give null for such a tree (the routines offer no walk).
//
// Every kind inserts, finds, finds with neighbours (avlNear) and removes (avlDel).
//
// One tree belongs to one thread at a time unless it is shared: its operations take no lock.
// The lock has two modes, shared (0) for look-ups and exclusive (1) for changes; avlLockGet and
// avlLockPut take and give it back exclusively, for callers that run their own locked work
// between the two calls. After avlShare(t, 1) every operation of the tree runs inside the lock
// (a tree of the caller's routines calls their locked forms), so that threads may use the tree
// at once; a caller must not then hold avlLockGet while it calls them. The walk is never
// shared. A tree still alive when the step that made it ends is freed then.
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
constexpr int32_t VQAVL_ROUTINES = 0; // the caller's routines (VQAVLRDESC)
constexpr int32_t VQAVL_BYTES = 1;    // unsigned bytes
constexpr int32_t VQAVL_ORDER = 2;    // the caller's comparison (VQAVLODESC)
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

// A lock with a shared mode (0) and an exclusive mode (1).
struct VQLOCK;
constexpr int VQLOCK_BUSY = (int)0x803FC00C;   // lockAcquire without waiting: the lock is held
struct VQLOCKOPS {
    // Take the lock in mode 0 or 1; wait 1: until it is free, 0: VQLOCK_BUSY when it is held.
    int (*lockAcquire)(VQLOCK* l, int mode, int wait);
    int (*lockRelease)(VQLOCK* l);   // give back the mode taken; 0
};
struct VQLOCK {
    const VQLOCKOPS* ops;   // 0: the operation table
};
inline int lockAcquire(VQLOCK* l, int mode, int wait) { return l->ops->lockAcquire(l, mode, wait); }
inline int lockRelease(VQLOCK* l) { return l->ops->lockRelease(l); }

// Holds a lock (when not null) in a mode, waiting for it, until the end of the scope.
class VqLockHold {
public:
    VqLockHold(VQLOCK* l, int mode) : lock_(l) {
        if (lock_) lockAcquire(lock_, mode, 1);
    }
    ~VqLockHold() {
        if (lock_) lockRelease(lock_);
    }
    VqLockHold(const VqLockHold&) = delete;
    VqLockHold& operator=(const VqLockHold&) = delete;

private:
    VQLOCK* lock_;   // the lock held, or null
};

// Kind 2: the caller's comparison of two records (negative, zero, positive), with its context.
using VQAVLCMP = int (*)(void* ctx, const ZTRENODE* a, const ZTRENODE* b);
struct VQAVLODESC {
    VQAVLDESC words;        // 0: {0, key position, VQAVL_ORDER, 1}
    VQAVLCMP cmp;           // 16: the ordering
    void* ctx;              // 24: handed to cmp
};
static_assert(offsetof(VQAVLODESC, cmp) == 16 && sizeof(VQAVLODESC) == 32);

// Kind 0: the root record that a tree of the caller's routines keeps and hands to each routine.
struct VQAVLROOT {
    void* root;             // 0: the root node (null: empty)
    int32_t keypos;         // 8: byte offset of the key in a node (from the descriptor)
    uint8_t pad12_[4];
    VQLOCK* lock;           // 16: the tree's lock (for the locked forms)
};
static_assert(offsetof(VQAVLROOT, keypos) == 8 && offsetof(VQAVLROOT, lock) == 16);

// Kind 0: the caller's routines, plain then locked (the locked forms take the tree's lock, mode 1
// around changes and 0 around look-ups, and give it back on every way out).
struct VQAVLRTNS {
    // Insert a node (its key filled in): the node, or the node already in the tree with an equal key.
    void* (*ins)(VQAVLROOT* r, void* node);
    // The node with a key equal to key (a key record), or null.
    void* (*find)(VQAVLROOT* r, const void* key);
    // As find; *pred and *succ (each optional) get the in-order neighbours of key.
    void* (*near)(VQAVLROOT* r, const void* key, void** pred, void** succ);
    // Remove the node with a key equal to key: the node (its link words cleared), or null.
    void* (*del)(VQAVLROOT* r, const void* key);
    void* (*insl)(VQAVLROOT* r, void* node);
    void* (*findl)(VQAVLROOT* r, const void* key);
    void* (*nearl)(VQAVLROOT* r, const void* key, void** pred, void** succ);
    void* (*dell)(VQAVLROOT* r, const void* key);
};
struct VQAVLRDESC {
    VQAVLDESC words;        // 0: {key size, key position (at least 16), VQAVL_ROUTINES, 0}
    const VQAVLRTNS* rtns;  // 16: the routines
};
static_assert(offsetof(VQAVLRDESC, rtns) == 16 && sizeof(VQAVLRDESC) == 24);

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
    // The record whose key equals key's, or null; *pred and *succ (each optional) get the
    // records before and after key in order (null at the ends).
    ZTRENODE* (*avlNear)(VQAVL* t, const ZTRENODE* key, ZTRENODE** pred, ZTRENODE** succ);
    // Take the record whose key equals key's out of the tree: the record, or null.
    ZTRENODE* (*avlDel)(VQAVL* t, const ZTRENODE* key);
    // on 1: from now on every operation runs inside the tree's lock; 0: no longer. 0
    int (*avlShare)(VQAVL* t, int on);
    // Empty the tree inside its exclusive lock (its records are left as they are); 0
    int (*avlClear)(VQAVL* t);
};
struct VQAVL {
    const VQAVLOPS* ops;    // 0: the operation table
    ZTRENODE* root;         // 8: the root record (null when empty); the owner may clear it
                            //    (a tree of the caller's routines keeps its root in VQAVLROOT)
    int64_t count;          // 16: records in the tree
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
inline ZTRENODE* avlNear(VQAVL* t, const ZTRENODE* key, ZTRENODE** pred, ZTRENODE** succ) {
    return t->ops->avlNear(t, key, pred, succ);
}
inline ZTRENODE* avlDel(VQAVL* t, const ZTRENODE* key) { return t->ops->avlDel(t, key); }
inline int avlShare(VQAVL* t, int on) { return t->ops->avlShare(t, on); }
inline int avlClear(VQAVL* t) { return t->ops->avlClear(t); }
