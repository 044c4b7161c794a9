#include "fitting/mlthread.h"

#include <algorithm>
#include <vector>

#include "design/desrec.h"
#include "fitting/mlcum.h"
#include "fitting/mlfit.h"
#include "fitting/mlglogit.h"
#include "fitting/mlrows.h"
#include "fitting/mlrunner.h"
#include "frame/state/zstate.h"

namespace {

// One thread's share of a cumulative-link pass.
struct CumItem : ZMLTASK {
    const ZMLFIT* fit;     // the fit
    const double* c;       // its cut points
    const double* beta;    // its slopes
    int64_t first;         // the first row of the share
    int64_t last;          // one past its last row
    bool grad;             // the gradient is asked for
    bool hess;             // the Hessian is asked for
    int32_t rc;            // zmlcumpass's result
    ZMLCUMACC acc;         // the share's sums
    void run() { rc = zmlcumpass(fit, c, beta, first, last, grad, hess, &acc); }
};

// One thread's share of a generalized-logit pass.
struct GlItem : ZMLTASK {
    const ZMLFIT* fit;     // the fit
    const double* b;       // its parameters
    int64_t first;         // the first row of the share
    int64_t last;          // one past its last row
    bool grad;             // the gradient is asked for
    bool hess;             // the Hessian is asked for
    int32_t rc;            // zglpass's result
    ZMLGLACC acc;          // the share's sums
    void run() { rc = zglpass(fit, b, first, last, grad, hess, &acc); }
};

// One share.
template <class Item>
void work(ZMLTASK* p) {
    static_cast<Item*>(p)->run();
}

// Every share on the fit's threads (those it keeps while it runs, or a pool made for the pass),
// one share each; the calling thread waits for them all.
template <class Item>
void runshares(const ZMLFIT* fit, std::vector<Item>& items) {
    std::vector<ZMLTASK*> tasks;
    for (Item& it : items) {
        it.fn = work<Item>;
        tasks.push_back(&it);
    }
    if (fit->runner) {
        fit->runner->run(tasks.data(), (int32_t)tasks.size());
        return;
    }
    ZMLRUNNER runner((int32_t)items.size());
    runner.run(tasks.data(), (int32_t)tasks.size());
}

// A pass over every row of fit in fit->threads consecutive shares, make(first, last) giving a
// share's item (its sums reset); the shares' sums added into acc in thread order.
template <class Item, class Acc, class Make>
int32_t sharepass(const ZMLFIT* fit, Acc* acc, Make make) {
    const int64_t rows = fit->rows->nobs;
    const int32_t T = std::max(fit->threads, 1);
    std::vector<Item> items;
    items.reserve((size_t)T);
    for (int32_t t = 0; t < T; ++t) items.push_back(make(rows * t / T, rows * (t + 1) / T));
    runshares(fit, items);
    int32_t rc = 0;
    for (const Item& it : items) {
        rc |= it.rc;
        acc->add(it.acc);
    }
    return rc != 0 ? 1 : 0;
}

}  // namespace

int32_t zmlpassthreads(const ZSTATE* st, int64_t rows) {
    if (!st->threadson || st->nthreads <= 1 || rows < 1) return 1;
    if (st->perfforce) return (int32_t)std::min<int64_t>(rows, st->nthreads);
    const int64_t cols = std::max<int64_t>(st->desctx.design ? st->desctx.design->ncols : 0, 1);
    return zmlworkthreads(rows, cols, st->nthreads);
}

int32_t zmlworkthreads(int64_t rows, int64_t cols, int32_t threads) {
    if (threads <= 1 || rows < 1) return 1;
    const int64_t work = rows * std::max<int64_t>(cols, 1);
    return (int32_t)std::clamp<int64_t>(work / kWorkPerThread, 1, std::min<int64_t>(rows, threads));
}

int32_t zmlthreads(const ZSTATE* st, const ZMLFIT* fit) {
    if (!fit->rows) return 1;
    // A selection fits models of a few of the design's columns: their passes' work is the
    // model's parameters per row.
    if (st->anysel && st->threadson && !st->perfforce && st->nthreads > 1)
        return zmlworkthreads(fit->rows->nobs, std::max(fit->n, 1), st->nthreads);
    return zmlpassthreads(st, fit->rows->nobs);
}

int32_t zmlcumthreaded(const ZMLFIT* fit, const double* c, const double* beta, bool grad, bool hess, ZMLCUMACC* acc) {
    if (fit->threads <= 1) return zmlcumpass(fit, c, beta, 0, fit->rows->nobs, grad, hess, acc);
    return sharepass<CumItem>(fit, acc, [&](int64_t first, int64_t last) {
        CumItem it{{}, fit, c, beta, first, last, grad, hess, 0, {}};
        it.acc.reset(acc->h, acc->m, grad, hess);
        return it;
    });
}

int32_t zglthreaded(const ZMLFIT* fit, const double* b, bool grad, bool hess, ZMLGLACC* acc) {
    if (fit->threads <= 1) return zglpass(fit, b, 0, fit->rows->nobs, grad, hess, acc);
    return sharepass<GlItem>(fit, acc, [&](int64_t first, int64_t last) {
        GlItem it{{}, fit, b, first, last, grad, hess, 0, {}};
        it.acc.reset(fit, grad, hess);
        return it;
    });
}
