#include "fitting/mlcand.h"

#include <algorithm>
#include <vector>

#include "fitting/blasbuf.h"
#include "fitting/mlblock.h"
#include "fitting/mlchunk.h"
#include "fitting/mlcum.h"
#include "fitting/mlfit.h"
#include "fitting/mlrows.h"
#include "numeric/blas.h"

namespace {

inline int64_t rowstart(int64_t i) { return i * (i + 1) / 2; }

// The model's pass in chunks: each slot's sums, the rows' terms written in place.
class CumModel : public ZMLCHUNKWORK {
public:
    CumModel(const ZMLFIT* fit, const double* c, const double* beta, int32_t threads, ZMLCUMACC* acc,
             ZMLROWTERMS* keep)
        : fit_(fit), c_(c), beta_(beta), acc_(acc), keep_(keep), slots_((size_t)threads) {}
    int32_t sum(int32_t slot, int64_t first, int64_t last) override {
        ZMLCUMACC& a = slots_[(size_t)slot];
        a.reset(acc_->h, acc_->m, true, true);
        return zmlcumpass(fit_, c_, beta_, first, last, true, true, &a, keep_);
    }
    void merge(int32_t slots, int32_t part, int32_t) override {
        if (part == 0)
            for (int32_t t = 0; t < slots; ++t) acc_->add(slots_[(size_t)t]);
    }

private:
    const ZMLFIT* fit_;
    const double* c_;
    const double* beta_;
    ZMLCUMACC* acc_;
    ZMLROWTERMS* keep_;
    std::vector<ZMLCUMACC> slots_;
};

// The candidates' sums of one chunk of rows (or of the whole pass), by design column: every
// column of the rows is read in place (the candidates are most of them), the products run over
// all columns and the candidates' entries are picked from them at the end.
struct CumSums {
    std::vector<double> g;      // cols: the scores
    std::vector<double> ci;     // cols x h: against the intercepts
    std::vector<double> cs;     // cols x m: against the slopes
    std::vector<double> diag;   // cols: the own diagonals
    std::vector<double> own;    // the off-diagonal own entries of the wide groups (out's layout)
    void zero(int32_t cols, int32_t h, int32_t m, size_t ownsize) {
        g.assign((size_t)cols, 0.0);
        ci.assign((size_t)cols * h, 0.0);
        cs.assign((size_t)cols * m, 0.0);
        diag.assign((size_t)cols, 0.0);
        own.assign(ownsize, 0.0);
    }
    // Add the share part of parts of every array of o.
    void add(const CumSums& o, int32_t part, int32_t parts) {
        zmladdshare(g, o.g, part, parts);
        zmladdshare(ci, o.ci, part, parts);
        zmladdshare(cs, o.cs, part, parts);
        zmladdshare(diag, o.diag, part, parts);
        zmladdshare(own, o.own, part, parts);
    }
};

class CumCand : public ZMLCHUNKWORK {
public:
    CumCand(const ZMLFIT* fit, const ZMLROWTERMS& t, const int32_t* cand, const ZMLCANDSUMS* out, int32_t threads)
        : fit_(fit), t_(t), cand_(cand), out_(out), cols_(fit->rows->cols), slots_((size_t)threads) {
        all_.resize((size_t)cols_);
        for (int32_t j = 0; j < cols_; ++j) all_[(size_t)j] = j;
        for (int32_t j = 0; j < out->nc; ++j)
            if (out->first[(size_t)j] < j) wide_.push_back(j);
        total_.zero(cols_, out->h, out->m, out->own.size());
    }
    int32_t sum(int32_t slot, int64_t first, int64_t last) override;
    void merge(int32_t slots, int32_t part, int32_t parts) override {
        for (int32_t t = 0; t < slots; ++t) total_.add(slots_[(size_t)t], part, parts);
    }
    const CumSums& total() const { return total_; }

private:
    const ZMLFIT* fit_;
    const ZMLROWTERMS& t_;
    const int32_t* cand_;
    const ZMLCANDSUMS* out_;
    int32_t cols_;
    std::vector<int32_t> all_;    // every design column
    std::vector<int32_t> wide_;   // the candidates of groups of several columns, but their first
    std::vector<CumSums> slots_;
    CumSums total_;
};

int32_t CumCand::sum(int32_t slot, int64_t first, int64_t last) {
    const int32_t h = out_->h, m = out_->m, cols = cols_;
    CumSums& s = slots_[(size_t)slot];
    s.zero(cols, h, m, out_->own.size());
    ZMLBLOCKS blocks(fit_->rows, all_.data(), cols, first, last);
    const int32_t nbmax = ZMLBLOCKS::rowsper(cols);
    std::vector<double> scaled((size_t)m * nbmax);
    const double one = 1.0;
    const int inc = 1, ncols = cols, mi = m, hi = h;
    const int ldc = (int)t_.rows;
    ZMLBLKVIEW v;
    ZBLASBUF buffer;
    if (!buffer.ok()) return 1;
    int64_t at = first;
    while (blocks.next(&v)) {
        const int nb = v.nb;
        const double* gw = t_.g + at;
        const double* ww = t_.w + at;
        dgemv_("N", &ncols, &nb, &one, v.a, &v.lda, gw, &inc, &one, s.g.data(), &inc);
        if (h == 1)
            dgemv_("N", &ncols, &nb, &one, v.a, &v.lda, ww, &inc, &one, s.ci.data(), &inc);
        else if (h > 1)
            dgemm_("N", "N", &ncols, &hi, &nb, &one, v.a, &v.lda, t_.cross + at, &ldc, &one, s.ci.data(), &ncols);
        if (m > 0) {
            // The model's columns scaled by the weights: X diag(w) X_m'.
            double* sc = scaled.data();
            for (int32_t i = 0; i < nb; ++i) {
                const double* a = v.a + (size_t)i * v.lda;
                double* o = sc + (size_t)i * m;
                for (int32_t j = 0; j < m; ++j) o[j] = ww[i] * a[fit_->act[j]];
            }
            dgemm_("N", "T", &ncols, &mi, &nb, &one, v.a, &v.lda, sc, &mi, &one, s.cs.data(), &ncols);
        }
        // The own blocks: the diagonal of every column (a single column's block), the lower
        // triangle of a group of several (a zero value adds nothing: class columns are mostly 0).
        for (int32_t i = 0; i < nb; ++i) {
            const double wi = ww[i];
            const double* x = v.a + (size_t)i * v.lda;
            double* dg = s.diag.data();
            for (int32_t c = 0; c < cols; ++c) dg[c] += wi * x[c] * x[c];
            for (const int32_t j : wide_) {
                const double xj = x[cand_[j]];
                if (xj == 0.0) continue;
                const int32_t f = out_->first[(size_t)j];
                double* o = s.own.data() + out_->ownat[(size_t)j] + rowstart(j - f);
                const double wx = wi * xj;
                for (int32_t l = f; l < j; ++l) o[l - f] += wx * x[cand_[l]];
            }
        }
        at += nb;
    }
    return at == last ? 0 : 1;
}

}  // namespace

