// The raw-value index of the levelization: a hash table from the exact bytes of a raw class value
// (8 for a number, the storage length for a text) to the node the pass keeps for that value, with
// the weight counted for the value since it was last handed to its node. The passes look a value
// up here first: a value seen before needs no formatting, no tree search and no visit to its node.
// Two values are one key only when their bytes are equal, as in the raw-value trees (so 0 and -0
// are two keys that format alike, and reach one level).
//
// Open addressing with linear probing over 2^k slots; the table doubles when an entry would make it
// more than half full. A key of up to 8 bytes is held in its slot's word itself; a longer key is
// held in the key area at its slot's position, and the word holds its hash.
//
// The levelize threads count raw values only: their indexes keep, instead of nodes, the number of
// the observation where each key was first seen (a thread sees its observations in ascending
// order, so the first filing is the smallest); the merge gives the keys their nodes.
#pragma once

#include <cstdint>
#include <cstring>

// The index's allocator: a zero-filled block of n bytes, or null; and its release.
using ZLVRXALLOC = void* (*)(void* ctx, int64_t n);
using ZLVRXFREE = void (*)(void* ctx, void* block);

// One slot of the index.
struct ZLVRXSLOT {
    uint64_t word;          // a short key's bytes (zero-filled), or a long key's hash
    int64_t tally;          // 0: the slot is empty; else 1 + the weight not yet given to the node
};

// The index of one class variable.
struct ZLVRAWIX {
    ZLVRXSLOT* slots;       // mask + 1 slots
    void** nodes;           // per slot the value's node
    char* keys;             // long keys: keylen bytes per slot; null for keys of 8 bytes or fewer
    int64_t* firsts;        // per slot the first observation of its key; null unless asked for
    int64_t mask;           // slots - 1 (the slot count is a power of two)
    int64_t count;          // keys filed
    int32_t keylen;         // bytes of a key
    int32_t pad_;
    ZLVRXALLOC alloc;       // the allocator of the slots, nodes and keys
    ZLVRXFREE release;      // and its release
    void* actx;             // the allocator's context
};

constexpr int64_t ZLVRX_FIRST = 16;   // slots of a new index

// Make an empty index for keys of keylen bytes (at least 1), with the first observation of each
// key when firsts: false when its arrays cannot be had.
bool zlvrxinit(ZLVRAWIX* x, int32_t keylen, ZLVRXALLOC alloc, ZLVRXFREE release, void* actx, bool firsts = false);
// File node under key (a key not in the index), nothing yet to give it: false when the index had
// to grow and could not (the index is then unchanged).
bool zlvrxadd(ZLVRAWIX* x, const void* key, void* node);
// File key (a key not in the index, of an index with firsts) first seen in observation first, with
// weight counted for it: false when the index had to grow and could not (it is then unchanged).
bool zlvrxput(ZLVRAWIX* x, const void* key, int64_t first, int64_t weight);
// Make room for a key more: when it would make the index more than half full, grow to twice the
// slots or to `slots` (a power of two), whichever is more. False when the index could not grow
// (it is then unchanged).
bool zlvrxroom(ZLVRAWIX* x, int64_t slots);
// Forget every key (the arrays stay).
void zlvrxclear(ZLVRAWIX* x);
// Give the arrays back; the index is then unusable until made again.
void zlvrxfree(ZLVRAWIX* x);
// The hash of a key longer than 8 bytes.
uint64_t zlvrxhash(const void* key, int32_t len);

// The slot word of a key.
inline uint64_t zlvrxword(const ZLVRAWIX* x, const void* key) {
    uint64_t w = 0;
    if (x->keylen == 8) std::memcpy(&w, key, 8);
    else if (x->keylen < 8) std::memcpy(&w, key, (size_t)x->keylen);
    else w = zlvrxhash(key, x->keylen);
    return w;
}

// The first slot a word probes.
inline int64_t zlvrxhome(uint64_t w, int64_t mask) {
    w ^= w >> 33;
    w *= 0xff51afd7ed558ccdULL;
    w ^= w >> 33;
    w *= 0xc4ceb93fe53ec5ebULL;
    w ^= w >> 33;
    return (int64_t)(w & (uint64_t)mask);
}

// Ask the processor for the home slot of key ahead of its look-up.
inline void zlvrxahead(const ZLVRAWIX* x, const void* key) {
    __builtin_prefetch(&x->slots[zlvrxhome(zlvrxword(x, key), x->mask)]);
}

// The slot of key, or -1 when it is not filed.
inline int64_t zlvrxfind(const ZLVRAWIX* x, const void* key) {
    const uint64_t w = zlvrxword(x, key);
    for (int64_t i = zlvrxhome(w, x->mask);; i = (i + 1) & x->mask) {
        const ZLVRXSLOT& s = x->slots[i];
        if (!s.tally) return -1;
        if (s.word == w && (x->keylen <= 8 || std::memcmp(x->keys + i * x->keylen, key, (size_t)x->keylen) == 0))
            return i;
    }
}

// The bytes of the key filed in slot i.
inline const void* zlvrxkeyat(const ZLVRAWIX* x, int64_t i) {
    return x->keylen <= 8 ? static_cast<const void*>(&x->slots[i].word) : x->keys + i * x->keylen;
}

// Visit the node of every filed key, in slot order.
template <class F>
void zlvrxeach(const ZLVRAWIX* x, F&& visit) {
    for (int64_t i = 0; x->slots && i <= x->mask; ++i)
        if (x->slots[i].tally) visit(x->nodes[i]);
}

// Hand every slot's counted weight to its node through give(node, weight), leaving none counted.
template <class F>
void zlvrxflush(ZLVRAWIX* x, F&& give) {
    for (int64_t i = 0; x->slots && i <= x->mask; ++i) {
        ZLVRXSLOT& s = x->slots[i];
        if (s.tally <= 1) continue;
        give(x->nodes[i], s.tally - 1);
        s.tally = 1;
    }
}
