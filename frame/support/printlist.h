// Print-list range removal with its undo record, and the n-th text of a parsed name list.
#pragma once

#include <cstdint>

#include "zav/calls.h"

// The undo record of zprldel (taken from the list's pool).
struct ZPLUNDO {
    struct ZPLUNODE* nodes;     // 0: unlinked range nodes, newest first
    struct ZPLUSAVE* saved;     // 8: saved entries, newest first
    void* w1;                   // 16: pool state recorded by xpllink
    void* w2;                   // 24
};
static_assert(sizeof(ZPLUNDO) == 32);

struct ZPLUNODE {               // an unlinked range node
    ZPLUNODE* next;             // 0: next item
    ZPLRANGE* node;             // 8: the node
    int64_t pos;                // 16: its position in the chain when it was taken out
};
static_assert(sizeof(ZPLUNODE) == 24);

struct ZPLUSAVE {               // a saved entry
    ZPLUSAVE* next;             // 0: next item
    int32_t number;             // 8: the entry number
    uint8_t field[ZPL_FIELDLEN];   // 12: the entry's 36-byte field
    uint8_t kind;               // 48: its kind byte
    uint8_t pad_[7];
};
static_assert(offsetof(ZPLUSAVE, field) == 12 && offsetof(ZPLUSAVE, kind) == 48 && sizeof(ZPLUSAVE) == 56);

// Remove entries first..last of a print list (blank kind byte, zeroed field) and unlink the
// range nodes that lie wholly inside; with an undo pointer, record what was removed in the
// undo record (made on first use). First 0 replays the undo record instead. 0, or -1 when the
// list refuses the change or the pool is exhausted (flag bit 0x02 of the list is then set).
int zprldel(ZPRTLIST* list, int32_t first, int32_t last, ZPLUNDO** undo);

// A block of a parsed name list: texts numbered across the chain from 0.
struct ZNAMEBLK {
    void* w0;                   // 0: owner's word
    ZNAMEBLK* next;             // 8: next block
    int32_t w2;                 // 16: owner's word
    int32_t lastidx;            // 20: index of the block's last text (-1: none yet)
    uint8_t texts[1];           // 24: texts, each a length byte and that many bytes
};
static_assert(offsetof(ZNAMEBLK, lastidx) == 20 && offsetof(ZNAMEBLK, texts) == 24);

// The n-th text of a name list: its address and length. 0, or 1 when n is beyond the list.
int zstrnth(const ZNAMEBLK* first, int32_t n, const char** text, int32_t* len);
