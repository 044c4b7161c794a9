// Request 0 of the crossproducts cache: one pass over the observations of the design context,
// adding each usable observation's weighted row of [X, Y] to a packed crossproducts matrix.
#include <algorithm>
#include <cstring>

#include "design/dalloc.h"
#include "design/desctx.h"
#include "design/desrec.h"
#include "design/desrow.h"
#include "design/obssrc.h"
#include "fitting/cpcache.h"
#include "fitting/cpcachework.h"
#include "numeric/packed.h"
#include "zav/calls.h"

namespace {

using RowCb = int32_t (*)(ZDESCTX* x, double* yrow, void* arg);
using WtCb = int32_t (*)(ZDESCTX* x, double* w, void* arg);

// What the adders need of one pass.
struct Acc {
    ZDESCTX* x;
    double* h;              // the packed crossproducts of order n
    int32_t nx;             // X columns
    int32_t n;              // order: nx + ny
    const int32_t* map;     // the column map, or null
    double* full;           // dense adder: the design row and the responses (ncols + ny)
    double* row;            // dense adder with a column map: the row of order n
};

// The position of design column c among the X columns (negative: left out).
inline int32_t pos(const Acc& a, int32_t c) { return a.map ? a.map[c] : c; }

// The dense adder: the whole design row, the responses behind it, one rank-1 update. The row
// counter counts the updates made.
void addDense(Acc& a, double w) {
    ZDESCTX* x = a.x;
    const int32_t s = x->design->ncols, ny = x->sscp.ny;
    zdesrow(x, nullptr, nullptr, a.full);
    std::memcpy(a.full + s, x->sscp.yrow, sizeof(double) * (size_t)ny);
    const double* r = a.full;
    if (a.map) {
        // The X columns in their mapped positions, then the responses.
        std::fill(a.row, a.row + a.n, 0.0);
        for (int32_t c = 0; c < s; ++c)
            if (a.map[c] >= 0 && a.map[c] < a.nx) a.row[a.map[c]] = a.full[c];
        std::memcpy(a.row + a.nx, x->sscp.yrow, sizeof(double) * (size_t)ny);
        r = a.row;
    }
    if (zsprank1(r, a.n, w, a.h)) ++x->rowcount;
}

// The sparse adders: one value per model effect (its continuous product, in the column of its
// level cell), so a row touches one element per pair of effects. Every row counts, whatever
// its weight.
void addSparse(Acc& a, double w) {
    ZDESCTX* x = a.x;
    const ZDESREC* d = x->design;
    const double* y = x->sscp.yrow;
    const int32_t ny = x->sscp.ny;
    for (int32_t e = 0; e < d->nmeff; ++e) {
        const int32_t ce = pos(a, d->meff[e].mecol + d->effval[e].cell);
        if (ce < 0) continue;
        const double ve = w * d->effval[e].value;
        for (int32_t f = 0; f <= e; ++f) {
            const int32_t cf = pos(a, d->meff[f].mecol + d->effval[f].cell);
            if (cf >= 0) a.h[zpackidx(ce, cf)] += ve * d->effval[f].value;
        }
    }
    for (int32_t r = 0; r < ny; ++r) {
        const double wy = w * y[r];
        const int64_t at = zcpc::rowstart(a.nx + r);
        for (int32_t f = 0; f < d->nmeff; ++f) {
            const int32_t cf = pos(a, d->meff[f].mecol + d->effval[f].cell);
            if (cf >= 0) a.h[zpackidx(a.nx + r, cf)] += wy * d->effval[f].value;
        }
        for (int32_t s = 0; s <= r; ++s) a.h[at + a.nx + s] += wy * y[s];
    }
    ++x->rowcount;
}

}  // namespace

void* zsscpacc(ZDESCTX* x) {
    ZSSCP& s = x->sscp;
    ZDESREC* d = x->design;
    if (!d) return nullptr;
    // The X columns: every design column, or the positions of the map (the largest plus one).
    int32_t nx = d->ncols;
    if (s.colmap) {
        nx = 0;
        for (int32_t c = 0; c < d->ncols; ++c) nx = std::max(nx, s.colmap[c] + 1);
    }
    s.nx = nx;
    const int64_t n = (int64_t)nx + s.ny;
    if (!zcpc::fits(n)) return nullptr;
    Acc a{};
    a.x = x;
    a.nx = nx;
    a.n = (int32_t)n;
    a.map = s.colmap;
    a.h = zcpc::doubles(zcpc::owner(x), zcpc::rowstart(n));
    if (!a.h) return nullptr;
    const bool dense = (d->desflags & ZDF_REDUCED) || d->nconeff > 0;
    zcpc::WorkArray full(dense ? (int64_t)d->ncols + s.ny : 0), row(dense && s.colmap ? n : 0);
    a.full = full.get();
    a.row = row.get();
    if (!a.full || !a.row) return nullptr;
    auto rowcb = reinterpret_cast<RowCb>(s.lvcheck ? s.lvcheck : reinterpret_cast<void*>(&zlevcbc));
    auto wtcb = reinterpret_cast<WtCb>(s.lvcheck2 ? s.lvcheck2 : reinterpret_cast<void*>(&zlevcbu));
    x->rowcount = 0;
    zdcbeg(x);
    while (zdcnext(x)) {
        // Each observation starts from weight 1: one that writes none does not inherit the
        // weight of the one before.
        double w = 1.0;
        if (!wtcb(x, &w, s.wtarg)) continue;
        if (!(w > s.minwt)) w = 0.0;
        if (!rowcb(x, s.yrow, s.rowarg)) continue;
        if (dense) addDense(a, w);
        else addSparse(a, w);
    }
    return a.h;
}
