// The run of an optimization: the iteration loop every technique shares (iteration numbers,
// monitor calls, convergence criteria, limits) and the interface of a technique.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "host/ext/zavnlobr/box.h"
#include "host/ext/zavnlobr/bridge.h"
#include "host/ext/zavnlobr/criteria.h"
#include "host/ext/zavnlobr/evaluate.h"
#include "host/ext/zavnlobr/linesearch.h"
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
    // The last step was cut short by a bound of its length (the trust-region radius, INSTEP=,
    // DAMPSTEP=), or the simplex has not contracted since it was built: the change of x and f
    // it made is the bound's, not a sign of convergence (set by the techniques that have such
    // bounds).
    bool cut = false;
};

enum class StepEnd {
    Moved,        // a new iterate (the state holds it)
    NoDecrease,   // no computable trial point lowers the objective
    NoPoint       // no trial point was computable down to a step that changes nothing
};

// The end of an iteration whose line search took no step.
inline StepEnd lineEnd(const LineEnd& e) { return e.kind == LineEnd::NoDecrease ? StepEnd::NoDecrease : StepEnd::NoPoint; }

// A trial point of a step judged on its own (trust region, ridge, Marquardt): Driver::tryStep.
struct StepTrial {
    bool computable = false;   // f, and the derivatives when they were asked, could be computed
    bool taken = false;        // the step is taken (the derivatives at the point are known)
    bool flat = false;         // taken on its gradient near the precision of f
    double f = 0;              // f at the point
    double rho = -1;           // actual over predicted reduction (1 for a flat step)
};

// What the trials of one iteration came to, for its end when none was taken.
struct Tally {
    int tried = 0;             // trial points whose f was evaluated
    bool computable = false;   // some trial was computable
    void add(const StepTrial& t) {
        ++tried;
        computable = computable || t.computable;
    }
    // No trial taken: NoPoint when every trial tried was not computable.
    StepEnd end() const { return computable || tried == 0 ? StepEnd::NoDecrease : StepEnd::NoPoint; }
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
    // f and the gradient at the start point (the state's x); false when not computable.
    bool startPoint();
    // The scaling vector of the iteration record (+488), entries that are not positive as 1.
    std::vector<double> scaling() const;
    // The first trust-region radius: INSTEP=, else max(1, ||D x||).
    double firstRadius(const std::vector<double>& scale) const;
    // The step s = xt - x of the trial point xt; its length ||D s||.
    double stepTo(const std::vector<double>& xt, const std::vector<double>& scale, std::vector<double>& s) const;
    // Try the point xt of a step whose model predicts the reduction pred: f there; the step is
    // taken when f is lower and, with ratioTest, the actual reduction is above 1e-4 of pred, or,
    // near the precision of f, when pred and the rise of f both stay below f's rounding level
    // and the gradient at xt shrinks. derivatives() evaluates the derivatives at xt, the
    // gradient into gnew, before a step is taken.
    StepTrial tryStep(const std::vector<double>& xt, double pred, bool ratioTest, const std::function<bool()>& derivatives,
                      const std::vector<double>& gnew);
    // The line search of a gradient technique along dir from the current point x (a copy): the
    // strong Wolfe search, or with LINESEARCH=1 backtracking whose accepted point gets its
    // gradient. Accepted: the point's trial in *trial and its gradient in gnew.
    LineEnd gradientSearch(const std::vector<double>& x, const std::vector<double>& dir, double slope, double t0,
                           double tmax, Segment::Trial* trial, std::vector<double>& gnew);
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
