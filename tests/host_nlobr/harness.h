// Test harness of the optimizer bridge: the module loaded through the host's loader as a
// procedure loads it, callbacks that follow the bridge's contract (counts, iteration record,
// values record), and a record of every evaluation and monitor call.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "zav/host.h"
#include "zav/nlobr.h"

namespace nlotest {

// How a callback reports a point it cannot compute.
enum class Fail {
    Raise,    // raises a floating-point exception through the host (as a procedure's evaluator)
    NaN,      // stores a value that is not finite
    Status    // returns a nonzero status
};

// An objective with its derivatives (minimization sense unless the options say otherwise).
// An evaluation returns false for a point it cannot compute; the callback then fails as `fail`
// says (with the exception kind `raise`).
struct Problem {
    int n = 0;
    std::function<bool(const double* x, double* f)> f;
    std::function<bool(const double* x, double* g)> g;        // may be empty
    std::function<bool(const double* x, double* h)> h;        // packed lower triangle; may be empty
    int raise = ZFP_INVALID;
    Fail fail = Fail::Raise;
};

struct Eval {
    char kind;          // 'f', 'g', 'h'
    double iteration;   // the iteration record's number during the call
    std::vector<double> x;
    int seq;            // order among all callback calls
};

struct MonitorCall {
    double iteration;
    double f;                  // values record
    std::vector<double> x;     // iteration record's point
    int fcalls;
    int seq;                   // order among all callback calls
};

class Harness {
public:
    Harness();    // loads the module and fills the object (inside the caller's step)
    ~Harness();   // nlbTerm and the module freed

    ZOPTBR* br() { return &obj_; }
    NLBOPTIONS& opts() { return *obj_.options; }
    NLBITER& iter() { return *obj_.problem->iter; }
    int entryResult() const { return entryRc_; }
    int32_t entryWord() const { return word_; }

    // Set up and run problem p from x (the estimates come back in x); bounds when given.
    // Returns nlbRun's code (nlbSetup's when it fails); nlbFinish is called.
    int run(const Problem& p, std::vector<double>& x, const std::vector<double>* lower = nullptr,
            const std::vector<double>* upper = nullptr);

    // Set up only (for tests that look between the set-up and the run).
    int setup(const Problem& p, std::vector<double>& x);

    // The monitor answers NLB_MONITOR_STOP at this iteration (-1: never); the callbacks are
    // installed unless a test removes them.
    int stopAt = -1;
    bool callBridgeMonitor = true;   // the harness's monitor calls nlbMonitor
    bool installMonitor = true;
    std::function<void(double iteration)> onMonitor;   // called by the harness's monitor

    std::vector<Eval> evals;
    std::vector<MonitorCall> monitors;
    int raised = 0;   // exceptions the callbacks raised
    int calls = 0;    // callback calls so far

    const Problem* problem = nullptr;

private:
    static int objectiveCb(ZOPTBR* br);
    static int gradientCb(ZOPTBR* br);
    static int hessianCb(ZOPTBR* br);
    static int monitorCb(ZOPTBR* br);
    static Harness& of(ZOPTBR* br);
    void record(char kind);
    // A point the problem cannot compute: fail as the problem says; the callback's result.
    int failed(double* value);

    ZOPTBR obj_{};
    void* module_ = nullptr;
    int entryRc_ = -1;
    int32_t word_ = 0;
};

// Run body as a host step with the log captured; the step's completion code.
int inStep(const std::function<void()>& body, std::vector<std::string>* log = nullptr);

// The host's raise routine, as a module reaches it.
void hostRaise(int kind);

// Standard problems.
Problem rosenbrock();                                   // 100 (x2 - x1^2)^2 + (1 - x1)^2
Problem quadratic(const std::vector<double>& a,         // 1/2 x'Ax - b'x, A full row-major
                  const std::vector<double>& b);
Problem logCost(const std::vector<double>& w);          // sum w_j (x_j - log x_j): minimum 1,
                                                        // not computable for x_j <= 0
Problem negated(const Problem& p);                      // -f, for maximization

// The birthwt data of the oracle: the design rows (intercept first, inputs standardized when
// standardize) and the binary target.
struct Logistic {
    int n = 0;                               // parameters
    std::vector<std::vector<double>> rows;   // design rows
    std::vector<double> y;
    std::vector<double> mean, sd;            // of each input (standardization)
    std::vector<double> glm;                 // R's estimates (in the units of the data)
    std::vector<double> stderrs;             // R's standard errors (observed information)
    double minus2ll = 0;                     // R's -2 log-likelihood
};
const Logistic& birthwt();
// The negative log-likelihood of the logit model on the standardized design.
Problem logitProblem(const Logistic& d);
// Estimates on the standardized design back to the units of the data.
std::vector<double> unstandardize(const Logistic& d, const std::vector<double>& b);

}  // namespace nlotest
