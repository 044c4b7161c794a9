// The raw-value index of the levelization: making, growing, clearing and releasing it.
#include "design/lvrawix.h"

#include <initializer_list>

namespace {

// The arrays of an index of n slots.
struct Arrays {
    ZLVRXSLOT* slots = nullptr;
    void** nodes = nullptr;
    char* keys = nullptr;
    int64_t* firsts = nullptr;
};

void dropArrays(const ZLVRAWIX* x, const Arrays& a) {
    for (void* p : {static_cast<void*>(a.slots), static_cast<void*>(a.nodes), static_cast<void*>(a.keys), static_cast<void*>(a.firsts)})
        if (p) x->release(x->actx, p);
}

// The arrays of n slots (with firsts when wanted): false when one cannot be had (nothing is kept
// then).
bool makeArrays(const ZLVRAWIX* x, int64_t n, bool firsts, Arrays* a) {
    a->slots = static_cast<ZLVRXSLOT*>(x->alloc(x->actx, n * (int64_t)sizeof(ZLVRXSLOT)));
    a->nodes = static_cast<void**>(x->alloc(x->actx, n * (int64_t)sizeof(void*)));
    if (x->keylen > 8) a->keys = static_cast<char*>(x->alloc(x->actx, n * x->keylen));
    if (firsts) a->firsts = static_cast<int64_t*>(x->alloc(x->actx, n * (int64_t)sizeof(int64_t)));
    if (a->slots && a->nodes && (x->keylen <= 8 || a->keys) && (!firsts || a->firsts)) return true;
    dropArrays(x, *a);
    *a = Arrays{};
    return false;
}

// File a key (its word and, when long, its bytes) with its node, tally and first observation in
// arrays of mask + 1 slots (a free slot exists).
void place(const Arrays& a, int64_t mask, int32_t keylen, uint64_t w, const void* key, void* node, int64_t tally,
           int64_t first) {
    int64_t i = zlvrxhome(w, mask);
    while (a.slots[i].tally) i = (i + 1) & mask;
    a.slots[i] = {w, tally};
    a.nodes[i] = node;
    if (a.keys) std::memcpy(a.keys + i * keylen, key, (size_t)keylen);
    if (a.firsts) a.firsts[i] = first;
}

Arrays arraysOf(const ZLVRAWIX* x) { return {x->slots, x->nodes, x->keys, x->firsts}; }

// Grow to n slots (a power of two, more than now), filing every key again: false when the new
// arrays cannot be had.
bool growTo(ZLVRAWIX* x, int64_t n) {
    Arrays a;
    if (!makeArrays(x, n, x->firsts != nullptr, &a)) return false;
    for (int64_t i = 0; i <= x->mask; ++i) {
        const ZLVRXSLOT& s = x->slots[i];
        if (s.tally)
            place(a, n - 1, x->keylen, s.word, x->keys ? x->keys + i * x->keylen : nullptr, x->nodes[i], s.tally,
                  x->firsts ? x->firsts[i] : 0);
    }
    dropArrays(x, arraysOf(x));
    x->slots = a.slots;
    x->nodes = a.nodes;
    x->keys = a.keys;
    x->firsts = a.firsts;
    x->mask = n - 1;
    return true;
}

bool grow(ZLVRAWIX* x) { return growTo(x, 2 * (x->mask + 1)); }

}  // namespace

uint64_t zlvrxhash(const void* key, int32_t len) {
    const auto* p = static_cast<const unsigned char*>(key);
    uint64_t h = 0x9e3779b97f4a7c15ULL ^ (uint64_t)len;
    for (int32_t i = 0; i < len; i += 8) {
        uint64_t w = 0;
        std::memcpy(&w, p + i, (size_t)(len - i < 8 ? len - i : 8));
        h = (h ^ (w * 0xbf58476d1ce4e5b9ULL)) * 0x94d049bb133111ebULL;
        h ^= h >> 29;
    }
    return h;
}

bool zlvrxinit(ZLVRAWIX* x, int32_t keylen, ZLVRXALLOC alloc, ZLVRXFREE release, void* actx, bool firsts) {
    *x = ZLVRAWIX{};
    x->keylen = keylen > 0 ? keylen : 1;
    x->alloc = alloc;
    x->release = release;
    x->actx = actx;
    Arrays a;
    if (!makeArrays(x, ZLVRX_FIRST, firsts, &a)) return false;
    x->slots = a.slots;
    x->nodes = a.nodes;
    x->keys = a.keys;
    x->firsts = a.firsts;
    x->mask = ZLVRX_FIRST - 1;
    return true;
}

bool zlvrxadd(ZLVRAWIX* x, const void* key, void* node) {
    if (2 * (x->count + 1) > x->mask + 1 && !grow(x)) return false;
    place(arraysOf(x), x->mask, x->keylen, zlvrxword(x, key), key, node, 1, 0);
    ++x->count;
    return true;
}

bool zlvrxput(ZLVRAWIX* x, const void* key, int64_t first, int64_t weight) {
    if (2 * (x->count + 1) > x->mask + 1 && !grow(x)) return false;
    place(arraysOf(x), x->mask, x->keylen, zlvrxword(x, key), key, nullptr, 1 + weight, first);
    ++x->count;
    return true;
}

bool zlvrxroom(ZLVRAWIX* x, int64_t slots) {
    if (2 * (x->count + 1) <= x->mask + 1) return true;
    const int64_t twice = 2 * (x->mask + 1);
    return growTo(x, slots > twice && (slots & (slots - 1)) == 0 ? slots : twice);
}

void zlvrxclear(ZLVRAWIX* x) {
    if (x->slots) std::memset(x->slots, 0, (size_t)(x->mask + 1) * sizeof(ZLVRXSLOT));
    x->count = 0;
}

void zlvrxfree(ZLVRAWIX* x) {
    dropArrays(x, arraysOf(x));
    x->slots = nullptr;
    x->nodes = nullptr;
    x->keys = nullptr;
    x->firsts = nullptr;
    x->mask = -1;
    x->count = 0;
}
