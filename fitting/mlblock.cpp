/*
 * Cuts a range of cached rows into blocks and presents each as a matrix with its levels and
 * frequencies. The caller repeats next until it returns false; a block is read in place, from the
 * packed copy or by gathering, and wholly through the reader once it reaches past the rows in
 * memory. Gathered blocks share one buffer, so a view must be used up before the following call.
 */
#include "fitting/mlblock.h"

#include <algorithm>

#include "fitting/mlrows.h"

// m = 100 gives 327 rows, m = 10 is capped at 1024 and m = 1000 is raised to 64.
int32_t ZMLBLOCKS::rowsper(int32_t m) { return std::clamp(32768 / std::max(m, 1), 64, 1024); }

ZMLBLOCKS::ZMLBLOCKS(const ZMLROWS* r, const int32_t* act, int32_t m, int64_t first, int64_t last,
                     const double* packed)
    : r_(r), act_(act), m_(m), nb_(rowsper(m)), inplace_(true), packed_(packed), at_(first), last_(last), reader_(r) {
    for (int32_t j = 1; j < m; ++j)
        if (act[j] != act[0] + j) inplace_ = false;
    if (!inplace_ && !packed_) gathered_.resize((size_t)m * (size_t)nb_);
}

bool ZMLBLOCKS::next(ZMLBLKVIEW* v) {
    if (at_ >= last_) return false;
    const int32_t nb = (int32_t)std::min<int64_t>(nb_, last_ - at_);
    if (r_->spilled > 0 && at_ + nb > zmlrowsinmem(r_)) return fromStore(nb, v);
    const int32_t w = r_->width;
    const double* rows = r_->x + at_ * w;
    v->nb = nb;
    v->level = r_->level + at_;
    v->freq = r_->freq + at_;
    if (m_ == 0) {
        v->a = nullptr;
        // BLAS requires a leading dimension of at least 1 even without columns.
        v->lda = 1;
    } else if (inplace_) {
        v->a = rows + act_[0];
        v->lda = w;
    } else if (packed_) {
        // The packed copy is indexed from row 0 of the cache, not from the start of this range.
        v->a = packed_ + at_ * m_;
        v->lda = m_;
    } else {
        double* g = gathered_.data();
        for (int32_t i = 0; i < nb; ++i, rows += w, g += m_)
            for (int32_t j = 0; j < m_; ++j) g[j] = rows[act_[j]];
        v->a = gathered_.data();
        v->lda = m_;
    }
    at_ += nb;
    return true;
}

bool ZMLBLOCKS::fromStore(int32_t nb, ZMLBLKVIEW* v) {
    gathered_.resize((size_t)m_ * (size_t)nb_);
    levels_.resize((size_t)nb_);
    freqs_.resize((size_t)nb_);
    double* g = gathered_.data();
    for (int32_t i = 0; i < nb; ++i, g += m_) {
        const double* x;
        if (!reader_.row(at_ + i, &x, &levels_[(size_t)i], &freqs_[(size_t)i])) return false;
        for (int32_t j = 0; j < m_; ++j) g[j] = x[act_[j]];
    }
    v->nb = nb;
    v->level = levels_.data();
    v->freq = freqs_.data();
    v->a = m_ == 0 ? nullptr : gathered_.data();
    v->lda = m_ == 0 ? 1 : m_;
    at_ += nb;
    return true;
}
