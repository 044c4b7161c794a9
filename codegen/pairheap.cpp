// The leftist max-heap of the weighted closest-pair search: larger keys nearer the top; among
// equal keys the larger tie-break, and a node that arrives goes above an equal one.
#include <utility>

#include "codegen/stdize.h"

namespace {

inline int32_t rankOf(const ZPAIRNODE* n) { return n ? n->rank : 0; }

// Whether b belongs above a.
inline bool above(const ZPAIRNODE* b, const ZPAIRNODE* a) {
    return b->key > a->key || (b->key == a->key && a->tiebreak >= b->tiebreak);
}

// Merge two heaps down the right spine; on the way back a node whose left child is missing or
// of smaller rank than its right swaps them, and its rank becomes its right child's plus 1.
ZPAIRNODE* merge(ZPAIRNODE* a, ZPAIRNODE* b) {
    if (!a) return b;
    if (!b) return a;
    if (above(b, a)) std::swap(a, b);
    a->right = merge(a->right, b);
    if (!a->link || rankOf(a->link) < rankOf(a->right)) std::swap(a->link, a->right);
    a->rank = rankOf(a->right) + 1;
    return a;
}

}  // namespace

void zuheapmerge(ZPAIRNODE** root, ZPAIRNODE* node) {
    node->link = node->right = nullptr;
    node->rank = 1;
    *root = merge(*root, node);
}

void zuheappop(ZPAIRNODE** root, ZPAIRNODE** node) {
    ZPAIRNODE* top = *root;
    *node = top;
    if (!top) return;
    *root = merge(top->link, top->right);
    top->link = top->right = nullptr;
}

void zuheapget(ZPAIRNODE** root, ZPAIRNODE** node) { *node = *root; }
