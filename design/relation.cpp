// Effect relations.
#include "design/relation.h"

#include <cstring>

#include "design/desrec.h"

namespace {

const char* at(const void* list, int32_t i, int32_t w) { return static_cast<const char*>(list) + (int64_t)i * w; }

// Occurrences of element x in a list.
int32_t occurrences(const char* x, const void* list, int32_t n, int32_t w) {
    int32_t k = 0;
    for (int32_t i = 0; i < n; ++i)
        if (std::memcmp(x, at(list, i, w), (size_t)w) == 0) ++k;
    return k;
}

}  // namespace

int32_t znlsub(const void* a, int32_t na, const void* b, int32_t nb, int32_t w) {
    int32_t f = 0;
    for (int32_t i = 0; i < na; ++i)
        if (occurrences(at(a, i, w), b, nb, w) > 0) ++f;
    if (f >= na) return f < nb ? ZREL_INSIDE : ZREL_EQUAL;
    return f < nb ? ZREL_UNRELATED : ZREL_CONTAINS;
}

int32_t znlsame(const void* a, int32_t na, const void* b, int32_t nb, int32_t w) {
    int32_t k = 0;
    for (int32_t i = 0; i < na; ++i) {
        const char* x = at(a, i, w);
        if (occurrences(x, a, na, w) == occurrences(x, b, nb, w)) ++k;
    }
    if (k >= na) return k >= nb ? ZREL_EQUAL : ZREL_INSIDE;
    return k >= nb ? ZREL_CONTAINS : ZREL_UNRELATED;
}

int32_t zeffrelc(const ZMEFF* a, const ZMEFF* b) {
    if (a == b) return ZREL_EQUAL;
    if (znlsame(a->mecontl, a->mencont, b->mecontl, b->mencont, 4) != ZREL_EQUAL) return ZREL_UNRELATED;
    return znlsub(a->meclassl, a->menclass, b->meclassl, b->menclass, 4);
}
