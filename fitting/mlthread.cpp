#include "fitting/mlthread.h"

#include <algorithm>
#include <vector>

#include "design/desrec.h"
#include "fitting/mlchunk.h"
#include "fitting/mlcum.h"
#include "fitting/mlfit.h"
#include "fitting/mlglogit.h"
#include "fitting/mlrows.h"
#include "frame/state/zstate.h"

namespace {

// A pass of the fit in row chunks (fitting/mlchunk.h): Sum(acc, first, last) sums one chunk
// into a slot's sums, reset(acc) zeroes a slot; the slots added to the total in chunk order.
template <class Acc, class Sum, class Reset>
class ChunkedPass : public ZMLCHUNKWORK {
public:
    ChunkedPass(int32_t threads, Acc* total, Sum sum, Reset reset)
        : slots_((size_t)threads), total_(total), sum_(sum), reset_(reset) {}
    int32_t sum(int32_t slot, int64_t first, int64_t last) override {
        Acc& a = slots_[(size_t)slot];
        reset_(&a);
        return sum_(&a, first, last);
    }
    void merge(int32_t slot) override { total_->add(slots_[(size_t)slot]); }

private:
    std::vector<Acc> slots_;
    Acc* total_;
    Sum sum_;
    Reset reset_;
};

template <class Acc, class Sum, class Reset>
int32_t chunked(const ZMLFIT* fit, Acc* acc, Sum sum, Reset reset) {
    const int32_t T = std::max(fit->threads, 1);
    ChunkedPass<Acc, Sum, Reset> work(T, acc, sum, reset);
    return zmlchunkpass(&work, fit->rows->nobs, T);
}

}  // namespace

int32_t zmlpassthreads(const ZSTATE* st, int64_t rows) {
    if (!st->threadson || st->nthreads <= 1 || rows < 1) return 1;
    const int32_t cols = st->desctx.design ? st->desctx.design->ncols : 0;
    if (!st->perfforce && (rows < st->obscutoff || cols < st->parmscutoff)) return 1;
    return (int32_t)std::min<int64_t>(rows, st->nthreads);
}

int32_t zmlthreads(const ZSTATE* st, const ZMLFIT* fit) {
    if (!fit->rows) return 1;
    return zmlpassthreads(st, fit->rows->nobs);
}

int32_t zmlcumthreaded(const ZMLFIT* fit, const double* c, const double* beta, bool grad, bool hess, ZMLCUMACC* acc) {
    const int32_t h = acc->h, m = acc->m;
    return chunked(
        fit, acc,
        [=](ZMLCUMACC* a, int64_t first, int64_t last) { return zmlcumpass(fit, c, beta, first, last, grad, hess, a); },
        [=](ZMLCUMACC* a) { a->reset(h, m, grad, hess); });
}

int32_t zglthreaded(const ZMLFIT* fit, const double* b, bool grad, bool hess, ZMLGLACC* acc) {
    return chunked(
        fit, acc, [=](ZMLGLACC* a, int64_t first, int64_t last) { return zglpass(fit, b, first, last, grad, hess, a); },
        [=](ZMLGLACC* a) { a->reset(fit, grad, hess); });
}
