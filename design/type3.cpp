// Type 3 hypothesis matrices.
#include "design/type3.h"

#include <cstring>

#include "design/dalloc.h"
#include "design/desrec.h"
#include "design/relation.h"
#include "fitting/colelim.h"
#include "fitting/threadopt.h"
#include "zav/calls.h"

namespace {

// These callbacks reach the descriptor and design through the record, so both must stay valid
// while the elimination runs.
int32_t* zt3cbptr(ZELIMCB* rec) { return rec->desc->t3flags; }
double zt3cbval(ZELIMCB* rec) { return rec->desc->t3tol; }
int32_t zt3cbdes(ZELIMCB* rec, int32_t sel) {
    return sel == 0 ? rec->design->nmeff : sel == 1 ? rec->design->ncols : 0;
}
int32_t zt3cbnoint(ZELIMCB* rec, int32_t sel) {
    return sel == 2 && (rec->design->desflags & ZDF_NOINT) ? 1 : 0;
}
int32_t zt3cbcols(ZELIMEFF* ent, int32_t sel) {
    return sel == 0 ? ent->meff->mencol : sel == 1 ? ent->meff->mecol : 0;
}

// A routine made host-callable (the host may hand back another address).
template <class F>
F callable(F fn) {
    void* out = nullptr;
    // When no host address can be made, the plain function pointer is used instead.
    if (xmkcb(reinterpret_cast<void*>(fn), &out, ztaskhandle(), zav_module) != 0 || !out) return fn;
    return reinterpret_cast<F>(out);
}

}  // namespace

int32_t zeffrel(ZELIMCB* rec, int32_t i, int32_t j) {
    return zeffrelc(&rec->design->meff[i], &rec->design->meff[j]);
}

ZT3L* ztype3l(int32_t kind, int32_t k, ZT3DESC* t, ZALLOC* a) {
    (void)kind;
    ZDESREC* d = t->t3design;
    int32_t n = d->ncols;
    ZALLOC* g = zav_host->galloc;
    // Value initialisation matters: rows stays null when n is 0, and thr stays null unless threads
    // are requested below.
    ZELIMCB rec{};
    rec.flagacc = callable(&zt3cbptr);
    rec.tolacc = callable(&zt3cbval);
    rec.desc = t;
    rec.desacc = callable(&zt3cbdes);
    rec.nointacc = callable(&zt3cbnoint);
    rec.relacc = callable(&zeffrel);
    rec.design = d;
    if (n > 0) {
        rec.rows = static_cast<double**>(zdalloc(g, n, sizeof(double*), ZA_PLAIN));
        if (!rec.rows) return nullptr;
        // The row pointers point into t3mat itself, so elimination through them changes the
        // caller's matrix in place. The 64-bit product keeps the offset from overflowing when n is
        // large, as with n = 50000.
        for (int32_t i = 0; i < n; ++i) rec.rows[i] = t->t3mat + (int64_t)i * n;
    }
    rec.effs = static_cast<ZELIMEFF*>(zdalloc(g, d->nmeff, sizeof(ZELIMEFF), ZA_PLAIN));
    // A null result counts as a failure only when there are effects to hold.
    if (d->nmeff > 0 && !rec.effs) {
        zdfree(g, rec.rows);
        return nullptr;
    }
    auto cols = callable(&zt3cbcols);
    for (int32_t e = 0; e < d->nmeff; ++e) rec.effs[e] = {cols, &d->meff[e]};
    uint8_t on = 0;
    int32_t count = 0;
    zthropts(&on, &count);
    // The request lives on the stack and rec points to it, so it must stay in scope until both
    // elimination calls return.
    ZELIMTHR thr{};
    if (count > 1 && on) {
        thr.nthreads = count;
        thr.minrows = 300;
        rec.thr = &thr;
    }
    zcolelim(0, &rec, k);
    zcolelim(3, &rec, k);
    // Only the scratch arrays from the host allocator go back here; the matrix and flags remain
    // with the descriptor and are read next.
    zdfree(g, rec.rows);
    zdfree(g, rec.effs);

    const ZMEFF& m = d->meff[k];
    int32_t r = 0;
    // The sum serves as a row count because flags are 0 or 1; another value would make it disagree
    // with the copy loop. If effect k starts at column 3 with flags 1, 1, 0, 1, r is 3.
    for (int32_t c = m.mecol; c < m.mecol + m.mencol; ++c) r += t->t3flags[c];
    auto* res = static_cast<ZT3L*>(zdalloc(a, sizeof(ZT3L), ZA_PLAIN));
    if (!res) return nullptr;
    res->t3ldesign = d;
    res->t3lnrow = r;
    res->pad_ = 0;
    res->t3lrows = static_cast<double*>(zdalloc(a, zdmul(r, n), sizeof(double), ZA_ZERO));
    if (zdmul(r, n) > 0 && !res->t3lrows) return nullptr;
    double* out = res->t3lrows;
    // Rows are packed without gaps in column order, so in that example matrix rows 3, 4 and 6
    // become result rows 0, 1 and 2.
    for (int32_t c = m.mecol; c < m.mecol + m.mencol; ++c)
        if (t->t3flags[c]) {
            std::memcpy(out, t->t3mat + (int64_t)c * n, sizeof(double) * (size_t)n);
            out += n;
        }
    return res;
}
