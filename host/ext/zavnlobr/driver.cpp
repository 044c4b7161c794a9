// The iteration loop of a run and nlbRun, which sets a run up from the options record, runs it
// and reports how it ended.
#include "host/ext/zavnlobr/driver.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "host/ext/zavnlobr/linalg.h"
#include "host/ext/zavnlobr/tables.h"
#include "zav/missing.h"

namespace nlob {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A host missing value for what does not apply, else the value.
double shown(double v) { return std::isnan(v) ? zavmiss::value('.') : v; }

std::string num(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

// TECHNIQUE=NONE: the start point is evaluated, nothing else.
class None : public Technique {
public:
    // start() takes a gradient only when a callback for it is installed; otherwise st.g stays
    // empty and report() shows the gradient as missing. run() returns before it would call
    // iterate().
    explicit None(Driver& d) : Technique(d) {}
    bool start() override {
        RunState& st = d_.state();
        if (!d_.eval().objective(st.x.data(), &st.f)) return false;
        if (d_.bridge().callbacks.gradient) {
            st.g.assign((size_t)st.n, 0.0);
            if (!d_.eval().gradient(st.x.data(), st.g.data())) return false;
        }
        return true;
    }
    StepEnd iterate() override { return StepEnd::NoDecrease; }
    void measures(Measures&) override {}
};

}  // namespace

// run() uses the result without a null test, so each code that techniqueOffered() accepts needs a
// case here.
std::unique_ptr<Technique> makeTechnique(Driver& d) {
    switch (d.settings().technique) {
        case NLB_TECH_NONE: return std::make_unique<None>(d);
        case NLB_TECH_TRUREG: return makeTrustRegion(d);
        case NLB_TECH_NEWRAP:
        case NLB_TECH_NRRIDG:
        case NLB_TECH_OLDRAP: return makeNewton(d);
        case NLB_TECH_LEVMAR: return makeMarquardt(d);
        case NLB_TECH_DBLDOG: return makeDogleg(d);
        case NLB_TECH_QUANEW: return makeQuasiNewton(d);
        case NLB_TECH_CONGRA: return makeConjugate(d);
        case NLB_TECH_NMSIMP:
        case NLB_TECH_NMSIM2: return makeSimplex(d);
        default: return nullptr;
    }
}

// crit_ is given the member s_, not the argument s, because Criteria keeps a reference. s_ must
// stay declared before crit_ so that it is built first.
Driver::Driver(Bridge& b, const Settings& s, const Box& box)
    : b_(b), s_(s), box_(box), ev_(b, s.sense), crit_(s_) {}

// Swapping keeps the old vectors as the previous iterate without a copy. x and g must not be the
// state's own vectors, since the swaps would replace their contents before they are read.
void Driver::moveTo(const std::vector<double>& x, double f, const std::vector<double>& g) {
    st_.xprev.swap(st_.x);
    st_.gprev.swap(st_.g);
    st_.fprev = st_.f;
    st_.x = x;
    st_.g = g;
    st_.f = f;
}

// MAXSTEP limits the length of the move, not t: a maxstep of 10 and a direction of length 4 allow
// t up to 2.5.
double Driver::stepLimit(const std::vector<double>& d) const {
    double t = box_.maxStep(st_.x.data(), d.data());
    double dn = norm2(d.data(), st_.n);
    if (std::isfinite(s_.maxstep) && dn > 0) t = std::min(t, s_.maxstep / dn);
    return t;
}

double Driver::firstStep(const std::vector<double>& d, double t0) const {
    double dn = norm2(d.data(), st_.n);
    // INSTEP applies to the first iteration only and is relative to the size of x: instep 0.1,
    // ||x|| = 5 and ||d|| = 10 give at most 0.05.
    if (st_.k == 0 && !std::isnan(s_.instep) && dn > 0)
        t0 = std::min(t0, s_.instep * std::max(1.0, norm2(st_.x.data(), st_.n)) / dn);
    // DAMPSTEP acts once tookStep() has stored a length; a damp of 2 after a step of 0.3 caps the
    // guess at 0.6.
    if (!std::isnan(s_.damp) && lastStep_ > 0) t0 = std::min(t0, s_.damp * lastStep_);
    return t0;
}

bool Driver::startPoint() {
    st_.g.assign((size_t)st_.n, 0.0);
    return ev_.objective(st_.x.data(), &st_.f) && ev_.gradient(st_.x.data(), st_.g.data());
}

std::vector<double> Driver::scaling() const {
    std::vector<double> d(b_.scale.begin(), b_.scale.end());
    for (double& v : d)
        if (!(v > 0) || !std::isfinite(v)) v = 1.0;
    return d;
}

double Driver::firstRadius(const std::vector<double>& scale) const {
    if (!std::isnan(s_.instep)) return s_.instep;
    double dx = 0;
    for (int j = 0; j < st_.n; ++j) dx += (scale[j] * st_.x[j]) * (scale[j] * st_.x[j]);
    return std::max(1.0, std::sqrt(dx));
}

double Driver::stepTo(const std::vector<double>& xt, const std::vector<double>& scale, std::vector<double>& s) const {
    double norm = 0;
    for (int j = 0; j < st_.n; ++j) {
        s[j] = xt[j] - st_.x[j];
        norm += (scale[j] * s[j]) * (scale[j] * s[j]);
    }
    return std::sqrt(norm);
}

// f is evaluated first and the derivatives only for a point that may be taken, so a plain
// rejection costs one objective call. The caller may move to xt only when taken is set; a
// derivative failure leaves computable false even though f was found.
StepTrial Driver::tryStep(const std::vector<double>& xt, double pred, bool ratioTest,
                          const std::function<bool()>& derivatives, const std::vector<double>& gnew) {
    StepTrial t;
    if (!ev_.objective(xt.data(), &t.f)) return t;
    t.rho = pred > 0 ? (st_.f - t.f) / pred : -1;
    bool lower = t.f < st_.f && (!ratioTest || t.rho > 1e-4);
    // With f = 1000 the rounding level is 1e-9: a predicted reduction of 5e-10 and a trial f that
    // is 3e-10 higher count as flat, because f can no longer tell the points apart.
    double eps = 1e-12 * std::fabs(st_.f);   // the rounding level of f
    t.flat = !lower && pred <= eps && t.f <= st_.f + eps;
    if (!lower && !t.flat) {
        t.computable = true;
        return t;
    }
    if (!derivatives()) return t;
    t.computable = true;
    if (t.flat) {
        // f gives no evidence here, so the free gradient must shrink strictly; an equal one
        // rejects the step. flat then stays set although taken is false.
        if (st_.g.empty() || box_.maxFreeGradient(xt.data(), gnew.data()) >= box_.maxFreeGradient(st_.x.data(), st_.g.data()))
            return t;
        t.rho = 1;
    }
    t.taken = true;
    return t;
}

LineEnd Driver::gradientSearch(const std::vector<double>& x, const std::vector<double>& dir, double slope, double t0,
                               double tmax, Segment::Trial* trial, std::vector<double>& gnew) {
    const int n = st_.n;
    bool wolfeSearch = s_.linesearch == 2;
    Segment seg(ev_, box_, x, dir, wolfeSearch);
    if (!wolfeSearch) {
        // Backtracking gets its gradient through confirm, which writes it into gnew. confirmSlope
        // reads gnew, so it is valid only after confirm has succeeded for that point.
        seg.confirm = [&](const Segment::Trial& tr) { return ev_.gradient(tr.x.data(), gnew.data()); };
        seg.confirmSlope = [&] { return dot(gnew.data(), dir.data(), n); };
    }
    LineEnd end = wolfeSearch ? wolfe(seg, st_.f, slope, t0, tmax, s_.lsprec) : backtrack(seg, st_.f, slope, t0, tmax);
    if (end.kind != LineEnd::Accepted) return end;
    *trial = *seg.find(end.t);
    if (wolfeSearch) gnew = trial->g;
    return end;
}

// Signs return to the user's sense here: with sense -1 a state f of -3 is reported as 3. The
// bridge's arrays must hold at least n entries. An empty g leaves b_.grad as it was.
void Driver::report() {
    NLBITER& it = b_.iter;
    const double sense = s_.sense;
    it.f = sense * st_.f;
    it.fchange = st_.k >= 1 ? sense * (st_.f - st_.fprev) : zavmiss::value('.');
    it.maxgrad = st_.g.empty() ? zavmiss::value('.') : box_.maxFreeGradient(st_.x.data(), st_.g.data());
    it.step = shown(st_.step);
    it.slope = shown(st_.slope);
    it.lambda = shown(st_.lambda);
    it.radius = shown(st_.radius);
    it.ratio = shown(st_.ratio);
    it.simplexsd = shown(st_.simplexsd);
    it.simplexsize = shown(st_.simplexsize);
    it.restarts = st_.restarts;
    it.active = box_.active(st_.x.data());
    it.nfail = ev_.notComputable();
    std::memcpy(b_.xeval.data(), st_.x.data(), (size_t)st_.n * sizeof(double));
    b_.values.f = sense * st_.f;
    it.fcellval = sense * st_.f;
    if (!st_.g.empty())
        for (int j = 0; j < st_.n; ++j) b_.grad[j] = sense * st_.g[j];
}

// An installed monitor callback replaces nlbMonitor. Either is handed the bridge's records rather
// than the state, so report() has to run first.
bool Driver::monitor() {
    NLBCALLBACK m = b_.callbacks.monitor;
    int r = m ? m(b_.obj) : nlbMonitor(b_.obj, &b_.values, &b_.methods);
    return r == NLB_MONITOR_STOP;
}

// Returns 0 to go on. The limits are checked between iterations, so a long iteration can pass
// MAXFUNC or MAXTIME before it is noticed. If several are reached, the order is iterations, calls,
// time.
int Driver::limits() {
    if ((double)st_.k >= s_.maxiter) {
        reason_ = "The iteration limit (MAXITER=" + num(s_.maxiter) + ") was reached before a convergence criterion was satisfied.";
        return NLB_RC_MAXITER;
    }
    if ((double)b_.iter.fcalls >= s_.maxfunc) {
        reason_ = "The function-call limit (MAXFUNC=" + num(s_.maxfunc) + ") was reached before a convergence criterion was satisfied.";
        return NLB_RC_LIMIT;
    }
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0_).count();
    if (secs >= s_.maxtime) {
        reason_ = "The time limit (MAXTIME=" + num(s_.maxtime) + ") was reached before a convergence criterion was satisfied.";
        return NLB_RC_LIMIT;
    }
    return 0;
}

