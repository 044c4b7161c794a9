// Effect relations.
#include "design/relation.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "design/desrec.h"

namespace {

const char* at(const void* list, int32_t i, int32_t w) { return static_cast<const char*>(list) + (int64_t)i * w; }

// Occurrences of element x in a list.
int32_t occurrences(const char* x, const void* list, int32_t n, int32_t w) {
    // Elements are compared byte for byte over w bytes, so equality is bitwise and takes no
    // account of the element type.
    int32_t k = 0;
    for (int32_t i = 0; i < n; ++i)
        if (std::memcmp(x, at(list, i, w), (size_t)w) == 0) ++k;
    return k;
}

}  // namespace

// f counts the entries of a found in b and is then held against both lengths, so neither list may
// repeat an element. With a = {1,2} and b = {2}, f is 1, below na but not below nb, which gives
// ZREL_CONTAINS. An empty a is inside any non-empty b and equal to an empty one.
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
        // An entry counts only when it occurs equally often in both lists: {1,1} against {1,2}
        // leaves k at 0, hence unrelated.
        if (occurrences(x, a, na, w) == occurrences(x, b, nb, w)) ++k;
    }
    if (k >= na) return k >= nb ? ZREL_EQUAL : ZREL_INSIDE;
    return k >= nb ? ZREL_CONTAINS : ZREL_UNRELATED;
}

int32_t zeffrelc(const ZMEFF* a, const ZMEFF* b) {
    if (a == b) return ZREL_EQUAL;
    // Differing continuous parts settle the result before the class lists are looked at.
    if (znlsame(a->mecontl, a->mencont, b->mecontl, b->mencont, 4) != ZREL_EQUAL) return ZREL_UNRELATED;
    return znlsub(a->meclassl, a->menclass, b->meclassl, b->menclass, 4);
}

int32_t zhierrel(const ZMEFF* a, const ZMEFF* b) {
    if (a == b) return ZREL_EQUAL;
    // Each continuous variable of a consumes at most one equal entry of b.
    std::vector<uint8_t> used((size_t)std::max(b->mencont, 0), 0);
    int32_t m = 0;
    for (int32_t i = 0; i < a->mencont; ++i)
        for (int32_t j = 0; j < b->mencont; ++j)
            if (!used[(size_t)j] && b->mecontl[j] == a->mecontl[i]) {
                used[(size_t)j] = 1;
                ++m;
                break;
            }
    // Unmatched entries on a side mean it has something extra: {x,x} against {x} gives m = 1, so
    // only a has a leftover and contains b.
    const bool aLeft = m < a->mencont, bLeft = m < b->mencont;
    const int32_t cont = aLeft ? (bLeft ? ZREL_UNRELATED : ZREL_CONTAINS) : (bLeft ? ZREL_INSIDE : ZREL_EQUAL);
    const int32_t r = znlsub(a->meclassl, a->menclass, b->meclassl, b->menclass, 4);
    if (cont == ZREL_UNRELATED || r == ZREL_UNRELATED) return ZREL_UNRELATED;
    // One part may be equal while the other decides, but opposite directions cancel: x against A
    // is unrelated.
    if (cont == ZREL_INSIDE) return r == ZREL_CONTAINS ? ZREL_UNRELATED : ZREL_INSIDE;
    if (cont == ZREL_EQUAL) return r;
    return r == ZREL_INSIDE ? ZREL_UNRELATED : ZREL_CONTAINS;
}

int32_t zhierrelc(const ZMEFF* a, const ZMEFF* b) {
    // The test is on the address, so two separate effects with the same continuous list are
    // unrelated here. When just one has class variables the full comparison runs, and x is still
    // inside x*A.
    if (a->menclass == 0 && b->menclass == 0) return a == b ? ZREL_EQUAL : ZREL_UNRELATED;
    return zhierrel(a, b);
}
