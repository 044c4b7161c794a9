// Objects held until the end of their step.
#include "host/data/step_resources.h"

#include <mutex>
#include <vector>

#include "host/core/step.h"

namespace zavh::data {

namespace {

// Holds shared objects in one mutex-guarded list, each tagged with the id of the step current when
// it was handed over. An entry leaves through releaseNow or through the step-end handler, and its
// action runs once the lock is released.
struct Held {
    uint64_t step;
    std::shared_ptr<void> obj;
    std::function<void(bool)> atEnd;
};

std::mutex g_mu;
std::vector<Held>& held() {
    static std::vector<Held> v;
    return v;
}

}  // namespace

void ownForStep(std::shared_ptr<void> obj, std::function<void(bool)> atEnd) {
    std::lock_guard<std::mutex> g(g_mu);
    held().push_back({currentStepId(), std::move(obj), std::move(atEnd)});
}

bool releaseNow(const void* obj) {
    Held h;
    {
        std::lock_guard<std::mutex> g(g_mu);
        auto& v = held();
        auto it = v.begin();
        for (; it != v.end(); ++it)
            if (it->obj.get() == obj) break;
        if (it == v.end()) return false;
        h = std::move(*it);
        v.erase(it);
    }
    // Runs after the lock's scope: an action that calls ownForStep or releaseNow would otherwise
    // lock the non-recursive g_mu twice.
    if (h.atEnd) h.atEnd(true);
    return true;
}

void installStepResources() {
    addStepEndHandler([](uint64_t step, bool ok) {
        std::vector<Held> mine;
        {
            std::lock_guard<std::mutex> g(g_mu);
            auto& v = held();
            for (auto it = v.begin(); it != v.end();) {
                if (it->step == step) {
                    mine.push_back(std::move(*it));
                    it = v.erase(it);
                } else {
                    ++it;
                }
            }
        }
        // Actions run in the order of registration, and mine keeps its references until all have
        // run.
        for (Held& h : mine)
            if (h.atEnd) h.atEnd(ok);
    });
}

}  // namespace zavh::data
