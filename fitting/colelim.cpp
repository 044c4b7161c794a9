// Column elimination: pivot elimination on the calling thread, orthogonalisation on the calling
// thread or split over a thread pool.
#include "fitting/colelim.h"

#include <cmath>

#include "design/type3.h"
#include "fitting/poolwrap.h"
#include "frame/support/messages.h"
#include "numeric/blas_kernels.h"
#include "zav/calls.h"

namespace {

// Eliminate column c from the active rows: the first active row with |r[i][c]| > t becomes the
// pivot row (scaled to a pivot of 1, made inactive); returns its index or -1. Rows searched
// are [from, to) when given.
int32_t pivotOn(double** r, int32_t* f, int32_t n, int32_t c, double t, int32_t from, int32_t to) {
    int32_t i = -1;
    for (int32_t m = from; m < to; ++m)
        if (f[m] && std::fabs(r[m][c]) > t) {
            i = m;
            break;
        }
    if (i < 0) return -1;
    double piv = r[i][c];
    if (piv != 1.0)
        for (int32_t j = 0; j < n; ++j) r[i][j] /= piv;
    f[i] = 0;
    for (int32_t m = 0; m < n; ++m) {
        if (!f[m]) continue;
        double v = r[m][c];
        if (std::fabs(v) > t) zuaxpy(r[m], r[m], r[i], n, -v);
        else r[m][c] = 0.0;
    }
    return i;
}

void eliminate(ZELIMCB* rec, int32_t k) {
    int32_t n = rec->desacc(rec, 1);
    int32_t neff = rec->desacc(rec, 0);
    int32_t* f = rec->flagacc(rec);
    double t = rec->tolacc(rec);
    double** r = rec->rows;
    bool hasInt = rec->nointacc(rec, 2) == 0;
    if (hasInt && k != 0 && n > 0) f[0] = 0;
    for (int32_t j = hasInt ? 1 : 0; j < neff; ++j) {
        if (j == k || rec->relacc(rec, j, k) == 1) continue;
        ZELIMEFF* ent = &rec->effs[j];
        int32_t first = ent->cols(ent, 1), cnt = ent->cols(ent, 0);
        for (int32_t c = first; c < first + cnt; ++c) pivotOn(r, f, n, c, t, 0, n);
    }
    ZELIMEFF* ek = &rec->effs[k];
    int32_t fk = ek->cols(ek, 1), ck = ek->cols(ek, 0);
    for (int32_t c = fk; c < fk + ck; ++c) {
        if (f[c]) continue;
        int32_t i = pivotOn(r, f, n, c, t, 0, fk);
        if (i < 0) i = pivotOn(r, f, n, c, t, fk + ck, n);
        if (i < 0) continue;
        for (int32_t j = 0; j < n; ++j) r[c][j] = r[i][j];
        f[c] = 1;
    }
    for (int32_t m = 0; m < n; ++m) {
        if (!f[m]) continue;
        bool small = true;
        for (int32_t j = 0; j < n && small; ++j) small = std::fabs(r[m][j]) < t;
        if (small) f[m] = 0;
    }
}

constexpr int32_t kMinList = 300;   // the shortest list of active rows worth the threads

// The pool's worker.
void colItem(VQPDL* pool, void* item) { zcolelw(pool ? pool->context : nullptr, static_cast<ZCOLITEM*>(item)); }

// The threads of an orthogonalisation: the pool, the items and the row list.
struct ColThreads {
    ZPUDL pool{};
    ZCOLSHR shared{};
    ZCOLITEM* items = nullptr;
    int32_t count = 0;        // T
    bool on = false;

    // Set up T threads for n rows; false (no threads) when the pool or the work area cannot be had.
    bool start(ZELIMCB* rec, int32_t T, int32_t n, double t) {
        ZALLOC* g = zav_host->galloc;
        items = static_cast<ZCOLITEM*>(zpalloc(g, (int32_t)(T * sizeof(ZCOLITEM)), 0x3006));
        shared.list = static_cast<int32_t*>(zpalloc(g, (int32_t)((n > 0 ? n : 1) * sizeof(int32_t)), 0x3006));
        if (!items || !shared.list) {
            stop();
            return false;
        }
        shared.tol = t;
        shared.rows = rec->rows;
        shared.n = n;
        shared.flags = rec->flagacc(rec);
        count = T;
        if (zpudi(&pool, T, 0, &colItem, nullptr) != 0) {
            zpudlt(&pool);   // the extension was loaded even when the pool was not made
            xmsgn(172, 600);
            stop();
            return false;
        }
        on = true;
        return true;
    }
    // Project pivot row i (squared norm d) out of every active row.
    void project(int32_t i, double d) {
        shared.pivot = d;
        shared.prow = shared.rows[i];
        int32_t m = 0;
        for (int32_t j = 0; j < shared.n; ++j)
            if (shared.flags[j]) shared.list[m++] = j;
        if (m < kMinList) {
            items[0] = ZCOLITEM{0, m, &shared};
            zcolelw(nullptr, &items[0]);
            return;
        }
        const int32_t part = m / count;
        for (int32_t t = 0; t < count; ++t) {
            items[t] = ZCOLITEM{t * part, t + 1 == count ? m : (t + 1) * part, &shared};
            zpudleq(&pool, &items[t]);
        }
        zpudlwt(&pool);
    }
    void stop() {
        if (on) zpudlt(&pool);
        on = false;
        if (items) zpfree(zav_host->galloc, items, -1, 4);
        if (shared.list) zpfree(zav_host->galloc, shared.list, -1, 4);
        items = nullptr;
        shared.list = nullptr;
    }
};

void orthogonalise(ZELIMCB* rec, int32_t k) {
    int32_t n = rec->desacc(rec, 1);
    int32_t* f = rec->flagacc(rec);
    double t = rec->tolacc(rec);
    double** r = rec->rows;
    ZELIMEFF* ek = &rec->effs[k];
    int32_t fk = ek->cols(ek, 1), ck = ek->cols(ek, 0);
    ColThreads thr;
    if (ZELIMTHR* q = rec->thr; q && q->nthreads > 1 && (n >= q->minrows || q->force)) thr.start(rec, q->nthreads, n, t);
    for (int32_t i = 0; i < n; ++i) {
        if (!f[i] || (i >= fk && i < fk + ck)) continue;
        f[i] = 0;
        double d = zddot(r[i], r[i], n);
        if (d <= t) continue;
        if (thr.on) {
            thr.project(i, d);
            continue;
        }
        for (int32_t m = 0; m < n; ++m) {
            if (!f[m]) continue;
            double q = zddot(r[i], r[m], n) / d;
            if (std::fabs(q) > t) zuaxpy(r[m], r[m], r[i], n, -q);
        }
    }
    thr.stop();
}

}  // namespace

void zcolelim(int32_t op, ZELIMCB* rec, int32_t e) {
    if (!rec) return;
    if (op == 0) eliminate(rec, e);
    else if (op == 3) orthogonalise(rec, e);
}

void zcolelw(void* ctx, ZCOLITEM* item) {
    (void)ctx;
    const ZCOLSHR* sh = item->shared;
    for (int32_t p = item->first; p < item->end; ++p) {
        double* row = sh->rows[sh->list[p]];
        double q = zddot(sh->prow, row, sh->n) / sh->pivot;
        if (std::fabs(q) > sh->tol) zuaxpy(row, row, sh->prow, sh->n, -q);
    }
}
