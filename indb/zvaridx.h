// The index of a variable table: two threaded AVL trees of the host's balanced-tree extension,
// one ordered by name first, one by number first, whose entries point at the table's variables
// by role. Entries come from blocks of 30 in a node pool of the table and are recycled in pairs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "indb/zavl.h"
#include "indb/zmdesc.h"

// An entry of either tree.
struct ZVARENT {
    ZAVLLINKS links;          // 0: tree links (the free list's next entry while unused)
    ZVARKEY key;              // 16: name, number, kind 2, the tree's order byte
    ZVARNODE* roles[12];      // 48: the variable of each role 0 to 11 with this key
    ZVARENT* twin;            // 144: the entry with the same key in the other tree
};
static_assert(offsetof(ZVARENT, key) == 16 && offsetof(ZVARENT, roles) == 48 && sizeof(ZVARENT) == 152);

constexpr int32_t kZvarBlock = 30;   // entries per block of the node pool

// The index.
struct ZVARIDX {
    VQAVL* byname;            // 0: the tree ordered by name first
    VQAVL* bynumber;          // 8: the tree ordered by number first
    VQPOOL* pool;             // 16: the table's pool
    ZVARTAB* table;           // 24: the table
    void** ext;               // 32: the loaded vqeavl
    VQPOOL* nodepool;         // 40: "vqVarNodePool"
    ZVARENT* block[2];        // 48: the current block of each tree (name first, number first)
    int32_t used[2];          // 64: entries used in each current block
    ZVARENT* freelist;        // 72: unused number-first entries, each with its twin
};
static_assert(offsetof(ZVARIDX, nodepool) == 40 && offsetof(ZVARIDX, freelist) == 72);
