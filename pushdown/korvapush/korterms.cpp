// The parameter count, the tail entries and the blob of korvapush.
#include "pushdown/korvapush/korterms.h"

#include <cstring>

#include "indb/zmdesc.h"

namespace {

// Reverse the bytes of n int32 words in place.
void swapwords(uint8_t* p, size_t n) {
    // Reverses each word by swapping its outer and then its inner byte pair: 01 02 03 04 becomes
    // 04 03 02 01. A second pass would restore the input.
    for (size_t i = 0; i < n; ++i, p += 4) {
        std::swap(p[0], p[3]);
        std::swap(p[1], p[2]);
    }
}

}  // namespace

const ZVARNODE* korvaclassvar(const ZMDTERM* t) {
    if (!t || !t->members) return nullptr;
    // A crossing of several members gives null here, so korvacount adds no parameters for it and
    // korvapushtail writes 0.
    if (t->kind == ZMT_CLASS1 || (t->kind == ZMT_CROSSED && t->nclass == 1 && t->nint == 0)) return t->members[0];
    return nullptr;
}

const ZVARNODE* korvatarget(const ZMDESC* d) {
    const ZVARTAB* v = d ? d->vartab : nullptr;
    if (!v || v->nclasstgt != 1 || !v->classtgt) return nullptr;
    return v->classtgt[0];
}

// The index is the term's position in the whole list, so status needs a character even for terms
// that add no parameters.
bool korvainmodel(const char* status, int32_t i) { return !status || status[i] < '2'; }

// Example: a target of 3 levels, a class term of 4 and one interval term. KORPUSH_GLOGIT gives a =
// 2, b = 1 + 3 + 1 = 5 and p = 10; KORPUSH_CUMULATIVE starts b at 2 and gives p = 6. On failure
// both outputs stay 0.
int korvacount(const ZMDESC* d, int32_t modelkind, const char* status, int32_t* r, int32_t* p) {
    *r = *p = 0;
    if (!d) return 1;
    int64_t a = 1, b = 1;
    if (const ZVARNODE* t = korvatarget(d)) {
        if (!t->stats || t->stats->nlevels < 2) return 1;
        a = t->stats->nlevels - 1;
        b = modelkind == KORPUSH_CUMULATIVE ? a : 1;
    }
    int32_t i = 0;
    for (const ZMDTERM* t = d->first; t; t = t->next, ++i) {
        if (!korvainmodel(status, i)) continue;
        if (const ZVARNODE* v = korvaclassvar(t)) {
            if (!v->stats) return 1;
            b += v->stats->nlevels - 1;
        } else if (t->kind == ZMT_INT1 || t->kind == ZMT_INTS) {
            b += 1;
        }
    }
    int64_t n;
    // Here each response function has its own b coefficients; the cumulative model shares its
    // slopes, and its intercepts are already in b.
    if (modelkind == KORPUSH_GLOGIT)
        n = b * a;
    else if (modelkind == KORPUSH_CUMULATIVE)
        n = b;
    else
        return 1;
    // The parameters and the tail must fit in the blob buffer.
    if (n < 1 || 64 + 8 * n > (int64_t)KORPUSH_BUFFER) return 1;
    *r = (int32_t)a;
    *p = (int32_t)n;
    return 0;
}

int32_t korvapushtail(const ZMDESC* d, const char* status, int32_t* out, int32_t cap) {
    const ZVARNODE* target = korvatarget(d);
    if (!target || !target->stats) return -1;
    int32_t n = 0, i = 0;
    for (const ZMDTERM* t = d->first; t; t = t->next, ++i) {
        // Keeps one entry free for the target's level count: cap 3 takes two terms at most.
        if (n + 1 >= cap) return -1;
        const bool in = korvainmodel(status, i);
        if (const ZVARNODE* v = korvaclassvar(t)) {
            const int32_t L = v->stats ? v->stats->nlevels : 0;
            // The sign tells in from out while the size still gives the levels: 4 or -4.
            out[n++] = in ? L : -L;
        } else if (t->kind == ZMT_INT1 || t->kind == ZMT_INTS) {
            out[n++] = in ? KORPUSH_INTERVAL_IN : KORPUSH_INTERVAL_OUT;
        } else {
            // The 0 holds the place, so that entry i still belongs to term i.
            out[n++] = 0;
        }
    }
    out[n++] = target->stats->nlevels;
    return n;
}

int korvapushblob(KORPUSHOBJ* obj, int32_t mode) {
    const KORPUSHPARM* parm = obj->parm;
    const int64_t p = parm ? parm->p : 0;
    const int64_t size = 64 + 8 * p + 4 * (int64_t)obj->ntail;
    if (!parm || !parm->x || p < 1 || obj->ntail < 1 || size > (int64_t)KORPUSH_BUFFER || size > obj->bufsize) return 1;
    uint8_t* b = obj->blob;
    // The tail was written at the fixed size of the count; it moves when p changed since.
    const int64_t tailat = 64 + 8 * p;
    // With p = 10 the tail must start at byte 144, or the parameters would overlap it or leave a
    // gap.
    if (obj->fixedsize != tailat) return 1;
    std::memset(b, 0, 64);
    const int32_t head[4] = {(int32_t)p, obj->ntail, mode, obj->modelkind == KORPUSH_GLOGIT ? 1 : 0};
    std::memcpy(b, head, sizeof head);
    std::memcpy(b + 64, parm->x, (size_t)(8 * p));
    // Only the header is reversed here; writeTail has already reversed the tail entries, and doing
    // it again would undo that.
    if (obj->swap) swapwords(b, 4);
    obj->mode = mode;
    obj->tailbytes = 4 * (int64_t)obj->ntail;
    obj->blobsize = size;
    return 0;
}
