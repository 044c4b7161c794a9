// Column elimination on the calling thread.
#include "fitting/colelim.h"

#include <cmath>

#include "design/type3.h"
#include "numeric/blas_kernels.h"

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

void orthogonalise(ZELIMCB* rec, int32_t k) {
    int32_t n = rec->desacc(rec, 1);
    int32_t* f = rec->flagacc(rec);
    double t = rec->tolacc(rec);
    double** r = rec->rows;
    ZELIMEFF* ek = &rec->effs[k];
    int32_t fk = ek->cols(ek, 1), ck = ek->cols(ek, 0);
    for (int32_t i = 0; i < n; ++i) {
        if (!f[i] || (i >= fk && i < fk + ck)) continue;
        f[i] = 0;
        double d = zddot(r[i], r[i], n);
        if (d <= t) continue;
        for (int32_t m = 0; m < n; ++m) {
            if (!f[m]) continue;
            double q = zddot(r[i], r[m], n) / d;
            if (std::fabs(q) > t) zuaxpy(r[m], r[m], r[i], n, -q);
        }
    }
}

}  // namespace

void zcolelim(int32_t op, ZELIMCB* rec, int32_t e) {
    if (!rec) return;
    if (op == 0) eliminate(rec, e);
    else if (op == 3) orthogonalise(rec, e);
}
