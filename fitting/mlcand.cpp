#include "fitting/mlcand.h"

#include <algorithm>
#include <vector>

#include "fitting/blasbuf.h"
#include "fitting/mlblock.h"
#include "fitting/mlchunk.h"
#include "fitting/mlcum.h"
#include "fitting/mlfit.h"
#include "fitting/mlglkern.h"
#include "fitting/mlrows.h"
#include "fitting/mlrunner.h"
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

// The candidates' pass, by design column: per column c the sums sit at c * ld: the score, the
// column against the intercepts and against the slopes (one row of the products S' X', S the
// rows' model columns scaled by their weights, with the gradient coefficients and the intercept
// weights in front), then the own diagonal. Every design column is summed (the candidates are
// most of them) and the candidates' entries picked at the end.
//
// The work is cut into tasks of a column block and a group of rows; the cut follows from the
// data (its rows and columns, the model's columns, whether rows went to the overflow store), not
// from the threads, and each task's sums are added to the total in row order, so that the bits
// are the same for every thread count. The rows go in panels (a panel of rows in the
// overflow store is copied out first); per panel the tasks of one phase run on the threads at
// once: row ranges fill their rows of S, then every (group, block) task forms its products,
// then (with several groups) the blocks add the groups' sums in order.
class CumCand {
public:
    CumCand(const ZMLFIT* fit, const ZMLROWTERMS& t, const int32_t* cand, ZMLCANDSUMS* out, const ZMLCANDAREA& area);
    // The pass on the runner's threads: 0, or 1 when a row of the overflow store cannot be read.
    int32_t run(ZMLRUNNER* runner);
    // The sums of design column c.
    const double* sums(int32_t c) const { return sums_ + (size_t)c * ld_; }

    // One task of a phase.
    struct Task : ZMLTASK {
        CumCand* pass;
        int32_t phase;     // 0 fill S, 1 products, 2 add the groups
        int32_t g;         // the row range (phase 0) or the group (phase 1)
        int32_t b;         // the block (phases 1 and 2)
        int32_t rc;
    };
    void runTask(Task* t);

private:
    void fill(int32_t g, Task* t);
    void products(int32_t g, int32_t b);
    void addGroups(int32_t b);
    int64_t groupFirst(int32_t g) const { return p0_ + (p1_ - p0_) * g / groups_; }
    int64_t fillFirst(int32_t f) const { return p0_ + (p1_ - p0_) * f / fills_; }
    int32_t blockFirst(int32_t b) const { return (int32_t)((int64_t)cols_ * b / nblocks_); }

    const ZMLFIT* fit_;
    const ZMLROWTERMS& t_;
    const int32_t* cand_;
    ZMLCANDSUMS* out_;
    int32_t cols_, width_, h_, m_, q_, ld_;
    int64_t panel_;                    // rows per panel
    int32_t groups_, nblocks_;         // row groups per panel, column blocks
    int32_t fills_;                    // row ranges per panel that fill S (each its own rows)
    int64_t p0_ = 0, p1_ = 0;          // the panel's rows
    bool copied_ = false;              // the panel's rows are in buf_ (it reaches the store)
    std::vector<double> mine_;         // the work space when the caller's is too small
    double* s_;                        // panel x q, column-major: the rows' S
    double* sums_;                     // cols x ld: the totals
    double* part_;                     // groups x cols x ld: a group's sums of the panel
    double* ownpart_;                  // groups x own: a group's own entries of the panel
    double* buf_;                      // panel x width: the panel's rows, when copied
    std::vector<std::vector<int32_t>> wide_;   // per block its candidates of groups of several
                                               //   columns (but their first)
    std::vector<int32_t> all_;         // every design column
};

// A column block and a row group hold at least these (below, the cut does not pay).
constexpr int32_t kBlockCols = 64;
constexpr int64_t kGroupRows = 256;
// The tasks per phase the cut aims at: enough to share among the threads of a machine.
constexpr int64_t kTasks = 32;

