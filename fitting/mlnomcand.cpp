/*
 * Works out how candidate design columns would enter a generalized-logit model that is already
 * estimated: their scores, their information against the model's parameters and their information
 * within a group. zglmodel goes first and leaves the rows' response probabilities in an array;
 * zmlnomcandpass and zmlnomcandblock read that array instead of the parameters, so it must come
 * from the same fit and rows. zglmodel and zmlnomcandpass run as chunk work: a thread sums a range
 * of rows into its own slot, and merge folds the slots into the shared result.
 */
#include "fitting/mlnomcand.h"

#include <algorithm>
#include <vector>

#include "fitting/blasbuf.h"
#include "fitting/mlblock.h"
#include "fitting/mlcand.h"
#include "fitting/mlchunk.h"
#include "fitting/mlfit.h"
#include "fitting/mlglogit.h"
#include "fitting/mlrows.h"
#include "fitting/mlterms.h"
#include "numeric/blas.h"

namespace {

// Start of row i in a packed lower triangle, which is also the number of entries in i full rows:
// rowstart(3) = 1 + 2 + 3 = 6, the pair count for three response functions.
inline int64_t rowstart(int64_t i) { return i * (i + 1) / 2; }
// The pair index of response functions j, j'.
inline int32_t pairOf(int32_t j, int32_t jj) { return (int32_t)(j >= jj ? rowstart(j) + jj : rowstart(jj) + j); }

// The rows' weights of one block: per row i and pair u (j >= j') q[u nb + i], with the
// gradient coefficients r[j nb + i] when r is given. A row without weight has none.
void rowWeights(const ZMLFIT* fit, const ZMLBLKVIEW& v, const double* prob, double* q, double* r) {
    const int32_t k = fit->nfun, nb = v.nb;
    for (int32_t i = 0; i < nb; ++i) {
        const double w = v.freq[i];
        const double* p = prob + (size_t)i * k;
        // A row without weight gets y = -1 before its level is looked up, and the exact zeros
        // below keep a non-finite probability of such a row out of the sums, since 0 times NaN
        // would be NaN.
        const int32_t y = w == 0.0 ? -1 : fit->resp[v.level[i]];
        for (int32_t j = 0; j < k; ++j) {
            if (r) r[(size_t)j * nb + i] = w == 0.0 ? 0.0 : w * (p[j] - (y == j ? 1.0 : 0.0));
            // With w = 2 and p = (0.5, 0.3) the pairs 0, 1, 2 get 0.5, -0.3 and 0.42. Pairs of
            // different functions are never positive.
            for (int32_t jj = 0; jj <= j; ++jj)
                q[(size_t)(rowstart(j) + jj) * nb + i] = w == 0.0 ? 0.0 : w * p[j] * ((j == jj ? 1.0 : 0.0) - p[jj]);
        }
    }
}

// The model's pass in chunks: zglpass's sums per slot and the rows' probabilities in place.
class GlModel : public ZMLCHUNKWORK {
public:
    GlModel(const ZMLFIT* fit, const double* b, int32_t threads, ZMLGLACC* acc, double* prob)
        : fit_(fit), b_(b), acc_(acc), prob_(prob), slots_((size_t)threads) {}
    int32_t sum(int32_t slot, int64_t first, int64_t last) override;
    void merge(int32_t slots, int32_t part, int32_t) override {
        // add takes a slot's whole sums, not a share of them, so one part does all the work;
        // adding in every part would count the rows once per part.
        if (part == 0)
            for (int32_t t = 0; t < slots; ++t) acc_->add(slots_[(size_t)t]);
    }

private:
    const ZMLFIT* fit_;
    const double* b_;
    ZMLGLACC* acc_;
    double* prob_;
    std::vector<ZMLGLACC> slots_;
};

// The slot is zeroed on entry and holds this range alone, so it must be merged before it takes
// another range.
int32_t GlModel::sum(int32_t slot, int64_t first, int64_t last) {
    ZMLGLACC& a = slots_[(size_t)slot];
    a.reset(fit_, true, true);
    if (zglpass(fit_, b_, first, last, true, true, &a) != 0) return 1;
    // The probabilities: the predictors of a block by one product, the softmax of each row.
    const int32_t k = fit_->nfun, m = fit_->m;
    const bool icpt = fit_->nicpt > 0;
    // The slopes follow the k intercepts and are read as a k x m matrix, one column per active
    // design column: with k = 2 and intercepts, b[2] and b[3] are the slopes of the first active
    // column.
    const double* bs = b_ + (icpt ? k : 0);
    ZMLBLOCKS blocks(fit_->rows, fit_->act, m, first, last, fit_->packed);
    std::vector<double> eta((size_t)k * ZMLBLOCKS::rowsper(m)), e((size_t)k + 1), p((size_t)k + 1);
    const double one = 1.0, zero = 0.0;
    ZMLBLKVIEW v;
    ZBLASBUF buffer;
    if (!buffer.ok()) return 1;
    int64_t at = first;
    while (blocks.next(&v)) {
        const int nb = v.nb;
        // The zero factor makes the product overwrite eta, so nothing carries over from the last
        // block. Without slopes eta is cleared by hand and the intercepts alone form the
        // predictors.
        if (m > 0 && k > 0)
            dgemm_("N", "N", &k, &nb, &m, &one, bs, &k, v.a, &v.lda, &zero, eta.data(), &k);
        else
            std::fill(eta.begin(), eta.begin() + (size_t)k * nb, 0.0);
        for (int32_t i = 0; i < nb; ++i) {
            for (int32_t j = 0; j < k; ++j) e[(size_t)j] = eta[(size_t)i * k + j] + (icpt ? b_[j] : 0.0);
            // The reference level takes part in the softmax with predictor 0 at index k, but its
            // probability is not stored; prob has k entries per row.
            e[(size_t)k] = 0.0;
            double top, logs;
            zmlsoftmax(e.data(), k, p.data(), &top, &logs);
            std::copy(p.begin(), p.begin() + k, prob_ + (size_t)(at + i) * k);
        }
        at += nb;
    }
    // at counts the rows really delivered, so blocks that end early leave it short of last and the
    // chunk reports failure.
    return at == last ? 0 : 1;
}

// The candidates' sums of one chunk by design column (every column read in place).
struct NomSums {
    std::vector<double> g;      // cols x k: the scores
    std::vector<double> cx;     // cols x (pairs x (ic + m)): against the model, column u (ic + m) + a
    std::vector<double> diag;   // cols x pairs: the own k x k blocks
    std::vector<double> own;    // the off-column entries of the wide groups (the out's layout)
    void zero(size_t ng, size_t ncx, size_t nd, size_t nown) {
        g.assign(ng, 0.0);
        cx.assign(ncx, 0.0);
        diag.assign(nd, 0.0);
        own.assign(nown, 0.0);
    }
    // Add the share part of parts of every array of o.
    void add(const NomSums& o, int32_t part, int32_t parts) {
        zmladdshare(g, o.g, part, parts);
        zmladdshare(cx, o.cx, part, parts);
        zmladdshare(diag, o.diag, part, parts);
        zmladdshare(own, o.own, part, parts);
    }
};

// Sums scores, model blocks and squares for every design column, candidate or not, so that the
// matrix products can run on the rows where they lie; zmlnomcandpass picks the candidates out
// afterwards.
class NomCand : public ZMLCHUNKWORK {
public:
    NomCand(const ZMLFIT* fit, const double* prob, const int32_t* cand, const ZMLCANDSUMS* out, int32_t threads)
        : fit_(fit), prob_(prob), cand_(cand), out_(out), cols_(fit->rows->cols), k_(fit->nfun),
          pairs_((int32_t)rowstart(fit->nfun)), na_((fit->nicpt > 0 ? 1 : 0) + fit->m), slots_((size_t)threads) {
        all_.resize((size_t)cols_);
        for (int32_t j = 0; j < cols_; ++j) all_[(size_t)j] = j;
        // Needs out already laid out: nc, first and the size of own are read here.
        const int32_t ncols = out->nc / k_;
        for (int32_t j = 0; j < ncols; ++j)
            if (out->first[(size_t)j * k_] < j * k_) wide_.push_back(j);
        // The total must have its full size before merge adds shares into it.
        zeroSums(&total_);
    }
    int32_t sum(int32_t slot, int64_t first, int64_t last) override;
    void merge(int32_t slots, int32_t part, int32_t parts) override {
        // Each call adds only its share of the arrays, so the calls for different parts write to
        // separate entries.
        for (int32_t t = 0; t < slots; ++t) total_.add(slots_[(size_t)t], part, parts);
    }
    const NomSums& total() const { return total_; }

private:
    void zeroSums(NomSums* s) const {
        s->zero((size_t)cols_ * k_, (size_t)cols_ * pairs_ * na_, (size_t)cols_ * pairs_, out_->own.size());
    }
    const ZMLFIT* fit_;
    const double* prob_;
    const int32_t* cand_;
    const ZMLCANDSUMS* out_;
    int32_t cols_, k_, pairs_, na_;
    std::vector<int32_t> all_;    // every design column
    std::vector<int32_t> wide_;   // the candidate columns of groups of several, but their first
    std::vector<NomSums> slots_;
    NomSums total_;
};

int32_t NomCand::sum(int32_t slot, int64_t first, int64_t last) {
    const int32_t cols = cols_, k = k_, pairs = pairs_, na = na_, m = fit_->m;
    const bool icpt = fit_->nicpt > 0;
    NomSums& s = slots_[(size_t)slot];
    zeroSums(&s);
    ZMLBLOCKS blocks(fit_->rows, all_.data(), cols, first, last);
    const size_t nbmax = (size_t)ZMLBLOCKS::rowsper(cols);
    // The buffers are sized for the largest block, but their columns lie nb apart, the block's
    // actual row count, which is also the leading dimension given to dgemm.
    std::vector<double> q(pairs * nbmax), r(k * nbmax), sc((size_t)pairs * na * nbmax), sq(cols * nbmax);
    const double one = 1.0;
    const int ncols = cols, ki = k, pi = pairs, nx = pairs * na;
    ZMLBLKVIEW v;
    ZBLASBUF buffer;
    if (!buffer.ok()) return 1;
    int64_t at = first;
    while (blocks.next(&v)) {
        const int nb = v.nb;
        rowWeights(fit_, v, prob_ + (size_t)at * k, q.data(), r.data());
        // The model's values scaled by each pair's weights: column u na + a of sc.
        for (int32_t u = 0; u < pairs; ++u) {
            const double* qu = q.data() + (size_t)u * nb;
            double* o = sc.data() + (size_t)u * na * nb;
            // The intercept's value is 1 in each row, so its scaled column is the pair's weights
            // themselves.
            if (icpt) std::copy(qu, qu + nb, o);
            for (int32_t a = 0; a < m; ++a) {
                double* oa = o + (size_t)((icpt ? 1 : 0) + a) * nb;
                const int32_t c = fit_->act[a];
                for (int32_t i = 0; i < nb; ++i) oa[i] = qu[i] * v.a[(size_t)i * v.lda + c];
            }
        }
        // The squares of the values.
        for (int32_t i = 0; i < nb; ++i) {
            const double* x = v.a + (size_t)i * v.lda;
            double* o = sq.data() + (size_t)i * cols;
            for (int32_t c = 0; c < cols; ++c) o[c] = x[c] * x[c];
        }
        // The rows lie one after the other, so v.a is read as a columns x rows matrix. The factor
        // one on the result adds this block to the earlier ones, which is why the slot was zeroed
        // first.
        dgemm_("N", "N", &ncols, &ki, &nb, &one, v.a, &v.lda, r.data(), &nb, &one, s.g.data(), &ncols);
        dgemm_("N", "N", &ncols, &nx, &nb, &one, v.a, &v.lda, sc.data(), &nb, &one, s.cx.data(), &ncols);
        // Within one column the information for a pair is the sum of q x x, so squares times
        // weights gives the k x k blocks of all columns in one product.
        dgemm_("N", "N", &ncols, &pi, &nb, &one, sq.data(), &ncols, q.data(), &nb, &one, s.diag.data(), &ncols);
        // The off-column entries of the wide groups (a zero value adds nothing).
        for (int32_t i = 0; i < nb && !wide_.empty(); ++i) {
            const double* x = v.a + (size_t)i * v.lda;
            for (const int32_t j : wide_) {
                const double xj = x[cand_[j]];
                if (xj == 0.0) continue;
                const int32_t F = out_->first[(size_t)j * k], f = F / k;
                for (int32_t l = f; l < j; ++l) {
                    const double xx = xj * x[cand_[l]];
                    if (xx == 0.0) continue;
                    for (int32_t r1 = 0; r1 < k; ++r1) {
                        const int32_t P1 = j * k + r1;
                        // Row P1 - F of the group's packed triangle, from the column where
                        // candidate l starts. With k = 2, F = 6, j = 4, r1 = 1 and l = 3, P1 is 9,
                        // row 3 starts at 6, and the two entries are 6 and 7 after ownat.
                        double* o = s.own.data() + out_->ownat[(size_t)P1] + rowstart(P1 - F) + (l * k - F);
                        // Since l < j the whole k x k block lies below the diagonal, so r2 runs
                        // over all functions and pairOf puts the pair in order.
                        for (int32_t r2 = 0; r2 < k; ++r2) o[r2] += q[(size_t)pairOf(r1, r2) * nb + i] * xx;
                    }
                }
            }
        }
        at += nb;
    }
    return at == last ? 0 : 1;
}

}  // namespace

