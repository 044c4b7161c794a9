#include "binning/morven_threads.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <cstdint>
#include <new>
#include <vector>

#include "binning/morven_binvar.h"
#include "binning/morven_cands.h"
#include "binning/morven_kaldera.h"
#include "binning/morven_lines.h"
#include "fitting/threadopt.h"
#include "zav/calls.h"
#include "zav/toolkit.h"

namespace {

constexpr int kMaxThreads = 64;

// What the threads share.
struct Shared {
    morVenCtx* ctx;
    int threads = 1;                    // threads asked for
    alignas(64) std::atomic<int> next{0};   // the next variable to take
    std::atomic<bool> stop{false};      // the time limit ran out before a variable
    alignas(64) std::atomic<int> nextSize{0};   // the next variable whose sizes to find
    std::vector<morVenCandSize> sizes;  // per variable: its graph's sizes, where known
    std::unique_ptr<std::atomic<bool>[]> known;   // per variable: sizes holds them (set after them)
    std::vector<morVenLines> lines;     // per variable: its messages
    morVenMemoryGate gate;
};

// One thread's part, on a cache line of its own (its time is written at every check).
struct alignas(64) Worker {
    Shared* sh = nullptr;
    KLDR_INSTANCE* instance = nullptr;  // used by this thread only
    morVenKalderaInstance* own = nullptr;   // the instance when made for this thread, else null
    double elapsed = 0;                 // seconds since the start at its last check
    VQTHREAD* thread = nullptr;         // null for the calling thread
    std::unique_ptr<morVenBinMemory> memory = std::make_unique<morVenBinMemory>();
};

bool workerTimeUp(void* arg) {
    auto* w = static_cast<Worker*>(arg);
    return morVen_TimeUpAt(w->sh->ctx, &w->elapsed);
}

// Before binning, the threads find the sizes of the variables' graphs, taking the variables in
// turn; each thread then makes room once for the largest sizes known by then (each size the
// largest of any variable whose graph fits the thread's share of the memory). The threads end
// their shares at about the same time, so a thread's memory is allocated and first written
// about once, not again each time it meets a variable larger than those before (fresh pages,
// and calls to the system that make the threads of one process wait for one another). No
// thread waits for another: a variable met before its sizes are known finds them itself, and
// one larger than the room grows it.
void sizeAndReserve(Worker& w) {
    Shared& sh = *w.sh;
    const morVenCtx* ctx = sh.ctx;
    const morVenTimer timer{&workerTimeUp, &w};
    for (int v; (v = sh.nextSize.fetch_add(1)) < ctx->nvars;) {
        if (!morVen_Binnable(ctx, v) || morVen_VarSize(ctx, v, timer, &sh.sizes[(size_t)v]) != MORVEN_BUILT) continue;
        sh.known[(size_t)v].store(true, std::memory_order_release);
    }
    const double share = sh.gate.budget / sh.threads;
    morVenCandSize most{};
    for (int v = 0; v < ctx->nvars; ++v) {
        if (!sh.known[(size_t)v].load(std::memory_order_acquire)) continue;
        const morVenCandSize& z = sh.sizes[(size_t)v];
        if (z.count > INT32_MAX - 2 || morVen_GraphBytes(z) > share) continue;
        most.count = std::max(most.count, z.count);
        most.npairs = std::max(most.npairs, z.npairs);
        most.n = std::max(most.n, z.n);
        most.kmax = std::max(most.kmax, z.kmax);
    }
    // Refused room is no failure: the binning then allocates as it goes.
    if (most.count > 0) w.memory->reserve(zav_host->alloc, most);
}

// The next variable in order, or -1 when there is none or the time limit ran out before it.
// The time is checked before a variable is taken, and a variable is taken only by the thread
// that checked it: the checks come in the order of the variables, as on one thread.
int take(Worker& w) {
    Shared& sh = *w.sh;
    int v = sh.next.load();
    for (;;) {
        if (sh.stop.load() || v >= sh.ctx->nvars) return -1;
        if (morVen_TimeUpAt(sh.ctx, &w.elapsed)) {
            sh.stop.store(true);
            return -1;
        }
        if (sh.next.compare_exchange_weak(v, v + 1)) return v;
    }
}

// A thread's routine: bin the variables it takes, each with its messages held.
int work(void* arg) {
    Worker& w = *static_cast<Worker*>(arg);
    morVenCtx* ctx = w.sh->ctx;
    sizeAndReserve(w);
    for (int v; (v = take(w)) >= 0;) {
        if (!morVen_Binnable(ctx, v)) continue;
        try {
            morVenCapture held(&w.sh->lines[(size_t)v]);
            const bool known = w.sh->known[(size_t)v].load(std::memory_order_acquire);
            const morVenBinner b{w.instance,          &w.elapsed, &w.sh->gate, w.memory.get(), w.sh->gate.budget,
                                 known ? &w.sh->sizes[(size_t)v] : nullptr};
            if (morVen_BinVarWith(ctx, v, b) != 0) ctx->statuses[v] = MORVEN_ERROR;
        } catch (const std::bad_alloc&) {
            // The messages could not be held: the variable fails without its lines.
            ctx->statuses[v] = MORVEN_ERROR;
        }
    }
    // The thread frees its own memory as it ends, alongside the threads still binning, rather
    // than the calling thread freeing every thread's after the last.
    w.memory.reset();
    if (w.own) w.own->release();
    return 0;
}

// Joins the started threads when it goes, on every way out of the caller.
struct Joiner {
    Shared& sh;
    std::vector<Worker>& workers;
    ~Joiner() {
        sh.stop.store(true);
        for (Worker& w : workers)
            if (w.thread) {
                int result = 0;
                threadJoin(w.thread, &result);
                w.thread = nullptr;
            }
    }
};

}  // namespace

