// Intrusive height-balanced (AVL) search trees over the caller's own records.
//
// Every record of a tree begins with the node head ZTRENODE; the key lies inside the record at a
// position the caller knows. A tree is its root word (null when empty). Nothing is allocated per
// insertion or look-up: records come from the caller's pools. One head serves the module's own
// trees (ztrebld and its walks), the host routines xavlins and xavllist (zav/rt_mem.h) and the
// trees of the vqeavl extension (zav/vqeavl.h), so that a record inserted by one can be walked
// by another.
//
// The routines below are the one insertion, look-up and flattening that all of them run; each
// caller supplies the ordering as cmp(a, b): negative when record a orders before record b,
// zero when equal, positive after.
#pragma once

#include <cstddef>
#include <cstdint>

// The node head at the front of every record of a tree.
struct ZTRENODE {
    ZTRENODE* left;        // 0: left child, or null (in a flattened list: the next record)
    ZTRENODE* right;       // 8: right child, or null
    int16_t balance;       // 16: -1, 0 or +1; 17 in the root while a module walk is open
    int16_t pad18_[3];
};
static_assert(offsetof(ZTRENODE, right) == 8 && offsetof(ZTRENODE, balance) == 16);
static_assert(sizeof(ZTRENODE) == 24);

namespace zavavl {

// The deepest path an AVL tree of any size that fits in memory can have (height <= 1.44 log2 n).
constexpr int kMaxDepth = 96;

// Insert rec into the tree at *root in one descent and one balance pass. Returns rec when it was
// inserted, the equal record already in the tree otherwise. When the balance pass meets a record
// that compares equal to rec (an ordering that is not consistent), *inconsistent is set and null
// is returned; rec is then attached and the balances above it are partly adjusted.
template <class Cmp>
ZTRENODE* insert(ZTRENODE** root, ZTRENODE* rec, Cmp&& cmp, bool* inconsistent) {
    *inconsistent = false;
    if (!*root) {
        rec->left = rec->right = nullptr;
        rec->balance = 0;
        *root = rec;
        return rec;
    }
    // Descent: s is the last record on the path with a nonzero balance (the root at first), t
    // its parent (none for the root).
    ZTRENODE* t = nullptr;
    ZTRENODE* s = *root;
    ZTRENODE* p = *root;
    for (;;) {
        int c = cmp(rec, p);
        if (c == 0) return p;
        ZTRENODE*& link = c < 0 ? p->left : p->right;
        if (!link) {
            link = rec;
            break;
        }
        if (link->balance != 0) {
            t = p;
            s = link;
        }
        p = link;
    }
    rec->left = rec->right = nullptr;
    rec->balance = 0;
    // Balances from s's child down to rec.
    const int a = cmp(rec, s) < 0 ? -1 : 1;
    ZTRENODE* r = a < 0 ? s->left : s->right;
    for (p = r; p != rec;) {
        int c = cmp(rec, p);
        if (c == 0) {
            *inconsistent = true;
            return nullptr;
        }
        p->balance = (int16_t)(c < 0 ? -1 : 1);
        p = c < 0 ? p->left : p->right;
    }
    if (s->balance == 0) {
        s->balance = (int16_t)a;
        return rec;
    }
    const int old = s->balance;
    s->balance = 0;
    if (old == -a) return rec;
    // Rebalance at s with its child r in direction a.
    auto link = [](ZTRENODE* n, int dir) -> ZTRENODE*& { return dir < 0 ? n->left : n->right; };
    if (r->balance == a) {
        p = r;
        link(s, a) = link(r, -a);
        link(r, -a) = s;
        r->balance = 0;
    } else {
        p = link(r, -a);
        link(r, -a) = link(p, a);
        link(p, a) = r;
        link(s, a) = link(p, -a);
        link(p, -a) = s;
        s->balance = (int16_t)(p->balance == a ? -a : 0);
        r->balance = (int16_t)(p->balance == -a ? a : 0);
        p->balance = 0;
    }
    if (!t) *root = p;
    else if (s == t->right) t->right = p;
    else t->left = p;
    return rec;
}

// The record equal to key (a record laid out like the tree's), or null. cmp(key, record).
template <class Cmp>
ZTRENODE* find(ZTRENODE* root, const ZTRENODE* key, Cmp&& cmp) {
    for (ZTRENODE* p = root; p;) {
        int c = cmp(key, p);
        if (c == 0) return p;
        p = c < 0 ? p->left : p->right;
    }
    return nullptr;
}

// Relink the tree into a list in ascending order: *root becomes the first record and each
// record's left word the next one (null after the last). The tree can no longer be searched.
inline void flatten(ZTRENODE** root) {
    ZTRENODE* stack[kMaxDepth];
    int depth = 0;
    ZTRENODE* prev = nullptr;
    ZTRENODE* first = nullptr;
    for (ZTRENODE* p = *root; p || depth > 0;) {
        while (p && depth < kMaxDepth) {
            stack[depth++] = p;
            p = p->left;
        }
        p = stack[--depth];
        // p's left subtree is done: its left word is free to carry the list.
        if (prev) prev->left = p;
        else first = p;
        prev = p;
        p = p->right;
    }
    if (prev) prev->left = nullptr;
    *root = first;
}

// An in-order walk that keeps its own stack (for the extension's trees).
struct Walk {
    ZTRENODE* stack[kMaxDepth];   // the records whose left subtrees are being walked
    int depth = 0;                // entries in stack

    // The first record of the tree at root, or null.
    ZTRENODE* first(ZTRENODE* root) {
        depth = 0;
        descend(root);
        return depth ? stack[depth - 1] : nullptr;
    }
    // The record after the one first or next last returned, or null.
    ZTRENODE* next() {
        if (depth == 0) return nullptr;
        ZTRENODE* p = stack[--depth];
        descend(p->right);
        return depth ? stack[depth - 1] : nullptr;
    }

private:
    void descend(ZTRENODE* p) {
        for (; p && depth < kMaxDepth; p = p->left) stack[depth++] = p;
    }
};

}  // namespace zavavl