// The cut of a candidates' pass over the cached rows r with q columns of S, and the doubles of
// its work space (own: the size of the own blocks).
struct CandCut {
    int64_t panel;        // rows per panel
    int32_t groups;       // row groups per panel
    int32_t nblocks;      // column blocks
    int64_t area;         // doubles of work space
    CandCut(const ZMLROWS* r, int32_t q, int64_t own) {
        const int32_t cols = r->cols, width = std::max(r->width, 1);
        // Rows in memory are read in place: panels of up to 16,384 rows (each panel's tasks end
        // in a wait for every thread) whose S stays within 32 MB. A panel that reaches the
        // overflow store is copied: its copy stays within 8 MB.
        panel = std::clamp<int64_t>((int64_t(1) << 22) / std::max(q, 1), kGroupRows, 16384);
        if (r->spilled > 0) panel = std::min(panel, std::max<int64_t>((int64_t(1) << 20) / width, kGroupRows));
        panel = std::min(panel, std::max<int64_t>(r->nobs, 1));
        nblocks = (int32_t)std::clamp<int64_t>(cols / kBlockCols, 1, kTasks);
        groups = (int32_t)std::clamp<int64_t>(std::min<int64_t>(kTasks / nblocks, panel / kGroupRows), 1, kTasks);
        const int64_t sums = (int64_t)cols * (q + 1);
        area = panel * q + sums + (groups > 1 ? groups * (sums + own) : 0) + (r->spilled > 0 ? panel * width : 0);
    }
};

CumCand::CumCand(const ZMLFIT* fit, const ZMLROWTERMS& t, const int32_t* cand, ZMLCANDSUMS* out,
                 const ZMLCANDAREA& area)
    : fit_(fit), t_(t), cand_(cand), out_(out), cols_(fit->rows->cols), width_(fit->rows->width), h_(out->h),
      m_(out->m), q_(1 + out->h + out->m), ld_(2 + out->h + out->m) {
    const CandCut cut(fit->rows, q_, (int64_t)out->own.size());
    panel_ = cut.panel;
    nblocks_ = cut.nblocks;
    groups_ = cut.groups;
    fills_ = (int32_t)std::clamp<int64_t>(panel_ / kGroupRows, 1, kTasks);
    double* a = area.at;
    if (area.size < cut.area) {
        mine_.resize((size_t)cut.area);
        a = mine_.data();
    }
    s_ = a;
    sums_ = s_ + panel_ * q_;
    part_ = sums_ + (size_t)cols_ * ld_;
    ownpart_ = part_ + (groups_ > 1 ? (size_t)groups_ * cols_ * ld_ : 0);
    buf_ = ownpart_ + (groups_ > 1 ? (size_t)groups_ * out->own.size() : 0);
    wide_.resize((size_t)nblocks_);
    all_.resize((size_t)cols_);
    for (int32_t j = 0; j < cols_; ++j) all_[(size_t)j] = j;
    int32_t b = 0;
    for (int32_t j = 0; j < out->nc; ++j) {
        if (out->first[(size_t)j] == j) continue;
        while (b + 1 < nblocks_ && cand[j] >= blockFirst(b + 1)) ++b;
        while (b > 0 && cand[j] < blockFirst(b)) --b;
        wide_[(size_t)b].push_back(j);
    }
}

void CumCand::runTask(Task* t) {
    if (t->phase == 0)
        fill(t->g, t);
    else if (t->phase == 1)
        products(t->g, t->b);
    else
        addGroups(t->b);
}