void ZMLCANDSUMS::layout(const int32_t* group, int32_t ncols, int32_t nspan, int32_t nh, int32_t nm) {
    span = nspan;
    nc = ncols * nspan;
    h = nh;
    m = nm;
    g.assign((size_t)nc, 0.0);
    cross.assign((size_t)nc * (size_t)(h + m), 0.0);
    ownat.assign((size_t)nc, 0);
    first.assign((size_t)nc, 0);
    // The groups: runs of columns with one group number; their positions, one block.
    int64_t size = 0;
    for (int32_t j = 0; j < ncols;) {
        int32_t e = j + 1;
        while (e < ncols && group[e] == group[j]) ++e;
        for (int32_t i = j * span; i < e * span; ++i) {
            ownat[(size_t)i] = size;
            first[(size_t)i] = j * span;
        }
        size += rowstart((int64_t)(e - j) * span);
        j = e;
    }
    own.assign((size_t)size, 0.0);
}

int32_t zmlcummodel(const ZMLFIT* fit, const double* c, const double* beta, int32_t threads, ZMLCUMACC* acc,
                    ZMLROWTERMS* keep) {
    CumModel work(fit, c, beta, std::max(threads, 1), acc, keep);
    return zmlchunkpass(&work, fit->rows->nobs, threads);
}

int32_t zmlcandpass(const ZMLFIT* fit, const ZMLROWTERMS& t, const int32_t* cand, const int32_t* group, int32_t nc,
                    int32_t threads, ZMLCANDSUMS* out) {
    const int32_t h = fit->nicpt, m = fit->m;
    out->layout(group, nc, 1, h, m);
    if (nc == 0) return 0;
    CumCand work(fit, t, cand, out, std::max(threads, 1));
    const int32_t rc = zmlchunkpass(&work, fit->rows->nobs, threads);
    const CumSums& s = work.total();
    const int32_t cols = fit->rows->cols;
    out->own = s.own;
    for (int32_t j = 0; j < nc; ++j) {
        const size_t c = (size_t)cand[j];
        out->g[(size_t)j] = s.g[c];
        out->own[(size_t)(out->ownat[(size_t)j] + rowstart(j - out->first[(size_t)j]) + j - out->first[(size_t)j])] = s.diag[c];
        for (int32_t q = 0; q < h; ++q) out->cross[(size_t)q * nc + j] = s.ci[(size_t)q * cols + c];
        for (int32_t q = 0; q < m; ++q) out->cross[(size_t)(h + q) * nc + j] = s.cs[(size_t)q * cols + c];
    }
    return rc;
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
