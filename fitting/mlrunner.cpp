#include "fitting/mlrunner.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "fitting/fitwork.h"
#include "frame/state/zstate.h"

namespace {

void runTask(VQPDL*, void* p) {
    auto* t = static_cast<ZMLTASK*>(p);
    t->fn(t);
}

// Run the tasks not yet taken, one at a time, until none is left.
void drain(ZMLTASK* const* tasks, int32_t n, std::atomic<int32_t>* next) {
    for (int32_t i = next->fetch_add(1, std::memory_order_relaxed); i < n;
         i = next->fetch_add(1, std::memory_order_relaxed))
        tasks[i]->fn(tasks[i]);
}

// A pool thread's part of a run: the tasks it takes from the shared count.
struct Drain final : ZMLTASK {
    ZMLTASK* const* tasks = nullptr;
    int32_t n = 0;
    std::atomic<int32_t>* next = nullptr;
    Drain() {
        fn = [](ZMLTASK* self) {
            auto* d = static_cast<Drain*>(self);
            drain(d->tasks, d->n, d->next);
        };
    }
};

}  // namespace

// The calling thread takes tasks as the pool's threads do: a runner of T threads keeps T - 1.
ZMLRUNNER::ZMLRUNNER(int32_t threads) : threads_(std::max(threads, 1)) {
    if (threads_ > 1) zpudi(&pool_, threads_ - 1, ZPUDI_REPORT, runTask);
}

ZMLRUNNER::ZMLRUNNER(ZMLRUNNER* shared, int32_t threads)
    : threads_(std::clamp(threads, 1, shared->threads_)), shared_(shared) {}

ZMLRUNNER::~ZMLRUNNER() {
    if (threads_ > 1 && !shared_) zpudlt(&pool_);
}

void ZMLRUNNER::run(ZMLTASK* const* tasks, int32_t n) {
    if (threads_ == 1) {
        for (int32_t i = 0; i < n; ++i) tasks[i]->fn(tasks[i]);
        return;
    }
    if (shared_) return shared_->run(tasks, n);
    if (n <= 1) {
        if (n == 1) tasks[0]->fn(tasks[0]);
        return;
    }
    // The tasks go by a shared count to the calling thread and to as many pool threads as there
    // are tasks beyond the first: whoever is free takes the next one. (Which thread runs a task
    // does not change what it computes.)
    std::atomic<int32_t> next{0};
    std::vector<Drain> parts((size_t)(std::min(n, threads_) - 1));
    for (Drain& d : parts) {
        d.tasks = tasks;
        d.n = n;
        d.next = &next;
        zpudleq(&pool_, &d);
    }
    try {
        drain(tasks, n, &next);
    } catch (...) {
        zpudlwt(&pool_);   // nothing of the pool may outlive the count and the parts
        throw;
    }
    zpudlwt(&pool_);
}

ZMLRUNNER* zmlselrunner(ZSTATE* st) {
    if (!st->anysel || !st->threadson || st->nthreads <= 1) return nullptr;
    ZFITWORK* fw = zfitwork(st);
    if (!fw->selrunner) fw->selrunner = new ZMLRUNNER(st->nthreads);
    return fw->selrunner;
}

void zmlselend(ZSTATE* st) {
    if (!st->fitwork) return;
    ZFITWORK* fw = zfitwork(st);
    delete fw->selrunner;
    fw->selrunner = nullptr;
}
