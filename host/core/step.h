// The step driver: one procedure step from its start to its completion code.
//
// xsteprc keeps the highest completion code; a step that wrote a WARNING to the log ends with at
// least 4 (ZRC_WARN), whatever the module set. On the step's own thread a code of 1008 or more
// ends the step at once: the host unwinds to the driver with StepAbort (modules hold resources
// in RAII or host pools and never catch it). On any other thread the code is only recorded;
// the step thread acts on it when it joins that thread's work (checkAfterJoin). Nothing throws
// while the step thread unwinds already (a wait or join in a destructor that runs then): the
// code is kept, and the unwinding under way ends the step.
// When the step ends, normally or not, the driver runs the clean-up callbacks the module
// registered (newest first), the host's own step-end handlers (data sets, output), and frees
// every pool the step still holds. A handler may still raise the code (an output that cannot be
// put in place): each handler learns whether the step is still below 1008, and the step's code
// is read after the last one.
// Memory: a std::bad_alloc that reaches the driver (from host code, the standard library or a
// module), in the step's body, a clean-up callback or a handler, ends the step with an ERROR
// "... ran out of memory" and code 1016; host threads catch it and report it the same way after
// the join (raiseOutOfMemory).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace zavh {

struct StepAbort {
    int code;   // the completion code that ended the step
};

// Run body as one step of procedure proc; returns the step's completion code.
int runStep(const std::string& proc, const std::function<void()>& body);

bool inStep();
uint64_t currentStepId();
const std::string& currentProc();
bool onStepThread();

// Completion codes.
int stepCode();
void raiseStepCode(int code);   // xsteprc: keeps the highest, ends the step at 1008 and above
void checkAfterJoin();          // on the step thread: act on a code a worker recorded
// Memory ran out: the ERROR (once per step) and code 1016, which ends the step on its thread.
void raiseOutOfMemory();

// Clean-up callbacks of the running step (xtermcb).
void addTermCallback(void (*cb)(void*), void* arg);

// Host subsystems that must act when any step ends (ok: the step ended below 1008).
void addStepEndHandler(std::function<void(uint64_t step, bool ok)> fn);

// Floating-point exceptions raised by modules (xfpraise). Inside a FpShield the exception is
// only counted, so that an optimizer can treat the point as not computable.
void raiseFloatingPoint(int kind);
struct FpShield {
    FpShield();
    ~FpShield();
    int raised() const;   // exceptions raised on this thread inside the shield
};

}  // namespace zavh
