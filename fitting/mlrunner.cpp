#include "fitting/mlrunner.h"

#include <algorithm>

#include "fitting/fitwork.h"
#include "frame/state/zstate.h"

namespace {

void runTask(VQPDL*, void* p) {
    auto* t = static_cast<ZMLTASK*>(p);
    t->fn(t);
}

}  // namespace

ZMLRUNNER::ZMLRUNNER(int32_t threads) : threads_(std::max(threads, 1)) {
    if (threads_ > 1) zpudi(&pool_, threads_, ZPUDI_REPORT, runTask);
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
    for (int32_t i = 0; i < n; ++i) zpudleq(&pool_, tasks[i]);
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