int Driver::run() {
    t0_ = std::chrono::steady_clock::now();
    const int n = s_.n;
    st_.n = n;
    st_.x.assign(b_.options.start, b_.options.start + n);
    int moved = box_.project(st_.x.data());
    if (moved > 0)
        logNote(moved == 1 ? "The start value of 1 parameter lies outside its bounds and is moved to the nearest bound."
                           : "The start values of " + std::to_string(moved) +
                                 " parameters lie outside their bounds and are moved to the nearest bounds.");
    tech_ = makeTechnique(*this);
    b_.iter.iteration = 0;
    st_.step = st_.slope = st_.lambda = st_.radius = st_.ratio = st_.simplexsd = st_.simplexsize = kNaN;
    if (!tech_->start()) {
        reason_ = "The objective cannot be computed at the start point.";
        return NLB_RC_START;
    }
    report();
    if (monitor()) {
        reason_ = "The optimization was stopped at the start point at the monitor's request.";
        return NLB_RC_STOPPED;
    }
    if (s_.technique == NLB_TECH_NONE) {
        reason_ = "No optimization was requested (TECHNIQUE=NONE).";
        return NLB_RC_NONE;
    }
    Measures m;
    // At iteration 0 there is no previous iterate, so only criteria on f, the gradient or the
    // technique's own statistics can end the run here.
    if (s_.miniter <= 0) {
        tech_->measures(m);
        if (int code = crit_.test(st_, box_, m)) {
            reason_ = "Convergence criterion (" + crit_.describe(code) + ") satisfied.";
            return code;
        }
    }
    if (int r = limits()) return r;
    for (long k = 1;; ++k) {
        b_.iter.iteration = (double)k;
        double radius = st_.radius;
        // The radius and the simplex statistics carry over; the others become NaN so that a value
        // the iteration does not set is reported as missing.
        st_.step = st_.slope = st_.lambda = st_.ratio = kNaN;
        st_.radius = radius;
        StepEnd end = tech_->iterate();
        if (end != StepEnd::Moved) {
            // The failed iteration produced no iterate, so a stop in iteration 5 leaves the count
            // at 4.
            b_.iter.iteration = (double)(k - 1);
            if (end == StepEnd::NoPoint) {
                reason_ = "The optimization failed in iteration " + std::to_string(k) +
                          ": the objective cannot be computed at any point near the current one, down to steps "
                          "too short to change the parameters.";
                return NLB_RC_NOPOINT;
            }
            reason_ = "The optimization stopped in iteration " + std::to_string(k) +
                      ": no point near the current one lowers the objective, although all of them can be computed; "
                      "the objective's precision may be reached before a convergence criterion is satisfied.";
            return NLB_RC_LIMIT;
        }
        // Set only after iterate(), because firstStep() recognizes the first iteration by a k of
        // 0.
        st_.k = k;
        report();
        if (monitor()) {
            reason_ = "The optimization was stopped in iteration " + std::to_string(k) + " at the monitor's request.";
            return NLB_RC_STOPPED;
        }
        // Criteria are not counted before MINITER: with miniter 5 and a criterion that must hold
        // twice, iteration 6 is the earliest end.
        if (k >= s_.miniter) {
            Measures mk;
            tech_->measures(mk);
            if (int code = crit_.test(st_, box_, mk)) {
                if (!tech_->confirmConvergence()) {
                    crit_.reset();
                    continue;
                }
                reason_ = "Convergence criterion (" + crit_.describe(code) + ") satisfied.";
                return code;
            }
        }
        if (int r = limits()) return r;
    }
}

