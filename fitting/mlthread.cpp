#include "fitting/mlthread.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "design/desrec.h"
#include "fitting/mlchunk.h"
#include "fitting/mlcum.h"
#include "fitting/mlfit.h"
#include "fitting/mlglogit.h"
#include "fitting/mlrows.h"
#include "fitting/mlrunner.h"
#include "frame/state/zstate.h"

namespace {

// One thread's share of a cumulative-link pass (its sums sized and zeroed on its thread).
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
    int32_t h = 0, m = 0;  // the sums' intercepts and slopes
    void run() {
        acc.reset(h, m, grad, hess);
        rc = zmlcumpass(fit, c, beta, first, last, grad, hess, &acc);
    }
    void addScalars(ZMLCUMACC* to) const { to->addScalars(acc); }
};

// One thread's share of a generalized-logit pass (its sums sized and zeroed on its thread).
struct GlItem : ZMLTASK {
    const ZMLFIT* fit;     // the fit
    const double* b;       // its parameters
    int64_t first;         // the first row of the share
    int64_t last;          // one past its last row
    bool grad;             // the gradient is asked for
    bool hess;             // the Hessian is asked for
    int32_t rc;            // zglpass's result
    ZMLGLACC acc;          // the share's sums
    void run() {
        acc.reset(fit, grad, hess);
        rc = zglpass(fit, b, first, last, grad, hess, &acc);
    }
    void addScalars(ZMLGLACC* to) const { to->f += acc.f; }
};

// One share.
template <class Item>
void work(ZMLTASK* p) {
    static_cast<Item*>(p)->run();
}

// Every share on the runner's threads, one share each; the calling thread takes one as well.
template <class Item>
void runshares(ZMLRUNNER* runner, std::vector<Item>& items) {
    std::vector<ZMLTASK*> tasks;
    for (Item& it : items) {
        it.fn = work<Item>;
        tasks.push_back(&it);
    }
    runner->run(tasks.data(), (int32_t)tasks.size());
}

// Below this many doubles of sums the shares are added on the calling thread.
constexpr size_t kMergeOnThreads = size_t(1) << 16;

// One part of the shares' addition: elements [n part / parts, n (part + 1) / parts) of each
// vector of the sums, the shares in thread order.
struct MergeItem : ZMLTASK {
    ZMLPASSSUMS* to;
    const std::vector<const ZMLPASSSUMS*>* from;
    int32_t part, parts;
};

void mergeWork(ZMLTASK* p) {
    auto* it = static_cast<MergeItem*>(p);
    ZMLPASSSUMS* to = it->to;
    for (const ZMLPASSSUMS* s : *it->from) {
        zmladdshare(to->gi, s->gi, it->part, it->parts);
        zmladdshare(to->gs, s->gs, it->part, it->parts);
        zmladdshare(to->hii, s->hii, it->part, it->parts);
        zmladdshare(to->his, s->his, it->part, it->parts);
        zmladdshare(to->hss, s->hss, it->part, it->parts);
    }
}

// The shares' sums added into acc in thread order: the vectors' elements shared among the
// runner's threads when they are many (each element still the same sum in the same order), the
// scalars here.
template <class Item, class Acc>
void mergeShares(ZMLRUNNER* runner, const std::vector<Item>& items, Acc* acc) {
    const size_t size = acc->gi.size() + acc->gs.size() + acc->hii.size() + acc->his.size() + acc->hss.size();
    const int32_t T = runner->threads();
    if (items.size() < 2 || T < 2 || size < kMergeOnThreads) {
        for (const Item& it : items) acc->add(it.acc);
        return;
    }
    std::vector<const ZMLPASSSUMS*> from;
    for (const Item& it : items) from.push_back(&it.acc);
    std::vector<MergeItem> parts((size_t)T);
    std::vector<ZMLTASK*> tasks;
    for (int32_t t = 0; t < T; ++t) {
        parts[(size_t)t].fn = mergeWork;
        parts[(size_t)t].to = acc;
        parts[(size_t)t].from = &from;
        parts[(size_t)t].part = t;
        parts[(size_t)t].parts = T;
        tasks.push_back(&parts[(size_t)t]);
    }
    runner->run(tasks.data(), T);
    for (const Item& it : items) it.addScalars(acc);
}

// A pass over every row of fit in fit->threads consecutive shares, make(first, last) giving a
// share's item; the shares' sums added into acc in thread order. The fit's threads run it (those
// it keeps while it runs, or a pool made for the pass).
template <class Item, class Acc, class Make>
int32_t sharepass(const ZMLFIT* fit, Acc* acc, Make make) {
    const int64_t rows = fit->rows->nobs;
    const int32_t T = std::max(fit->threads, 1);
    std::vector<Item> items;
    items.reserve((size_t)T);
    for (int32_t t = 0; t < T; ++t) items.push_back(make(rows * t / T, rows * (t + 1) / T));
    std::unique_ptr<ZMLRUNNER> own;
    ZMLRUNNER* runner = fit->runner;
    if (!runner) {
        own = std::make_unique<ZMLRUNNER>(T);
        runner = own.get();
    }
    runshares(runner, items);
    int32_t rc = 0;
    for (const Item& it : items) rc |= it.rc;
    mergeShares(runner, items, acc);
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
        CumItem it{{}, fit, c, beta, first, last, grad, hess, 0, {}, acc->h, acc->m};
        return it;
    });
}

int32_t zglthreaded(const ZMLFIT* fit, const double* b, bool grad, bool hess, ZMLGLACC* acc) {
    if (fit->threads <= 1) return zglpass(fit, b, 0, fit->rows->nobs, grad, hess, acc);
    return sharepass<GlItem>(fit, acc, [&](int64_t first, int64_t last) {
        GlItem it{{}, fit, b, first, last, grad, hess, 0, {}};
        return it;
    });
}
