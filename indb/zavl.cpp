// Threaded AVL trees of the variable table's index (see indb/zavl.h).
#include "indb/zavl.h"

#include <cstring>

#include "zav/avltree.h"

namespace {

constexpr uintptr_t kTall = 1;     // the subtree on this side is taller
constexpr uintptr_t kThread = 2;   // the link is a thread
constexpr uintptr_t kMarks = 3;

using Node = ZAVLLINKS;

Node* addr(uintptr_t w) { return reinterpret_cast<Node*>(w & ~kMarks); }
bool thread(uintptr_t w) { return (w & kThread) != 0; }
uintptr_t& link(Node* n, int d) { return d < 0 ? n->left : n->right; }
Node* child(Node* n, int d) { return addr(link(n, d)); }
bool hasChild(Node* n, int d) { return !thread(link(n, d)); }

// Balance factor: (right taller) - (left taller).
int balance(const Node* n) { return (int)(n->right & kTall) - (int)(n->left & kTall); }
void setBalance(Node* n, int b) {
    n->left = (n->left & ~kTall) | (b < 0 ? kTall : 0);
    n->right = (n->right & ~kTall) | (b > 0 ? kTall : 0);
}
// Point a link at a child or thread it to a neighbour; the side's balance mark stays.
void setChild(Node* n, int d, Node* c) { link(n, d) = reinterpret_cast<uintptr_t>(c) | (link(n, d) & kTall); }
void setThread(Node* n, int d, Node* to) {
    link(n, d) = reinterpret_cast<uintptr_t>(to) | kThread | (link(n, d) & kTall);
}

const ZVARKEY* keyOf(const VQAVLROOT* r, const Node* n) {
    return reinterpret_cast<const ZVARKEY*>(reinterpret_cast<const char*>(n) + r->keypos);
}

// The path from the root to a position: the nodes passed and the side taken below each.
struct Path {
    Node* node[zavavl::kMaxDepth];
    int dir[zavavl::kMaxDepth];
    int depth = 0;

    // The node at i takes the place of the one there in its parent (or at the root).
    void replace(VQAVLROOT* r, int i, Node* by) {
        if (i == 0) r->root = by;
        else setChild(node[i - 1], dir[i - 1], by);
    }
};

// Single rotation: n's child on side s rises, n goes below it on the other side. A link that the
// rotation leaves without a child becomes a thread.
Node* rotate1(Node* n, int s) {
    Node* c = child(n, s);
    if (hasChild(c, -s)) setChild(n, s, child(c, -s));
    else setThread(n, s, c);
    setChild(c, -s, n);
    return c;
}

// Double rotation: the grandchild g on the inner side of n's child c rises above both.
Node* rotate2(Node* n, int s) {
    Node* c = child(n, s);
    Node* g = child(c, -s);
    if (hasChild(g, -s)) setChild(n, s, child(g, -s));
    else setThread(n, s, g);
    if (hasChild(g, s)) setChild(c, -s, child(g, s));
    else setThread(c, -s, g);
    setChild(g, -s, n);
    setChild(g, s, c);
    const int bg = balance(g);
    setBalance(n, bg == s ? -s : 0);
    setBalance(c, bg == -s ? s : 0);
    setBalance(g, 0);
    return g;
}

// The node at the far end of n's subtree on side d.
Node* extreme(Node* n, int d) {
    while (hasChild(n, d)) n = child(n, d);
    return n;
}

int compareText(const ZVARKEY* k, const ZVARKEY* n) {
    const int64_t m = k->len < n->len ? k->len : n->len;
    if (m > 0) {
        const int c = std::memcmp(k->text, n->text, 2 * (size_t)m);
        if (c != 0) return c < 0 ? -1 : 1;
    }
    return k->len == n->len ? 0 : k->len < n->len ? -1 : 1;
}

int compareNumber(const ZVARKEY* k, const ZVARKEY* n) { return k->number == n->number ? 0 : k->number < n->number ? -1 : 1; }

}  // namespace

