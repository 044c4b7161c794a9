// Level ordering: zlvorder, zlvsort, zlvmsort.
#include "design/lvorder.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "design/desctx.h"
#include "design/desrow.h"
#include "design/lvtpass.h"
#include "design/lvtthr.h"
#include "design/lvtypes.h"
#include "frame/state/zstate.h"
#include "frame/support/textutil.h"
#include "zav/calls.h"

namespace {

// The ORDER letters a class variable may carry; any other becomes the design default.
bool knownOrder(int32_t o) { return o == 'M' || o == 'F' || o == 'D' || o == 'X' || o == 'Y' || o == 'Z' || o == 'I'; }

// The first level (in list order) of the context's level list of class variable i.
ZLVNODE* firstLevel(ZLVTCTX* c, int32_t i) { return reinterpret_cast<ZLVNODE*>(c->roots[i]); }
ZLVNODE* nextLevel(ZLVNODE* n) { return reinterpret_cast<ZLVNODE*>(n->head.left); }

// Move the element at position r of an array of n to the end, the others keeping their order.
template <class T>
void moveToEnd(T* a, int32_t r, int32_t n) {
    T t = a[r];
    std::memmove(a + r, a + r + 1, sizeof(T) * (size_t)(n - 1 - r));
    a[n - 1] = t;
}

// Whether level a's unformatted value comes before level b's: numbers ascending, texts by their
// bytes with trailing blanks left out (a shorter text first when one begins the other).
bool rawBefore(const ZDESVAR& v, int32_t a, int32_t b) {
    const ZLEVVAL& x = v.levval[a];
    const ZLEVVAL& y = v.levval[b];
    if (v.vdesc->type == ZVT_NUM) return x.num < y.num;
    const int64_t lx = x.text ? zulentrim(x.text, x.len) : 0, ly = y.text ? zulentrim(y.text, y.len) : 0;
    const int64_t common = std::min(lx, ly);
    const int cmp = common > 0 ? std::memcmp(x.text, y.text, (size_t)common) : 0;
    return cmp != 0 ? cmp < 0 : lx < ly;
}

}  // namespace

std::string zlvreftext(const ZDESVAR& v) {
    std::string q = v.reftext ? std::string(v.reftext) : std::string();
    if (q.empty()) return q;
    int32_t len = 0;
    zujustify(q.data(), (int32_t)q.size(), 'l', &len, nullptr);
    q.resize((size_t)zulentrim(q.data(), (int64_t)q.size()));
    return q;
}

void zlvmsort(void* recs, int64_t n, int32_t* index, const char* spec, const char*, int32_t, int32_t recw) {
    const int dir = spec && spec[0] == '-' ? -1 : 1;
    char* base = static_cast<char*>(recs);
    std::vector<char> tmp((size_t)recw);
    auto key = [&](int64_t r) {
        int64_t k;
        std::memcpy(&k, base + r * recw, 8);
        return k;
    };
    for (int64_t gap = n / 2; gap > 0; gap /= 2)
        for (int64_t i = gap; i < n; ++i)
            for (int64_t j = i - gap; j >= 0; j -= gap) {
                int64_t a = key(j), b = key(j + gap);
                int cmp = a < b ? -1 : a > b ? 1 : 0;
                if (cmp != dir) break;
                std::memcpy(tmp.data(), base + j * recw, (size_t)recw);
                std::memcpy(base + j * recw, base + (j + gap) * recw, (size_t)recw);
                std::memcpy(base + (j + gap) * recw, tmp.data(), (size_t)recw);
                std::swap(index[j], index[j + gap]);
            }
}