// Range f's rows of S (and of the copy, for a panel that reaches the store).
void CumCand::fill(int32_t f, Task* t) {
    const int64_t first = fillFirst(f), last = fillFirst(f + 1), P = p1_ - p0_;
    const int32_t h = h_, m = m_;
    ZMLBLOCKS blocks(fit_->rows, all_.data(), copied_ ? cols_ : 0, first, last);
    ZMLBLKVIEW v;
    int64_t at = first;
    while (blocks.next(&v)) {
        for (int32_t i = 0; i < v.nb; ++i) {
            const int64_t r = at + i, o = r - p0_;
            const double* x;
            if (copied_) {
                double* to = buf_ + (size_t)o * width_;
                std::copy(v.a + (size_t)i * v.lda, v.a + (size_t)i * v.lda + cols_, to);
                x = to;
            } else {
                x = fit_->rows->x + r * width_;
            }
            double* s = s_ + o;
            const double w = t_.w[r];
            s[0] = t_.g[r];
            if (h == 1)
                s[P] = w;
            else
                for (int32_t c = 0; c < h; ++c) s[(size_t)(1 + c) * P] = t_.cross[c * t_.rows + r];
            if (fit_->packed) {
                const double* a = fit_->packed + r * m;
                for (int32_t j = 0; j < m; ++j) s[(size_t)(1 + h + j) * P] = w * a[j];
            } else {
                for (int32_t j = 0; j < m; ++j) s[(size_t)(1 + h + j) * P] = w * x[fit_->act[j]];
            }
        }
        at += v.nb;
    }
    t->rc = at == last ? 0 : 1;
}

// Block b's products with group g's rows: into the totals (one group) or the group's sums.
void CumCand::products(int32_t g, int32_t b) {
    const int64_t first = groupFirst(g), last = groupFirst(g + 1), P = p1_ - p0_;
    const int32_t c0 = blockFirst(b), c1 = blockFirst(b + 1), bc = c1 - c0;
    const double* x = copied_ ? buf_ + (first - p0_) * width_ : fit_->rows->x + first * width_;
    const bool direct = groups_ == 1;
    double* c = (direct ? sums_ : part_ + (size_t)g * cols_ * ld_) + (size_t)c0 * ld_;
    double* own = direct ? out_->own.data() : ownpart_ + (size_t)g * out_->own.size();
    if (!direct) {
        for (const int32_t j : wide_[(size_t)b]) {
            const int32_t f = out_->first[(size_t)j];
            double* o = own + out_->ownat[(size_t)j] + rowstart(j - f);
            std::fill(o, o + (j - f), 0.0);
        }
    }
    // The first panel's products are the totals' first values (the totals are not zeroed).
    const bool start = !direct || p0_ == 0;
    const int qi = q_, bi = bc, ki = (int)(last - first), lds = (int)P, ldx = width_, ldc = ld_;
    const double one = 1.0, beta = start ? 0.0 : 1.0;
    if (start)
        for (int32_t k = 0; k < bc; ++k) c[(size_t)k * ld_ + q_] = 0.0;
    if (ki > 0)
        dgemm_("T", "T", &qi, &bi, &ki, &one, s_ + (first - p0_), &lds, x + c0, &ldx, &beta, c, &ldc);
    else if (start)
        for (int32_t k = 0; k < bc; ++k) std::fill(c + (size_t)k * ld_, c + (size_t)k * ld_ + q_, 0.0);
    // The own blocks: the diagonal of every column (a single column's block), the lower
    // triangle of a group of several (a zero value adds nothing: class columns are mostly 0).
    std::vector<double> diag((size_t)bc, 0.0);
    const double* w = t_.w + first;
    zglsquaresum(x + c0, width_, last - first, bc, w, diag.data());
    for (int64_t i = 0; i < last - first; ++i) {
        const double wi = w[i];
        const double* xi = x + (size_t)i * width_;
        for (const int32_t j : wide_[(size_t)b]) {
            const double xj = xi[cand_[j]];
            if (xj == 0.0) continue;
            const int32_t f = out_->first[(size_t)j];
            double* o = own + out_->ownat[(size_t)j] + rowstart(j - f);
            const double wx = wi * xj;
            for (int32_t l = f; l < j; ++l) o[l - f] += wx * xi[cand_[l]];
        }
    }
    for (int32_t k = 0; k < bc; ++k) c[(size_t)k * ld_ + q_] += diag[(size_t)k];
}