int32_t zglmodel(const ZMLFIT* fit, const double* b, int32_t threads, ZMLGLACC* acc, double* prob) {
    GlModel work(fit, b, std::max(threads, 1), acc, prob);
    return zmlchunkpass(&work, fit->rows->nobs, threads);
}

int32_t zmlnomcandpass(const ZMLFIT* fit, const double* prob, const int32_t* cand, const int32_t* group,
                       int32_t ncols, int32_t threads, ZMLCANDSUMS* out) {
    const int32_t k = fit->nfun, na = (fit->nicpt > 0 ? 1 : 0) + fit->m;
    out->layout(group, ncols, k, fit->nicpt, fit->m * k);
    // The layout comes before the early return, so out is sized for an empty candidate list too,
    // and NomCand depends on it.
    if (ncols == 0 || k == 0) return 0;
    NomCand work(fit, prob, cand, out, std::max(threads, 1));
    const int32_t rc = zmlchunkpass(&work, fit->rows->nobs, threads);
    const NomSums& s = work.total();
    const int32_t cols = fit->rows->cols, p = out->h + out->m;
    // This copy has to precede the loop: the columns' own blocks are still zero in s.own and are
    // filled in from diag below.
    out->own = s.own;
    for (int32_t j = 0; j < ncols; ++j) {
        const size_t c = (size_t)cand[j];
        const int32_t F = out->first[(size_t)j * k];
        for (int32_t r1 = 0; r1 < k; ++r1) {
            const int32_t P = j * k + r1;
            out->g[(size_t)P] = s.g[(size_t)r1 * cols + c];
            // Against the model's parameters a k + r2 (a the intercept, then the active columns).
            for (int32_t A = 0; A < p; ++A) {
                // Holds with and without intercepts, as these come k at a time: with k = 2 and
                // intercepts, A = 3 is the first active column's slope for function 1; without
                // them it belongs to the second active column.
                const int32_t a = A / k, r2 = A % k;
                out->cross[(size_t)P * p + A] = s.cx[(size_t)(pairOf(r1, r2) * na + a) * cols + c];
            }
            // The column's own k x k block.
            for (int32_t r2 = 0; r2 <= r1; ++r2)
                out->own[(size_t)(out->ownat[(size_t)P] + rowstart(P - F) + j * k + r2 - F)] =
                    s.diag[(size_t)pairOf(r1, r2) * cols + c];
        }
    }
    // The arrays are filled even when the pass failed, so out counts only with a return of 0.
    return rc;
}

