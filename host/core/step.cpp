#include "host/core/step.h"

#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "host/core/format.h"
#include "host/core/log.h"
#include "host/core/memory.h"
#include "host/core/vector.h"
#include "zav/host.h"

namespace zavh {

namespace {

struct StepState {
    bool active = false;
    uint64_t id = 0;
    std::string proc;
    std::thread::id thread;
    std::atomic<int> code{0};
    std::atomic<bool> aborting{false};
    std::atomic<bool> nomemTold{false};   // the out-of-memory ERROR was written
    std::vector<std::pair<void (*)(void*), void*>> termcbs;
    std::mutex mu;
};

StepState& st() {
    static StepState s;
    return s;
}

std::vector<std::function<void(uint64_t, bool)>>& endHandlers() {
    static std::vector<std::function<void(uint64_t, bool)>> v;
    return v;
}

uint64_t g_nextStep = 0;
thread_local int t_shield = 0;
thread_local int t_shieldRaised = 0;

void keepHighest(int code) {
    int cur = st().code.load();
    while (code > cur && !st().code.compare_exchange_weak(cur, code)) {
    }
}

// Whether a completion code that ends the step may unwind from here: on the step's own thread,
// before the step ends, and not while the thread is unwinding already. Destructors run during
// the unwinding (a module's RAII clean-up that waits for its pool or joins its threads); a
// second exception from one of them would end the process, so there the code is only kept and
// the unwinding under way carries the step to its end.
bool mayUnwind() { return onStepThread() && !st().aborting.load() && std::uncaught_exceptions() == 0; }

}  // namespace

bool inStep() { return st().active; }
uint64_t currentStepId() { return st().active ? st().id : 0; }
const std::string& currentProc() { return st().proc; }
bool onStepThread() { return st().active && std::this_thread::get_id() == st().thread; }
int stepCode() { return st().code.load(); }

void raiseStepCode(int code) {
    keepHighest(code);
    if (code >= ZRC_ENDSTEP && mayUnwind()) throw StepAbort{code};
}

void raiseOutOfMemory() {
    if (!st().nomemTold.exchange(true))
        theLog().write(format("%%1zProcedure %s ran out of memory.", st().proc.empty() ? "(none)" : st().proc.c_str()));
    raiseStepCode(ZRC_NOMEM);
}

void checkAfterJoin() {
    int code = st().code.load();
    if (code >= ZRC_ENDSTEP && mayUnwind()) throw StepAbort{code};
}

void addTermCallback(void (*cb)(void*), void* arg) {
    std::lock_guard<std::mutex> g(st().mu);
    st().termcbs.emplace_back(cb, arg);
}

void addStepEndHandler(std::function<void(uint64_t, bool)> fn) { endHandlers().push_back(std::move(fn)); }

FpShield::FpShield() {
    if (t_shield++ == 0) t_shieldRaised = 0;
}
FpShield::~FpShield() { --t_shield; }
int FpShield::raised() const { return t_shieldRaised; }

void raiseFloatingPoint(int kind) {
    if (t_shield > 0) {
        ++t_shieldRaised;
        return;
    }
    const char* what = kind == ZFP_OVERFLOW ? "overflow" : kind == ZFP_DIVZERO ? "division by zero" : "invalid operation";
    theLog().write(format("%%1zFloating-point exception: %s in procedure %s.", what,
                          st().proc.empty() ? "(none)" : st().proc.c_str()));
    raiseStepCode(ZRC_FAIL);
    if (mayUnwind()) throw StepAbort{ZRC_FAIL};
}

int runStep(const std::string& proc, const std::function<void()>& body) {
    StepState& s = st();
    s.active = true;
    s.id = ++g_nextStep;
    s.proc = proc;
    s.thread = std::this_thread::get_id();
    s.code.store(0);
    s.aborting.store(false);
    s.nomemTold.store(false);
    s.termcbs.clear();
    const int warningsBefore = theLog().counts().warnings;
    setPoolOwner(s.id);
    beginStepAllocator(s.id);
    beginStepRecords();

    // Out of memory while the step unwinds or cleans up: the ERROR and code 1016, nothing thrown.
    auto outOfMemory = [&] {
        s.aborting.store(true);
        try {
            raiseOutOfMemory();
        } catch (...) {
            keepHighest(ZRC_NOMEM);
        }
    };
    try {
        body();
    } catch (const StepAbort& a) {
        keepHighest(a.code);
    } catch (const std::bad_alloc&) {
        outOfMemory();
    }
    // From here on nothing may unwind: clean-up callbacks run with the step ending.
    s.aborting.store(true);
    std::vector<std::pair<void (*)(void*), void*>> cbs;
    {
        std::lock_guard<std::mutex> g(s.mu);
        cbs.swap(s.termcbs);
    }
    for (auto it = cbs.rbegin(); it != cbs.rend(); ++it) {
        try {
            it->first(it->second);
        } catch (const StepAbort& a) {
            keepHighest(a.code);
        } catch (const std::bad_alloc&) {
            outOfMemory();
        }
    }
    for (auto& h : endHandlers()) {
        try {
            h(s.id, s.code.load() < ZRC_ENDSTEP);
        } catch (const StepAbort& a) {
            keepHighest(a.code);
        } catch (const std::bad_alloc&) {
            outOfMemory();
        }
    }
    // A step that wrote a WARNING (its own, or the host's on its behalf) ends with at least the
    // warning code, so that the run's exit status tells.
    if (theLog().counts().warnings > warningsBefore) keepHighest(ZRC_WARN);
    int code = s.code.load();
    endStepRecords();
    setPoolOwner(0);
    freeStepPools(s.id);
    s.active = false;
    s.proc.clear();
    return code;
}

}  // namespace zavh