// Compare a key with a node's key.
int zavlcmp(const ZVARKEY* k, const ZVARKEY* n) {
    if (k->order == 1) {
        const int c = compareText(k, n);
        return c != 0 || k->kind != 2 ? c : compareNumber(k, n);
    }
    const int c = compareNumber(k, n);
    return c != 0 || k->kind != 2 ? c : compareText(k, n);
}

// Insert a node, or give the node already there with an equal key.
void* zavlins(VQAVLROOT* r, void* node) {
    if (!r || !node) return nullptr;
    auto* nw = static_cast<Node*>(node);
    if (!r->root) {
        nw->left = nw->right = kThread;
        r->root = nw;
        return nw;
    }
    const ZVARKEY* k = keyOf(r, nw);
    Path path;
    for (Node* p = static_cast<Node*>(r->root);;) {
        const int c = zavlcmp(k, keyOf(r, p));
        if (c == 0) return p;
        const int d = c < 0 ? -1 : 1;
        if (path.depth == zavavl::kMaxDepth) return nullptr;
        path.node[path.depth] = p;
        path.dir[path.depth++] = d;
        if (!hasChild(p, d)) {
            // The new node inherits p's thread on side d and threads back to p on the other.
            link(nw, d) = (link(p, d) & ~kTall) | kThread;
            link(nw, -d) = reinterpret_cast<uintptr_t>(p) | kThread;
            setChild(p, d, nw);
            break;
        }
        p = child(p, d);
    }
    for (int i = path.depth - 1; i >= 0; --i) {
        Node* n = path.node[i];
        const int d = path.dir[i];
        const int b = balance(n);
        if (b == 0) {
            setBalance(n, d);
            continue;
        }
        if (b == -d) {
            setBalance(n, 0);
            break;
        }
        Node* c = child(n, d);
        Node* top;
        if (balance(c) == d) {
            top = rotate1(n, d);
            setBalance(n, 0);
            setBalance(c, 0);
        } else {
            top = rotate2(n, d);
        }
        path.replace(r, i, top);
        break;
    }
    return nw;
}

// The node with an equal key, or null.
void* zavlfind(VQAVLROOT* r, const void* key) {
    if (!r || !key) return nullptr;
    const auto* k = static_cast<const ZVARKEY*>(key);
    for (Node* p = static_cast<Node*>(r->root); p;) {
        const int c = zavlcmp(k, keyOf(r, p));
        if (c == 0) return p;
        const int d = c < 0 ? -1 : 1;
        if (!hasChild(p, d)) return nullptr;
        p = child(p, d);
    }
    return nullptr;
}

// The node with an equal key, or null, and the in-order neighbours of the key.
void* zavlnear(VQAVLROOT* r, const void* key, void** pred, void** succ) {
    Node* before = nullptr;
    Node* after = nullptr;
    Node* hit = nullptr;
    if (r && key) {
        const auto* k = static_cast<const ZVARKEY*>(key);
        for (Node* p = static_cast<Node*>(r->root); p;) {
            const int c = zavlcmp(k, keyOf(r, p));
            if (c == 0) {
                hit = p;
                before = hasChild(p, -1) ? extreme(child(p, -1), 1) : addr(p->left);
                after = hasChild(p, 1) ? extreme(child(p, 1), -1) : addr(p->right);
                break;
            }
            const int d = c < 0 ? -1 : 1;
            if (!hasChild(p, d)) {
                before = d < 0 ? addr(p->left) : p;
                after = d < 0 ? p : addr(p->right);
                break;
            }
            p = child(p, d);
        }
    }
    if (pred) *pred = before;
    if (succ) *succ = after;
    return hit;
}

