#include "fitting/mlcand.h"

#include <algorithm>
#include <vector>

#include "fitting/blasbuf.h"
#include "fitting/mlblock.h"
#include "fitting/mlcum.h"
#include "fitting/mlfit.h"
#include "numeric/blas.h"

namespace {

inline int64_t rowstart(int64_t i) { return i * (i + 1) / 2; }

}  // namespace

int32_t zmlcandpass(const ZMLFIT* fit, const ZMLROWTERMS& t, const int32_t* cand, const int32_t* group, int32_t nc,
                    ZMLCANDSUMS* out) {
    const int32_t h = fit->nicpt, m = fit->m, p = h + m;
    out->nc = nc;
    out->h = h;
    out->m = m;
    out->g.assign((size_t)nc, 0.0);
    out->cross.assign((size_t)nc * (size_t)p, 0.0);
    out->ownat.assign((size_t)nc, 0);
    out->first.assign((size_t)nc, 0);
    // The groups: runs of candidates with one group number.
    int64_t size = 0;
    for (int32_t j = 0; j < nc;) {
        int32_t e = j + 1;
        while (e < nc && group[e] == group[j]) ++e;
        for (int32_t i = j; i < e; ++i) {
            out->ownat[(size_t)i] = size;
            out->first[(size_t)i] = j;
        }
        size += rowstart(e - j);
        j = e;
    }
    out->own.assign((size_t)size, 0.0);
    if (nc == 0) return 0;
    // Every design column of the rows, read in place (the candidates are most of them): the
    // products run over all columns and the candidates' rows are picked from them.
    const int32_t cols = fit->rows->cols;
    std::vector<int32_t> all((size_t)cols);
    for (int32_t j = 0; j < cols; ++j) all[(size_t)j] = j;
    const int64_t rows = fit->rows->nobs;
    ZMLBLOCKS blocks(fit->rows, all.data(), cols, 0, rows);
    const int32_t nbmax = ZMLBLOCKS::rowsper(cols);
    std::vector<double> scaled((size_t)m * nbmax), g((size_t)cols), ci((size_t)cols * h), cs((size_t)cols * m);
    std::vector<double> diag((size_t)cols);
    std::vector<int32_t> wide;   // the candidates of groups of several columns, but their first
    for (int32_t j = 0; j < nc; ++j)
        if (out->first[(size_t)j] < j) wide.push_back(j);
    const double one = 1.0;
    const int inc = 1, ncols = cols, mi = m, hi = h;
    const int ldc = (int)t.rows;
    double* own = out->own.data();
    ZMLBLKVIEW v;
    ZBLASBUF buffer;
    if (!buffer.ok()) return 1;
    int64_t at = 0;
    while (blocks.next(&v)) {
        const int nb = v.nb;
        const double* gw = t.g + at;
        const double* ww = t.w + at;
        dgemv_("N", &ncols, &nb, &one, v.a, &v.lda, gw, &inc, &one, g.data(), &inc);
        if (h == 1)
            dgemv_("N", &ncols, &nb, &one, v.a, &v.lda, ww, &inc, &one, ci.data(), &inc);
        else if (h > 1)
            dgemm_("N", "N", &ncols, &hi, &nb, &one, v.a, &v.lda, t.cross + at, &ldc, &one, ci.data(), &ncols);
        if (m > 0) {
            // The model's columns scaled by the weights: X diag(w) X_m'.
            double* sc = scaled.data();
            for (int32_t i = 0; i < nb; ++i) {
                const double* a = v.a + (size_t)i * v.lda;
                double* o = sc + (size_t)i * m;
                for (int32_t j = 0; j < m; ++j) o[j] = ww[i] * a[fit->act[j]];
            }
            dgemm_("N", "T", &ncols, &mi, &nb, &one, v.a, &v.lda, sc, &mi, &one, cs.data(), &ncols);
        }
        // The own blocks: the diagonal of every column (a single column's block), the lower
        // triangle of a group of several.
        for (int32_t i = 0; i < nb; ++i) {
            const double wi = ww[i];
            const double* x = v.a + (size_t)i * v.lda;
            double* dg = diag.data();
            for (int32_t c = 0; c < cols; ++c) dg[c] += wi * x[c] * x[c];
            for (const int32_t j : wide) {
                const int32_t f = out->first[(size_t)j];
                double* o = own + out->ownat[(size_t)j] + rowstart(j - f);
                const double wx = wi * x[cand[j]];
                for (int32_t l = f; l < j; ++l) o[l - f] += wx * x[cand[l]];
            }
        }
        at += nb;
    }
    for (int32_t j = 0; j < nc; ++j) {
        const size_t c = (size_t)cand[j];
        out->g[(size_t)j] = g[c];
        out->own[(size_t)(out->ownat[(size_t)j] + rowstart(j - out->first[(size_t)j]) + j - out->first[(size_t)j])] = diag[c];
        for (int32_t q = 0; q < h; ++q) out->cross[(size_t)q * nc + j] = ci[(size_t)q * cols + c];
        for (int32_t q = 0; q < m; ++q) out->cross[(size_t)(h + q) * nc + j] = cs[(size_t)q * cols + c];
    }
    return at == rows ? 0 : 1;
}

int32_t zmlcandblock(const ZMLFIT* fit, const ZMLROWTERMS& t, const int32_t* cols, int32_t c, double* block) {
    std::fill(block, block + rowstart(c), 0.0);
    if (c == 0) return 0;
    const int64_t rows = fit->rows->nobs;
    ZMLBLOCKS blocks(fit->rows, cols, c, 0, rows);
    ZMLBLKVIEW v;
    int64_t at = 0;
    while (blocks.next(&v)) {
        for (int32_t i = 0; i < v.nb; ++i) {
            const double wi = t.w[at + i];
            const double* x = v.a + (size_t)i * v.lda;
            for (int32_t j = 0; j < c; ++j) {
                const double wx = wi * x[j];
                double* o = block + rowstart(j);
                for (int32_t l = 0; l <= j; ++l) o[l] += wx * x[l];
            }
        }
        at += v.nb;
    }
    return at == rows ? 0 : 1;
}
