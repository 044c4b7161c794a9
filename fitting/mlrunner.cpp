#include "fitting/mlrunner.h"

#include <algorithm>

namespace {

void runTask(VQPDL*, void* p) {
    auto* t = static_cast<ZMLTASK*>(p);
    t->fn(t);
}

}  // namespace

ZMLRUNNER::ZMLRUNNER(int32_t threads) : threads_(std::max(threads, 1)) {
    if (threads_ > 1) zpudi(&pool_, threads_, ZPUDI_REPORT, runTask);
}

ZMLRUNNER::~ZMLRUNNER() {
    if (threads_ > 1) zpudlt(&pool_);
}

void ZMLRUNNER::run(ZMLTASK* const* tasks, int32_t n) {
    if (threads_ == 1) {
        for (int32_t i = 0; i < n; ++i) tasks[i]->fn(tasks[i]);
        return;
    }
    for (int32_t i = 0; i < n; ++i) zpudleq(&pool_, tasks[i]);
    zpudlwt(&pool_);
}
