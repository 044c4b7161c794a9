// The class-level hash table: formatted level texts of a class variable to level values.
#include <cmath>
#include <cstring>

#include "frame/catalog/qmcatalog.h"

namespace {

// Bucket of a key of w bytes: a multiplicative hash carried in doubles.
int64_t bucketOf(const char* key, int w, int64_t b) {
    double h = (double)(unsigned char)key[0] * 0.6180339887;
    h -= std::trunc(h);
    for (int j = 1; j < w; ++j) {
        h *= (double)(unsigned char)key[j];
        h -= std::trunc(h);
    }
    return (int64_t)(h * (double)b);
}

}  // namespace

// The bucket count: the power of two nearest to k (the larger one on a tie).
int32_t zlvbuckets(int64_t k) {
    if (k <= 2) return 2 - k > k - 1 ? 1 : 2;
    int64_t p = 4;
    while (p < k && p < (int64_t(1) << 30)) p *= 2;
    int64_t l = p / 2;
    return (int32_t)(p - k > k - l ? l : p);
}

// Build the hash table of a class entry.
int zlvhash(ZQMARENA* arena, ZQMCLSENT* cls, ZLVHTAB** table) {
    const int64_t k = cls->rec.nlevels;
    const int w = cls->rec.w2;
    const int32_t b = zlvbuckets(k);
    auto* t = static_cast<ZLVHTAB*>(zqmalloc(arena, 8 * (int64_t)b + 8));
    if (!t) return 2;
    std::memset(t, 0, (size_t)(8 * (int64_t)b + 8));
    t->nbuckets = b;
    auto* ents = static_cast<ZLVHENT*>(zqmalloc(arena, 24 * k));
    if (!ents && k > 0) return 2;
    if (k > 0) std::memset(ents, 0, (size_t)(24 * k));
    ZLVHENT** heads = zlvheads(t);
    for (int64_t i = 0; i < k; ++i) {
        ZLVHENT& e = ents[i];
        e.value = cls->words2[i];
        e.key = cls->lev2 + i * w;
        int64_t bk = w > 0 ? bucketOf(e.key, w, b) : 0;
        e.next = heads[bk];
        heads[bk] = &e;
    }
    *table = t;
    return 0;
}

// Look a key up in a hash table.
int zlvfind(const ZLVHTAB* table, const char* key, int w) {
    const int32_t b = (int32_t)table->nbuckets;
    int64_t bk = w > 0 ? bucketOf(key, w, b) : 0;
    for (const ZLVHENT* e = zlvheads(table)[bk]; e; e = e->next)
        if (std::memcmp(e->key, key, (size_t)w) == 0) return e->value;
    return -1;
}