int32_t zmlnomcandblock(const ZMLFIT* fit, const double* prob, const int32_t* cols, const int32_t* resp, int32_t c,
                        double* block) {
    // Cleared before the row loop because the sums are added straight into the caller's block,
    // which must hold c(c + 1)/2 values.
    std::fill(block, block + rowstart(c), 0.0);
    if (c == 0) return 0;
    const int32_t k = fit->nfun, pairs = (int32_t)rowstart(k);
    const int64_t rows = fit->rows->nobs;
    ZMLBLOCKS blocks(fit->rows, cols, c, 0, rows);
    std::vector<double> q((size_t)pairs * ZMLBLOCKS::rowsper(c));
    ZMLBLKVIEW v;
    int64_t at = 0;
    while (blocks.next(&v)) {
        const int32_t nb = v.nb;
        rowWeights(fit, v, prob + (size_t)at * k, q.data(), nullptr);
        for (int32_t i = 0; i < nb; ++i) {
            const double* x = v.a + (size_t)i * v.lda;
            for (int32_t j = 0; j < c; ++j) {
                double* o = block + rowstart(j);
                // Positions may differ in both column and function, so the weight is chosen per
                // entry: resp 1 against resp 0 takes pair 1, whichever of the two comes first.
                for (int32_t l = 0; l <= j; ++l) o[l] += q[(size_t)pairOf(resp[j], resp[l]) * nb + i] * x[j] * x[l];
            }
        }
        at += nb;
    }
    return at == rows ? 0 : 1;
}