// Remove the node with an equal key: the node with its link words cleared, or null.
void* zavldel(VQAVLROOT* r, const void* key) {
    if (!r || !key || !r->root) return nullptr;
    const auto* k = static_cast<const ZVARKEY*>(key);
    Path path;
    Node* p = static_cast<Node*>(r->root);
    for (;;) {
        const int c = zavlcmp(k, keyOf(r, p));
        if (c == 0) break;
        const int d = c < 0 ? -1 : 1;
        if (!hasChild(p, d) || path.depth == zavavl::kMaxDepth) return nullptr;
        path.node[path.depth] = p;
        path.dir[path.depth++] = d;
        p = child(p, d);
    }
    const bool hasL = hasChild(p, -1), hasR = hasChild(p, 1);
    if (hasL && hasR) {
        // Replaced by its predecessor (balanced or left taller) or its successor: the neighbour s
        // leaves its place, and the node on p's other side that threaded to p threads to s.
        const int e = balance(p) <= 0 ? -1 : 1;
        const int at = path.depth;
        path.node[path.depth] = p;
        path.dir[path.depth++] = e;
        Node* s = child(p, e);
        while (hasChild(s, -e)) {
            path.node[path.depth] = s;
            path.dir[path.depth++] = -e;
            s = child(s, -e);
        }
        Node* q = path.node[path.depth - 1];
        const int dq = path.dir[path.depth - 1];
        if (hasChild(s, e)) setChild(q, dq, child(s, e));   // its one child (a leaf) keeps its threads
        else if (q == p) link(q, dq) = (link(s, dq) & ~kTall) | kThread | (link(q, dq) & kTall);
        else setThread(q, dq, s);                            // s now stands where p stood
        setThread(extreme(child(p, -e), e), e, s);
        s->left = p->left;
        s->right = p->right;
        path.replace(r, at, s);
        path.node[at] = s;
    } else if (hasL || hasR) {
        // One child, a leaf or a small subtree: its far node on the free side takes p's thread.
        const int d = hasL ? -1 : 1;
        Node* c = child(p, d);
        Node* edge = extreme(c, -d);
        link(edge, -d) = (link(p, -d) & ~kTall) | kThread | (link(edge, -d) & kTall);
        path.replace(r, path.depth, c);
    } else if (path.depth == 0) {
        r->root = nullptr;
    } else {
        // A leaf: its parent's link takes the leaf's thread on that side.
        Node* q = path.node[path.depth - 1];
        const int dq = path.dir[path.depth - 1];
        link(q, dq) = (link(p, dq) & ~kTall) | kThread | (link(q, dq) & kTall);
    }
    for (int i = path.depth - 1; i >= 0; --i) {
        Node* n = path.node[i];
        const int d = path.dir[i];
        const int b = balance(n);
        if (b == d) {
            setBalance(n, 0);
            continue;
        }
        if (b == 0) {
            setBalance(n, -d);
            break;
        }
        Node* c = child(n, -d);
        const int bc = balance(c);
        Node* top;
        if (bc == d) {
            top = rotate2(n, -d);
        } else {
            top = rotate1(n, -d);
            setBalance(n, bc == 0 ? -d : 0);
            setBalance(c, bc == 0 ? d : 0);
        }
        path.replace(r, i, top);
        if (bc == 0) break;   // the subtree kept its height
    }
    p->left = p->right = 0;
    return p;
}

void* zavlinsl(VQAVLROOT* r, void* node) {
    VqLockHold hold(r ? r->lock : nullptr, 1);
    return zavlins(r, node);
}

void* zavlfindl(VQAVLROOT* r, const void* key) {
    VqLockHold hold(r ? r->lock : nullptr, 0);
    return zavlfind(r, key);
}

void* zavlnearl(VQAVLROOT* r, const void* key, void** pred, void** succ) {
    VqLockHold hold(r ? r->lock : nullptr, 0);
    return zavlnear(r, key, pred, succ);
}

void* zavldell(VQAVLROOT* r, const void* key) {
    VqLockHold hold(r ? r->lock : nullptr, 1);
    return zavldel(r, key);
}

// The in-order successor of a node.
void* zavlnext(void* node) {
    if (!node) return nullptr;
    auto* n = static_cast<Node*>(node);
    return hasChild(n, 1) ? extreme(child(n, 1), -1) : addr(n->right);
}

// The table of the routines.
const ZAVLOPS* zavlops() {
    static const ZAVLOPS ops = {zavlins, zavlfind, zavlnear, zavldel, zavlinsl, zavlfindl, zavlnearl, zavldell};
    return &ops;
}
