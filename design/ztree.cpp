// Balanced trees of the design: ztrebld, ztrefind, ZTREORD, ztreordf.
#include "design/ztree.h"

#include <cstring>

#include "zav/calls.h"

namespace {

// The ordering of one call: -1, 0 or 1 (any sign of a compare routine's result).
struct Order {
    int32_t keylen;
    int32_t keypos;
    ZTRECMP cmp;
    int operator()(const ZTRENODE* a, const ZTRENODE* b) const {
        if (cmp) return cmp(a, b, keylen, keypos);
        const char* ka = reinterpret_cast<const char*>(a) + keypos;
        const char* kb = reinterpret_cast<const char*>(b) + keypos;
        if (keylen > 0) return std::memcmp(ka, kb, (size_t)keylen);
        // The keys are copied out rather than read in place, so a double key needs no particular
        // alignment at keypos.
        double x, y;
        std::memcpy(&x, ka, 8);
        std::memcpy(&y, kb, 8);
        double d = x - y;
        return d < 0 ? -1 : d > 0 ? 1 : 0;
    }
};

// End a walk: the root's balance and left link come back from the state, which is freed.
void closeWalk(ZTRENODE* root) {
    // While a walk is open the root's left link points to the walk state, not to a record.
    auto* st = reinterpret_cast<ZTREORDST*>(root->left);
    root->balance = st->sbal;
    root->left = st->sleft;
    xmfree(zav_host->galloc, st, -1, 4);
}

}  // namespace

void* ztrebld(void** root, void* record, int32_t keylen, int32_t keypos, ZTRECMP cmp) {
    // Insertion may rebalance the tree and replace *root, so a root pointer kept from before the
    // call can be stale.
    bool bad = false;
    ZTRENODE* r = zavavl::insert(reinterpret_cast<ZTRENODE**>(root), static_cast<ZTRENODE*>(record),
                                 Order{keylen, keypos, cmp}, &bad);
    if (bad) xbug("ztrebld: invalid compare");
    return r;
}

void* ztrefind(void** root, const void* key, int32_t keylen, int32_t keypos, ZTRECMP cmp) {
    return zavavl::find(*reinterpret_cast<ZTRENODE**>(root), static_cast<const ZTRENODE*>(key), Order{keylen, keypos, cmp});
}

void* ZTREORD(void* rootrec) {
    auto* root = static_cast<ZTRENODE*>(rootrec);
    if (!root) return nullptr;
    ZTREORDST* st;
    ZTRENODE* from;
    // The marker in the balance tells a resumed walk from a new one. Until the walk closes, the
    // tree must not be searched or changed, since the root's left link is borrowed.
    if (root->balance != ZTRE_WALKING) {
        st = static_cast<ZTREORDST*>(xmalloc(zav_host->galloc, sizeof(ZTREORDST), 0x2004));
        if (!st) return nullptr;
        st->sleft = root->left;
        st->sright = root->right;
        st->sbal = root->balance;
        root->balance = ZTRE_WALKING;
        root->left = reinterpret_cast<ZTRENODE*>(st);
        st->stack[0] = nullptr;
        st->top = &st->stack[0];
        from = reinterpret_cast<ZTRENODE*>(st);   // the proxy of the root
    } else {
        st = reinterpret_cast<ZTREORDST*>(root->left);
        // Pop the record returned last and go on in its right subtree; that record must therefore
        // still exist at this call. With root B, left A and right C, the stack tops give A, the
        // proxy (returned as B), C, then null.
        ZTRENODE* e = *st->top--;
        from = e->right;
    }
    ZTRENODE** last = &st->stack[960];
    for (ZTRENODE* p = from; p; p = p->left) {
        if (st->top == last) {
            xbug("ZTREORD: overflow stack");
            // Emptying the stack makes the test below close the walk and return null.
            st->top = &st->stack[0];
            break;
        }
        *++st->top = p;
    }
    if (st->top == &st->stack[0]) {
        closeWalk(root);
        return nullptr;
    }
    ZTRENODE* e = *st->top;
    return e == reinterpret_cast<ZTRENODE*>(st) ? root : e;
}

void ztreordf(void* rootrec) {
    auto* root = static_cast<ZTRENODE*>(rootrec);
    // Needed after leaving a walk early: otherwise the state stays allocated and the next ZTREORD
    // resumes midway.
    if (root && root->balance == ZTRE_WALKING) closeWalk(root);
}
