// Level cells (zlvcells), name widths (zlvwidths) and the level rows of the full-rank coding
// (zlevcols).
#include "design/lvcells.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "design/dalloc.h"
#include "design/desctx.h"
#include "design/lvobs.h"
#include "design/lvtpass.h"
#include "design/lvtthr.h"
#include "design/obssrc.h"
#include "design/zlev.h"
#include "design/ztree.h"
#include "frame/support/textutil.h"
#include "zav/calls.h"

namespace {

constexpr int32_t kKeyPos = 24;   // the key of a cell node follows its tree head

// Count the cells on the calling thread: every usable observation's level combination of every
// effect with class variables goes into the effect's tree.
void countHere(ZDESCTX* x, void** roots, ZALLOC* pool) {
    ZDESREC* d = x->design;
    // One node per effect waits here between observations; a node the tree did not take gets the
    // next key, so memory grows with distinct cells, not with observations.
    std::vector<char*> spare((size_t)d->nmeff, nullptr);
    zdcbeg(x);
    while (zdcnext(x)) {
        // Every frequency counts its cell (one of 0.5 is fitted; one of 0 makes no difference).
        int32_t s = zlevobs(x, nullptr, nullptr, nullptr);
        if (s & ~ZLO_LEVEL) continue;
        for (int32_t e = 0; e < d->nmeff; ++e) {
            ZMEFF& m = d->meff[e];
            const int32_t n = m.menclass;
            if (n == 0) continue;
            char*& node = spare[(size_t)e];
            if (!node) node = static_cast<char*>(zlvalloc(pool, kKeyPos + 4 * (int64_t)n, 0x3006));
            auto* key = reinterpret_cast<int32_t*>(node + kKeyPos);
            // Nested indexes lead the key, so cells sort by their nested part first, the order in
            // which compareCell (design/lvobs.cpp) searches the finished table.
            for (int32_t j = 0; j < m.menest; ++j) key[j] = x->levix[m.menestl[j]];
            for (int32_t j = 0; j < m.mencross; ++j) key[m.menest + j] = x->levix[m.mecrossl[j]];
            // Getting the same node back means the key was new. The tree now holds the node, so
            // the spare is cleared lest the next observation overwrite a linked key.
            if (ztrebld(&roots[e], node, 4 * n, kKeyPos, zcmpints) == node) {
                ++m.mencells;
                node = nullptr;
            }
        }
    }
}

}  // namespace

int32_t zlvcells(ZDESCTX* x) {
    ZDESREC* d = x->design;
    ZALLOC* a = x->bind && x->bind->alloc ? x->bind->alloc : zav_host->galloc;
    for (int32_t e = 0; e < d->nmeff; ++e) {
        ZMEFF& m = d->meff[e];
        // zlevobs reads these fields during the count: cell 0 of an effect without class variables
        // needs a count of 1 to pass, and a null table gives the other effects cell -1, which
        // raises no ZLO_CELL.
        m.mencells = m.menclass == 0 ? 1 : 0;
        m.mecells = nullptr;
    }
    ZALLOC* pool = xpoolnew(0, 1024, 0x1006);
    if (!pool) zlvalloc(nullptr, 1024, 0);
    auto** roots = static_cast<void**>(zlvalloc(pool, 8 * (int64_t)d->nmeff, 0x3006));
    bool done = false;
    // The cell-count threads are stopped when the step unwinds through the count.
    struct Scope {
        ZDESCTX* x;
        bool armed = true;
        ~Scope() {
            if (armed) zlvtabort(x);
        }
    } scope{x};
    if (x->threaded && zcellinit(x)) {
        done = zcellcount(x, roots, pool) != 0;
        if (!done)
            for (int32_t e = 0; e < d->nmeff; ++e) {
                // countHere adds to the trees and counts it finds, so what a failed threaded count
                // left must go first; effects without class variables keep their 1.
                roots[e] = nullptr;
                if (d->meff[e].menclass > 0) d->meff[e].mencells = 0;
            }
    }
    zcellfree(x);
    scope.armed = false;
    if (!done) countHere(x, roots, pool);

    // The cell tables: the cells in key order, each row the crossed level indexes, then the
    // nested ones.
    for (int32_t e = 0; e < d->nmeff; ++e) {
        ZMEFF& m = d->meff[e];
        const int32_t n = m.menclass;
        if (n == 0) continue;
        // The nodes now form a list linked through their first pointer, which the copy loop below
        // follows.
        xavllist(&roots[e]);
        if (m.mencells <= 0) continue;
        m.mecells = static_cast<int32_t*>(zlvalloc(a, 4 * (int64_t)m.mencells * n, 0x3004));
        int32_t c = 0;
        for (char* p = static_cast<char*>(roots[e]); p && c < m.mencells; p = *reinterpret_cast<char**>(p), ++c) {
            const auto* key = reinterpret_cast<const int32_t*>(p + kKeyPos);
            int32_t* row = m.mecells + (int64_t)c * n;
            // With two crossed variables and one nested, key {2, 0, 1} becomes row {0, 1, 2}; the
            // row order still follows the nested part first.
            for (int32_t j = 0; j < m.mencross; ++j) row[j] = key[m.menest + j];
            for (int32_t j = 0; j < m.menest; ++j) row[m.mencross + j] = key[j];
        }
    }
    // The nodes and roots live in this pool, so it goes only after the cells are copied to tables
    // allocated from a.
    xpooldel(pool);
    return 0;
}