void zlvsort(ZALLOC* a, ZLVTCTX* c, ZDESREC* d, int32_t i, char** levtext, int) {
    ZDESVAR& v = d->classv[i];
    const int32_t n = (int32_t)c->nlev[i];
    const int32_t w = v.keyw;
    if (!knownOrder(v.order)) v.order = d->deforder ? d->deforder : 'F';
    if (!knownOrder(v.order)) v.order = 'F';
    if (v.ref != -1 && v.ref != -2 && v.ref != -3 && (v.ref < 0 || v.ref >= n)) v.ref = -2;
    if (v.descend != 0 && v.descend != 1) v.descend = 0;

    std::vector<int32_t> idx((size_t)n);
    for (int32_t k = 0; k < n; ++k) idx[(size_t)k] = k;
    const ZDESCTX* x = c->desctx;
    const bool target = x && i == x->clstarget;
    if (target) {
        // The target's levels take the catalog's order, whatever the source of the levels: by
        // unformatted value (numbers ascending, texts by their bytes), reversed by DESCENDING.
        std::stable_sort(idx.begin(), idx.end(), [&](int32_t a, int32_t b) { return rawBefore(v, a, b); });
        if (x->state && x->state->descending) std::reverse(idx.begin(), idx.end());
    } else {
        // Frequencies in list order, sorted with the index.
        std::vector<int64_t> keys;
        keys.reserve((size_t)n);
        for (ZLVNODE* p = firstLevel(c, i); p && (int32_t)keys.size() < n; p = nextLevel(p)) keys.push_back(p->freq);
        keys.resize((size_t)n, 0);
        zlvmsort(keys.data(), n, idx.data(), v.descend == 1 ? "L" : "-L", nullptr, 8, 8);
    }
    std::vector<char*> texts(levtext, levtext + n);
    std::vector<ZLEVVAL> vals(v.levval, v.levval + n);
    for (int32_t p = 0; p < n; ++p) {
        levtext[p] = texts[(size_t)idx[(size_t)p]];
        v.levval[p] = vals[(size_t)idx[(size_t)p]];
    }

    // The reference level.
    int32_t r = v.ref;
    if (r == -1) r = 0;
    else if (r == -2) r = n - 1;
    else if (r == -3) {
        const std::string q = zlvreftext(v);
        r = -1;
        for (int32_t k = 0; k < n && r < 0; ++k) {
            int64_t len = zulentrim(levtext[k], w);
            if (len == (int64_t)q.size() && (len == 0 || std::memcmp(levtext[k], q.data(), (size_t)len) == 0)) r = k;
        }
        if (r < 0) {
            xmsgn(172, 394, (int)v.vdesc->namelen, v.vdesc->name);
            xsteprc(3000, 0);
            return;
        }
    }
    v.ref = r;
    // Under the less-than-full-rank coding the reference level goes last, and its index with it
    // (the class target keeps its order).
    if (!target && !(d->desflags & ZDF_REDUCED) && n > 0 && r != n - 1) {
        moveToEnd(levtext, r, n);
        moveToEnd(v.levval, r, n);
        v.ref = n - 1;
    }

    // The orthogonal coding matrix.
    v.codemat = nullptr;
    v.ncodecol = 0;
    if ((v.paramcode == 1 || v.paramcode == 3) && n > 1) {
        if (8.0 * n * (n - 1.0) > 2147483647.0) {
            xmsgn(172, 405);
            xsteprc(ZRC_FAIL, 0);
            return;
        }
        v.codemat = static_cast<double*>(zlvalloc(a, 8 * (int64_t)n * (n - 1), 0x3004));
        zcodemat(n, v.ref, v.paramcode, v.codemat);
        v.ncodecol = n - 1;
    }
}

int32_t zlvorder(ZALLOC* a, ZLVTCTX* c, ZDESREC* d, int32_t i, char*** levtextp) {
    ZDESVAR& v = d->classv[i];
    if (c->nlev[i] > INT32_MAX) {
        zlvalloc(nullptr, c->nlev[i], 0);
        return 0;
    }
    const int32_t n = (int32_t)c->nlev[i];
    const int32_t w = v.keyw;
    xavllist(reinterpret_cast<void**>(&c->roots[i]));
    auto** levtext = static_cast<char**>(zlvalloc(a, 8 * (int64_t)n, 0x3004));
    v.levsort = static_cast<char**>(zlvalloc(a, 8 * (int64_t)n, 0x3004));
    v.levsortix = static_cast<int32_t*>(zlvalloc(a, 4 * (int64_t)n, 0x3004));
    v.levval = static_cast<ZLEVVAL*>(zlvalloc(a, (int64_t)sizeof(ZLEVVAL) * n, 0x3006));
    char* block = static_cast<char*>(zlvalloc(a, (int64_t)n * w, 0x3004));
    *levtextp = levtext;
    // The level nodes in list order: after the ordering, the node of level k is the one whose
    // text lies at levtext[k] in the block.
    const bool mapped = c->thr && c->thr->cacheon;
    std::vector<ZLVNODE*> nodes(mapped ? (size_t)n : 0);
    int32_t k = 0;
    for (ZLVNODE* p = firstLevel(c, i); p && k < n; p = nextLevel(p), ++k) {
        if (mapped) nodes[(size_t)k] = p;
        char* t = block + (int64_t)k * w;
        std::memset(t, ' ', (size_t)w);
        std::memcpy(t, p->key, (size_t)w);
        zujustify(t, w, 'l', nullptr, nullptr);
        levtext[k] = t;
        if (v.vdesc->type == ZVT_NUM) {
            v.levval[k].num = p->raw.num;
            v.levval[k].len = 8;
        } else {
            char* copy = static_cast<char*>(zlvalloc(a, p->rawlen > 0 ? p->rawlen : 1, 0x3004));
            std::memcpy(copy, p->raw.text, (size_t)p->rawlen);
            v.levval[k].text = copy;
            v.levval[k].len = p->rawlen;
        }
    }
    zlvsort(a, c, d, i, levtext, 'L');
    if (mapped && w > 0) {   // (a key width of 0 has no levels)
        for (ZLVNODE* p : nodes)
            if (p) p->level = -1;
        for (int32_t j = 0; j < n; ++j)
            if (ZLVNODE* p = nodes[(size_t)((levtext[j] - block) / w)]) p->level = j;
        zlvcachemap(c, d, i);
    }

    // The text-sorted copy and its level map.
    char** s = v.levsort;
    int32_t* m = v.levsortix;
    for (int32_t j = 0; j < n; ++j) {
        s[j] = levtext[j];
        m[j] = j;
    }
    for (int32_t gap = n / 2; gap > 0; gap /= 2)
        for (int32_t j0 = gap; j0 < n; ++j0)
            for (int32_t j = j0; j - gap >= 0 && std::memcmp(s[j - gap], s[j], (size_t)w) > 0; j -= gap) {
                std::swap(s[j - gap], s[j]);
                std::swap(m[j - gap], m[j]);
            }
    return n;
}