namespace {

// Why the problem cannot run, or "".
std::string missingCallback(const Bridge& b, int tech) {
    // The returned text completes the sentence in nlbRun. Second-order techniques are checked for
    // the Hessian routine, first-order ones for the gradient; the simplex and NONE are asked for
    // the objective alone.
    if (!b.callbacks.objective) return "no objective routine is installed";
    bool gradient = tech != NLB_TECH_NONE && !simplexTechnique(tech) && !secondOrder(tech);
    if (gradient && !b.callbacks.gradient) return std::string("TECHNIQUE=") + techniqueKeyword(tech) + " needs a gradient routine";
    if (secondOrder(tech) && !b.callbacks.hessian)
        return std::string("TECHNIQUE=") + techniqueKeyword(tech) + " needs a Hessian routine";
    return "";
}

}  // namespace

// The checks come first, so a refused run leaves the start vector and the counters untouched.
// state then becomes 2 for the run and 3 after it; 3 passes the state test, so a finished problem
// can be run again.
int nlbRun(ZOPTBR* br) {
    Bridge* b = bridgeOf(br);
    if (!b) return NLB_RC_NOSETUP;
    if (b->problem.state < 1) {
        logError("The optimization cannot run: no problem is set up.");
        return b->iter.status = NLB_RC_NOSETUP;
    }
    const int n = b->problem.n;
    const int tech = b->problem.techval;
    if (!techniqueOffered(tech)) {
        logError(std::string("The optimization cannot run: TECHNIQUE=") +
                 (techniqueKeyword(tech)[0] ? techniqueKeyword(tech) : std::to_string(tech).c_str()) +
                 " is not a technique of this optimizer.");
        return b->iter.status = NLB_RC_TECHNIQUE;
    }
    if (std::string why = missingCallback(*b, tech); !why.empty()) {
        logError("The optimization cannot run: " + why + ".");
        return b->iter.status = NLB_RC_NOSETUP;
    }
    if (!b->options.start) {
        logError("The optimization cannot run: it has no start vector.");
        return b->iter.status = NLB_RC_NOSETUP;
    }
    Box box;
    int bad = -1;
    bool withBounds = b->options.bounds != 0;
    if (withBounds && (!b->options.lower || !b->options.upper)) {
        logError("The optimization cannot run: the bounds switch is set without bound vectors.");
        return b->iter.status = NLB_RC_NOSETUP;
    }
    if (!box.init(n, withBounds ? b->options.lower : nullptr, withBounds ? b->options.upper : nullptr, &bad)) {
        logError("The optimization cannot run: the lower bound of parameter " + std::to_string(bad + 1) +
                 " lies above its upper bound.");
        return b->iter.status = NLB_RC_NOSETUP;
    }
    Settings s = resolveSettings(b->options, n, tech);
    b->problem.update = s.update;
    b->problem.state = 2;
    // limits() reads fcalls, so a count left from an earlier run would use up MAXFUNC.
    b->iter.fcalls = b->iter.gcalls = b->iter.hcalls = 0;
    b->iter.restarts = b->iter.nfail = 0;
    b->printer = std::make_unique<Printer>(*b, s, box);
    Driver d(*b, s, box);
    int rc = d.run();

    // The estimates: the last iterate.
    const RunState& st = d.state();
    // The estimates overwrite the start vector, so a later run with the same options begins from
    // them.
    if ((int)st.x.size() == n) std::memcpy(b->options.start, st.x.data(), (size_t)n * sizeof(double));
    // Trial points may have been evaluated after the last report, so the records are set back to
    // the final iterate. Without a computable start point there is no f to report.
    if (rc != NLB_RC_START) d.report();
    b->iter.status = rc;
    b->problem.state = 3;
    const std::string& why = d.reason();
    bool soft = rc == NLB_RC_MAXITER || rc == NLB_RC_LIMIT;
    bool failed = rc < 0 && !soft;
    if (failed) logError(why);
    else if (soft) logWarning(why + " The estimates are those of the last iteration.");
    else if (b->printer->active() && rc != NLB_RC_NONE) logNote(why);
    b->printer->finish(rc, why);
    // The printer was built with the local s and box, so it is dropped before they go.
    b->printer.reset();
    return rc;
}

}  // namespace nlob