void zlvwidths(ZDESREC* d) {
    for (int32_t i = 0; i < d->nclass; ++i) {
        ZDESVAR& v = d->classv[i];
        v.namew = 0;
        v.raww = 0;
        switch (v.paramcode) {
        case 1: case 3: case 4: case 8:
            // The digits of the level count plus 4: 9 levels give 5, 10 give 6. Adding 0.5 keeps
            // exact powers of ten clear of rounding.
            v.namew = (int32_t)(std::log10(v.nlev + 0.5) + 5.0);
            break;
        case 5: case 10:
            v.namew = (int32_t)(std::log10(v.nlev + 0.5) + 6.0);
            break;
        default:
            if (!v.vdesc || v.vdesc->type != ZVT_CHAR) break;
            for (int32_t l = 0; l < v.nlev; ++l) {
                if (v.levtext && v.levtext[l]) v.namew = std::max(v.namew, (int32_t)zulentrim(v.levtext[l], v.keyw));
                if (v.levval) v.raww = std::max(v.raww, v.levval[l].len);
            }
            break;
        }
    }
}

int32_t zlevcols(ZDESREC* d, ZALLOC* a, ZMEFF* m, int32_t*) {
    const int32_t n = m->menclass;
    m->meredcells = nullptr;
    if (n == 0) return 0;
    int64_t p1 = 1, p2 = 1;
    // A crossed variable with a single level makes the product 0; the return below then leaves the
    // table null and keeps the divisor w from being 0.
    for (int32_t j = 0; j < m->mencross; ++j) p1 = zdmul(p1, std::max(d->classv[m->mecrossl[j]].nlev - 1, 0));
    for (int32_t j = 0; j < m->menest; ++j) p2 = zdmul(p2, d->classv[m->menestl[j]].nlev);
    int64_t rows = zdmul(p1, p2);
    if (rows <= 0) return 0;
    m->meredcells = static_cast<int32_t*>(zlvalloc(a, zdmul(zdmul(rows, n), 4), 0x3006));
    for (int64_t j = 0; j < p2; ++j)
        for (int64_t i = 0; i < p1; ++i) {
            // Crossed combinations run fastest, the last variable first: with 3 and 4 crossed
            // levels, i = 4 gives digits 1 and 1 (4 % 3, then 1 % 2).
            int32_t* row = m->meredcells + (j * p1 + i) * n;
            int64_t t = i;
            for (int32_t k = m->mencross - 1; k >= 0; --k) {
                const ZDESVAR& v = d->classv[m->mecrossl[k]];
                const int32_t w = v.nlev - 1;
                int32_t digit = (int32_t)(t % w);
                t /= w;
                // These codings step over the reference level: with 4 levels and ref 1, digits 0,
                // 1, 2 become levels 0, 2, 3.
                if ((v.paramcode == 0 || v.paramcode == 2 || v.paramcode == 7) && digit >= v.ref) ++digit;
                row[k] = digit;
            }
            t = j;
            for (int32_t k = m->menest - 1; k >= 0; --k) {
                const int32_t w = d->classv[m->menestl[k]].nlev;
                row[m->mencross + k] = (int32_t)(t % w);
                t /= w;
            }
        }
    return 0;
}