// Block b's totals plus the groups' sums of the panel, in group order.
void CumCand::addGroups(int32_t b) {
    const int32_t c0 = blockFirst(b), c1 = blockFirst(b + 1);
    const size_t from = (size_t)c0 * ld_, to = (size_t)c1 * ld_;
    if (p0_ == 0) std::fill(sums_ + from, sums_ + to, 0.0);
    for (int32_t g = 0; g < groups_; ++g) {
        const double* p = part_ + (size_t)g * cols_ * ld_;
        for (size_t i = from; i < to; ++i) sums_[i] += p[i];
        const double* own = ownpart_ + (size_t)g * out_->own.size();
        for (const int32_t j : wide_[(size_t)b]) {
            const int32_t f = out_->first[(size_t)j];
            const int64_t at = out_->ownat[(size_t)j] + rowstart(j - f);
            for (int64_t l = at; l < at + (j - f); ++l) out_->own[(size_t)l] += own[l];
        }
    }
}

void runCandTask(ZMLTASK* p) {
    auto* t = static_cast<CumCand::Task*>(p);
    ZBLASBUF buffer;
    if (!buffer.ok()) {
        t->rc = 1;
        return;
    }
    t->pass->runTask(t);
}

int32_t CumCand::run(ZMLRUNNER* runner) {
    const int64_t rows = fit_->rows->nobs;
    std::vector<Task> tasks;
    std::vector<ZMLTASK*> list;
    int32_t rc = 0;
    // One phase: its tasks on the threads (or here), their results.
    auto add = [&](int32_t phase, int32_t g, int32_t b) { tasks.push_back(Task{{runCandTask}, this, phase, g, b, 0}); };
    auto phase = [&]() {
        list.clear();
        for (Task& t : tasks) list.push_back(&t);
        runner->run(list.data(), (int32_t)list.size());
        for (const Task& t : tasks) rc |= t.rc;
        tasks.clear();
    };
    for (p0_ = 0; p0_ < rows; p0_ = p1_) {
        p1_ = std::min(rows, p0_ + panel_);
        copied_ = fit_->rows->spilled > 0 && p1_ > zmlrowsinmem(fit_->rows);
        for (int32_t f = 0; f < fills_; ++f) add(0, f, 0);
        phase();
        if (rc != 0) break;
        for (int32_t g = 0; g < groups_; ++g)
            for (int32_t b = 0; b < nblocks_; ++b) add(1, g, b);
        phase();
        if (groups_ == 1) continue;
        for (int32_t b = 0; b < nblocks_; ++b) add(2, 0, b);
        phase();
    }
    return rc != 0 ? 1 : 0;
}

}  // namespace

void ZMLCANDSUMS::layout(const int32_t* group, int32_t ncols, int32_t nspan, int32_t nh, int32_t nm) {
    span = nspan;
    nc = ncols * nspan;
    h = nh;
    m = nm;
    g.assign((size_t)nc, 0.0);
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

int32_t zmlcummodel(const ZMLFIT* fit, const double* c, const double* beta, ZMLRUNNER* runner, ZMLCUMACC* acc,
                    ZMLROWTERMS* keep) {
    CumModel work(fit, c, beta, runner->threads(), acc, keep);
    return zmlchunkpass(&work, fit->rows->nobs, runner->threads(), runner);
}

int64_t zmlcandarea(const ZMLFIT* fit, int64_t own) {
    return CandCut(fit->rows, 1 + fit->nicpt + fit->m, own).area;
}

int32_t zmlcandpass(const ZMLFIT* fit, const ZMLROWTERMS& t, const int32_t* cand, int32_t nc, ZMLRUNNER* runner,
                    const ZMLCANDAREA& area, ZMLCANDSUMS* out) {
    const int32_t p = fit->nicpt + fit->m;
    if (nc == 0) return 0;
    CumCand work(fit, t, cand, out, area);
    const int32_t rc = work.run(runner);
    for (int32_t j = 0; j < nc; ++j) {
        const double* s = work.sums(cand[j]);
        out->g[(size_t)j] = s[0];
        std::copy(s + 1, s + 1 + p, out->cross + (size_t)j * p);
        const int32_t f = out->first[(size_t)j];
        out->own[(size_t)(out->ownat[(size_t)j] + rowstart(j - f) + j - f)] = s[1 + p];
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
