// The run of an optimization: the iteration loop every technique shares (iteration numbers,
// monitor calls, convergence criteria, limits) and the interface of a technique.
#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include "host/ext/zavnlobr/box.h"
#include "host/ext/zavnlobr/bridge.h"
#include "host/ext/zavnlobr/criteria.h"
#include "host/ext/zavnlobr/evaluate.h"
#include "host/ext/zavnlobr/settings.h"

namespace nlob {

// What the run knows of the current and the previous iterate (minimization sense).
struct RunState {
    int n = 0;
    std::vector<double> x, g;          // current point and its gradient (empty g: none)
    double f = 0;
    std::vector<double> xprev, gprev;  // previous iterate (valid from iteration 1 on)
    double fprev = 0;
    long k = 0;                        // iteration of the current point
    // What the last iteration reports (NaN: does not apply).
    double step = 0, slope = 0, lambda = 0, radius = 0, ratio = 0, simplexsd = 0, simplexsize = 0;
    int restarts = 0;
};

enum class StepEnd {
    Moved,        // a new iterate (the state holds it)
    NoDecrease,   // no computable trial point lowers the objective
    NoPoint       // no trial point was computable down to a step that changes nothing
};

class Driver;

class Technique {
public:
    explicit Technique(Driver& d) : d_(d) {}
    virtual ~Technique() = default;
    // Evaluate what the technique needs at the start point (state x); false: not computable.
    virtual bool start() = 0;
    // One iteration from the current point.
    virtual StepEnd iterate() = 0;
    // The statistics of the convergence criteria at the current point.
    virtual void measures(Measures& m) = 0;
    // A criterion holds: true to end the run, false when the technique restarted instead.
    virtual bool confirmConvergence() { return true; }

protected:
    Driver& d_;
};

class Driver {
public:
    Driver(Bridge& b, const Settings& s, const Box& box);
    // The run: a code of nlbRun; the state holds the last iterate.
    int run();

    Bridge& bridge() { return b_; }
    const Settings& settings() const { return s_; }
    const Box& box() const { return box_; }
    Evaluator& eval() { return ev_; }
    RunState& state() { return st_; }
    const RunState& state() const { return st_; }

    // Make (x, f, g) the current point; the old one becomes the previous iterate.
    void moveTo(const std::vector<double>& x, double f, const std::vector<double>& g);
    // The largest step along d (full order) that the box and MAXSTEP allow (+inf: none).
    double stepLimit(const std::vector<double>& d) const;
    // The first step length of a line search along d: t0, cut by MAXSTEP= and DAMPSTEP=.
    double firstStep(const std::vector<double>& d, double t0) const;
    // Near the precision of the objective its values cannot judge a step: true when the step's
    // predicted reduction and its rise of f both stay below the rounding level of f (the step
    // is then judged by the gradient, gradientShrinks).
    bool flatStep(double f0, double ft, double pred) const;
    // True when the largest free gradient element at (x, g) is below the current point's.
    bool gradientShrinks(const std::vector<double>& x, const std::vector<double>& g) const;
    // Remember the step length of an accepted line search (for DAMPSTEP=).
    void tookStep(double t) { lastStep_ = t; }
    // The reason of the last end, for the log and the status table.
    const std::string& reason() const { return reason_; }
    // The iteration record, the values record and the gradient array describe the current
    // point (also after trial points were evaluated).
    void report();

private:
    bool monitor();
    int limits();

    Bridge& b_;
    Settings s_;
    Box box_;
    Evaluator ev_;
    RunState st_;
    Criteria crit_;
    std::unique_ptr<Technique> tech_;
    std::chrono::steady_clock::time_point t0_;
    double lastStep_ = 0;
    std::string reason_;
};

// The technique of a run.
std::unique_ptr<Technique> makeTechnique(Driver& d);
std::unique_ptr<Technique> makeNewton(Driver& d);          // NEWRAP, NRRIDG, OLDRAP
std::unique_ptr<Technique> makeTrustRegion(Driver& d);     // TRUREG
std::unique_ptr<Technique> makeMarquardt(Driver& d);       // LEVMAR
std::unique_ptr<Technique> makeQuasiNewton(Driver& d);     // QUANEW
std::unique_ptr<Technique> makeDogleg(Driver& d);          // DBLDOG
std::unique_ptr<Technique> makeConjugate(Driver& d);       // CONGRA
std::unique_ptr<Technique> makeSimplex(Driver& d);         // NMSIMP, NMSIM2

}  // namespace nlob