morVenMemoryHold::morVenMemoryHold(morVenMemoryGate* gate, double bytes) : gate_(gate), bytes_(bytes) {
    if (!gate_) return;
    bytes_ = std::min(bytes_, gate_->budget);
    std::unique_lock<std::mutex> lock(gate_->mu);
    gate_->freed.wait(lock, [&] { return gate_->held == 0 || gate_->held + bytes_ <= gate_->budget; });
    gate_->held += bytes_;
}

morVenMemoryHold::~morVenMemoryHold() {
    if (!gate_) return;
    {
        std::lock_guard<std::mutex> lock(gate_->mu);
        gate_->held -= bytes_;
        if (gate_->held < 0) gate_->held = 0;
    }
    gate_->freed.notify_all();
}

bool morVen_Binnable(const morVenCtx* ctx, int v) {
    // A variable whose rows were refused keeps its ERROR.
    return ctx->hasparam[v] && ctx->statuses[v] != MORVEN_ERROR;
}

int morVen_Threads(const morVenCtx* ctx) {
    uint8_t on = 0;
    int32_t count = 0;
    zthropts(&on, &count);
    if (!on || count <= 1) return 1;
    int binnable = 0;
    for (int v = 0; v < ctx->nvars; ++v) binnable += morVen_Binnable(ctx, v);
    return std::max(1, std::min({count, binnable, kMaxThreads}));
}

void morVen_BinOnThreads(morVenCtx* ctx, int threads) {
    Shared sh;
    sh.ctx = ctx;
    sh.threads = threads;
    sh.lines.resize((size_t)ctx->nvars);
    sh.sizes.resize((size_t)ctx->nvars);
    sh.known = std::make_unique<std::atomic<bool>[]>((size_t)ctx->nvars);
    for (int v = 0; v < ctx->nvars; ++v) sh.known[(size_t)v].store(false, std::memory_order_relaxed);
    sh.gate.budget = morVen_MemoryBudget();
    // A KALDERA instance for every thread but this one, which bins with the step's own.
    std::vector<std::unique_ptr<morVenKalderaInstance>> instances;
    std::vector<Worker> workers(1);
    workers[0].sh = &sh;
    workers[0].instance = ctx->instance;
    for (int t = 1; t < threads; ++t) {
        auto k = std::make_unique<morVenKalderaInstance>();
        if (!k->create(ctx->kaldera)) break;
        workers.emplace_back();
        workers.back().sh = &sh;
        workers.back().instance = k->instance;
        workers.back().own = k.get();
        instances.push_back(std::move(k));
    }
    {
        Joiner joiner{sh, workers};
        for (size_t t = 1; t < workers.size(); ++t) {
            VQTHREADSPEC spec{&work, &workers[t], nullptr, 0x80000000u};
            workers[t].thread = vqThreadCreate(ztoolkit(), &spec);
            if (!workers[t].thread) break;   // the threads made share the variables
        }
        work(&workers[0]);
    }
    for (int v = 0; v < ctx->nvars; ++v) morVen_WriteLines(ctx, sh.lines[(size_t)v]);
    for (const Worker& w : workers) ctx->elapsed = std::max(ctx->elapsed, w.elapsed);
}
