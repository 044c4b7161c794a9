/*
 * Removes a range of entries from a print list in a way that can be undone, and finds a text by
 * its number in a chain of name blocks. zprldel records each node and entry in the undo record
 * before changing it, and a later call with first 0 hands that record to replay. New undo items go
 * to the head of their chains, and replay depends on that newest-first order.
 */
#include "frame/support/printlist.h"

#include <cstring>

namespace {

constexpr uint8_t kAllocFailed = 0x02;

// Entry numbers start at 1, so number 0 has no entry and is free to mean undo in zprldel.
uint8_t* entryAt(ZPRTLIST* l, int32_t k) { return l->entries + (size_t)(k - 1) * ZPL_ENTRYSIZE; }

int poolFailed(ZPRTLIST* l) {
    l->flags |= kAllocFailed;
    return -1;
}

// Put every unlinked node back at its position and every saved entry back; clear the record.
void replay(ZPRTLIST* l, ZPLUNDO* u) {
    // Going backwards makes each saved position valid again. If A and B are taken from A B C, both
    // have position 0; B goes back first, then A in front of it.
    for (ZPLUNODE* it = u->nodes; it; it = it->next) {
        ZPLRANGE** at = &l->ranges;
        for (int64_t i = 0; i < it->pos && *at; ++i) at = &(*at)->next;
        it->node->next = *at;
        *at = it->node;
    }
    // An entry saved by two calls is written twice, and its oldest state wins because it comes
    // last.
    for (ZPLUSAVE* it = u->saved; it; it = it->next) {
        uint8_t* e = entryAt(l, it->number);
        e[ZPL_KINDBYTE] = it->kind;
        std::memcpy(e + ZPL_FIELDOFF, it->field, ZPL_FIELDLEN);
    }
    u->nodes = nullptr;
    u->saved = nullptr;
    xplfree(l->pool, u->w1, u->w2);
}

}  // namespace

int zprldel(ZPRTLIST* list, int32_t first, int32_t last, ZPLUNDO** undo) {
    if (xplcheck(list, "zprldel", last, undo) != 0) return -1;
    if (list->version != ZPL_VERSION)
        xbug("%s: invalid version %li not equal to %li", "zprldel", (long)list->version, (long)ZPL_VERSION);
    if (list->pending) {
        xplfree(list->pool, list->pending, reinterpret_cast<void*>(list->pendsize));
        list->pending = nullptr;
    }
    if (first == 0) {
        if (undo && *undo) replay(list, *undo);
        return 0;
    }
    ZPLUNDO* u = nullptr;
    if (undo) {
        u = *undo;
        if (!u) {
            u = static_cast<ZPLUNDO*>(xplalloc(list->pool, sizeof(ZPLUNDO)));
            if (!u) return poolFailed(list);
            u->nodes = nullptr;
            u->saved = nullptr;
            xpllink(list->pool, &u->w1, &u->w2);
            *undo = u;
        }
    }
    // Unlink the range nodes wholly inside first..last.
    int64_t pos = 0;
    for (ZPLRANGE** at = &list->ranges; *at;) {
        ZPLRANGE* nd = *at;
        // For a removal of 3 to 8, a node covering 4 to 8 goes, but one covering 2 to 5 stays in
        // the chain.
        if (nd->first >= first && nd->last <= last) {
            if (u) {
                // Allocated before the unlinking, so a failure leaves this node in place.
                auto* it = static_cast<ZPLUNODE*>(xplalloc(list->pool, sizeof(ZPLUNODE)));
                if (!it) return poolFailed(list);
                it->node = nd;
                it->pos = pos;
                it->next = u->nodes;
                u->nodes = it;
            }
            *at = nd->next;
            nd->next = nullptr;
        } else {
            at = &nd->next;
            ++pos;
        }
    }
    for (int32_t k = first; k <= last; ++k) {
        uint8_t* e = entryAt(list, k);
        if (u) {
            auto* it = static_cast<ZPLUSAVE*>(xplalloc(list->pool, sizeof(ZPLUSAVE)));
            if (!it) return poolFailed(list);
            it->number = k;
            std::memcpy(it->field, e + ZPL_FIELDOFF, ZPL_FIELDLEN);
            it->kind = e[ZPL_KINDBYTE];
            it->next = u->saved;
            u->saved = it;
        }
        e[ZPL_KINDBYTE] = ' ';
        std::memset(e + ZPL_FIELDOFF, 0, ZPL_FIELDLEN);
    }
    if (u) xpllink(list->pool, &u->w1, &u->w2);
    return 0;
}

int zstrnth(const ZNAMEBLK* b, int32_t n, const char** text, int32_t* len) {
    int32_t firstidx = 0;
    // With last indexes 2 and 5, text 4 lies in the second block, which starts at 3, so one text
    // is skipped there.
    while (b && b->lastidx < n) {
        firstidx = b->lastidx + 1;
        b = b->next;
    }
    if (!b || n < firstidx) return 1;
    const uint8_t* p = b->texts;
    for (int32_t i = firstidx; i < n; ++i) p += 1 + *p;
    *len = *p;
    *text = reinterpret_cast<const char*>(p + 1);
    return 0;
}
