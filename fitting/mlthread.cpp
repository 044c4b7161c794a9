#include "fitting/mlthread.h"

#include <algorithm>
#include <vector>

#include "design/desrec.h"
#include "fitting/blasone.h"
#include "fitting/mlcum.h"
#include "fitting/mlfit.h"
#include "fitting/mlrows.h"
#include "fitting/poolwrap.h"
#include "frame/state/zstate.h"

namespace {

// One thread's share of the pass.
struct Item {
    const ZMLFIT* fit;     // the fit
    const double* c;       // its cut points
    const double* beta;    // its slopes
    int64_t first;         // the first row of the share
    int64_t last;          // one past its last row
    bool grad;             // the gradient is asked for
    bool hess;             // the Hessian is asked for
    int32_t rc;            // zmlcumpass's result
    ZMLCUMACC acc;         // the share's sums
};

// The pool's worker: one share.
void work(VQPDL*, void* p) {
    auto* it = static_cast<Item*>(p);
    it->rc = zmlcumpass(it->fit, it->c, it->beta, it->first, it->last, it->grad, it->hess, &it->acc);
}

}  // namespace

int32_t zmlpassthreads(const ZSTATE* st, int64_t rows) {
    if (!st->threadson || st->nthreads <= 1 || rows < 1) return 1;
    const int32_t cols = st->desctx.design ? st->desctx.design->ncols : 0;
    if (!st->perfforce && (rows < st->obscutoff || cols < st->parmscutoff)) return 1;
    return (int32_t)std::min<int64_t>(rows, st->nthreads);
}

int32_t zmlthreads(const ZSTATE* st, const ZMLFIT* fit) {
    if (fit->nicpt > 1 || !fit->rows) return 1;
    return zmlpassthreads(st, fit->rows->nobs);
}

int32_t zmlcumthreaded(const ZMLFIT* fit, const double* c, const double* beta, bool grad, bool hess, ZMLCUMACC* acc) {
    const int64_t rows = fit->rows->nobs;
    const int32_t T = std::max(fit->threads, 1);
    if (T == 1) return zmlcumpass(fit, c, beta, 0, rows, grad, hess, acc);
    std::vector<Item> items((size_t)T);
    for (int32_t t = 0; t < T; ++t) {
        Item& it = items[(size_t)t];
        it = Item{fit, c, beta, rows * t / T, rows * (t + 1) / T, grad, hess, 0, {}};
        it.acc.reset(acc->h, acc->m, grad, hess);
    }
    ZBLASONE blas;
    ZPUDL pool{};
    zpudi(&pool, T, ZPUDI_REPORT, work);
    for (Item& it : items) zpudleq(&pool, &it);
    zpudlwt(&pool);
    zpudlt(&pool);
    int32_t rc = 0;
    for (const Item& it : items) {
        rc |= it.rc;
        acc->add(it.acc);
    }
    return rc != 0 ? 1 : 0;
}
