// Look-up with neighbours and removal for the AVL trees of zav/avltree.h (ZTRENODE records, the
// balance in the head). Like the insertion there, both run without recursion and allocate nothing:
// the path is kept on a stack in the routine's frame. cmp(key, record) orders as in insert.
#pragma once

#include "zav/avltree.h"

namespace zavavl {

// The record equal to key, or null; *pred and *succ (each optional) get the records just before
// and just after key in order (null at the ends).
template <class Cmp>
ZTRENODE* nearest(ZTRENODE* root, const ZTRENODE* key, Cmp&& cmp, ZTRENODE** pred, ZTRENODE** succ) {
    ZTRENODE* before = nullptr;   // the last record passed going right
    ZTRENODE* after = nullptr;    // the last record passed going left
    ZTRENODE* hit = nullptr;
    for (ZTRENODE* p = root; p;) {
        const int c = cmp(key, p);
        if (c == 0) {
            hit = p;
            if (p->left) {
                for (before = p->left; before->right;) before = before->right;
            }
            if (p->right) {
                for (after = p->right; after->left;) after = after->left;
            }
            break;
        }
        if (c < 0) after = p, p = p->left;
        else before = p, p = p->right;
    }
    if (pred) *pred = before;
    if (succ) *succ = after;
    return hit;
}

// Take the record equal to key out of the tree at *root and rebalance: the record (its links
// cleared), or null when no record is equal to key.
template <class Cmp>
ZTRENODE* remove(ZTRENODE** root, const ZTRENODE* key, Cmp&& cmp) {
    ZTRENODE* path[kMaxDepth];   // the records above the removed position
    int dirs[kMaxDepth];         // the side taken below each: -1 left, +1 right
    int depth = 0;
    auto child = [](ZTRENODE* n, int d) -> ZTRENODE*& { return d < 0 ? n->left : n->right; };
    // The link that holds path[i] (the root word for i == 0).
    auto holder = [&](int i) -> ZTRENODE*& { return i == 0 ? *root : child(path[i - 1], dirs[i - 1]); };
    ZTRENODE* p = *root;
    while (p) {
        const int c = cmp(key, p);
        if (c == 0) break;
        if (depth == kMaxDepth) return nullptr;
        path[depth] = p;
        dirs[depth++] = c < 0 ? -1 : 1;
        p = c < 0 ? p->left : p->right;
    }
    if (!p) return nullptr;
    if (p->left && p->right) {
        // Replaced by its neighbour on its taller side (the predecessor when balanced): the
        // neighbour leaves its place and takes p's links and balance.
        const int e = p->balance <= 0 ? -1 : 1;
        const int at = depth;
        path[depth] = p;
        dirs[depth++] = e;
        ZTRENODE* s = child(p, e);
        while (child(s, -e)) {
            path[depth] = s;
            dirs[depth++] = -e;
            s = child(s, -e);
        }
        holder(depth) = child(s, e);
        s->left = p->left;
        s->right = p->right;
        s->balance = p->balance;
        holder(at) = s;
        path[at] = s;
    } else {
        holder(depth) = p->left ? p->left : p->right;
    }
    // Rebalance upwards from the place where the height dropped.
    for (int i = depth - 1; i >= 0; --i) {
        ZTRENODE* n = path[i];
        const int d = dirs[i];
        if (n->balance == d) {
            n->balance = 0;
            continue;
        }
        if (n->balance == 0) {
            n->balance = (int16_t)-d;
            break;
        }
        ZTRENODE* c = child(n, -d);
        ZTRENODE* top;
        bool same = false;   // the subtree keeps its height
        if (c->balance == d) {
            ZTRENODE* g = child(c, d);
            child(c, d) = child(g, -d);
            child(g, -d) = c;
            child(n, -d) = child(g, d);
            child(g, d) = n;
            n->balance = (int16_t)(g->balance == -d ? d : 0);
            c->balance = (int16_t)(g->balance == d ? -d : 0);
            g->balance = 0;
            top = g;
        } else {
            child(n, -d) = child(c, d);
            child(c, d) = n;
            same = c->balance == 0;
            n->balance = (int16_t)(same ? -d : 0);
            c->balance = (int16_t)(same ? d : 0);
            top = c;
        }
        holder(i) = top;
        if (same) break;
    }
    p->left = p->right = nullptr;
    p->balance = 0;
    return p;
}

}  // namespace zavavl
