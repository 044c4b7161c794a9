/*
 * Drives the optimizer module through the host the way a procedure would and keeps a trace for the
 * tests to check. A test calls inStep, builds a Harness inside its body so that the host is up
 * when the module is loaded, then sets options and calls run. The static callbacks find their
 * Harness through the context pointer, evaluate the functions of the current Problem and log
 * evaluations and monitor calls under one shared counter. A Problem function that returns false is
 * turned into a raised exception, a NaN or a status code. The remaining functions build test
 * problems, whose Hessians are lower triangles packed by rows.
 */
#include "tests/host_nlobr/harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "host/core/commands.h"
#include "host/core/log.h"
#include "host/core/step.h"
#include "host/core/vector.h"
#include "zav/rt_core.h"

namespace nlotest {

namespace {

ZRTCORE* core() { return static_cast<ZRTCORE*>(zavh::hostVector()->rtn[ZRT_CORE]); }

}  // namespace

void hostRaise(int kind) { core()->xfpraise(kind); }

// Returns the completion code of the step, also when the body is cut short by the step ending.
int inStep(const std::function<void()>& body, std::vector<std::string>* log) {
    zavh::hostInit();
    // The observer keeps the bare pointer, so the caller's vector must live until the step is
    // over. Without a vector the lines go to an observer that drops them.
    if (log) zavh::theLog().setObserver([log](const std::string& l) { log->push_back(l); }, false);
    else zavh::theLog().setObserver([](const std::string&) {}, false);
    int code = zavh::runStep("NLOTEST", body);
    // Has to follow the step: the observer still points at the caller's vector, which may be gone
    // by the time something else is logged.
    zavh::theLog().setObserver(nullptr, true);
    return code;
}

// Failures are reported with EXPECT because the fatal ASSERT macros cannot be used in a
// constructor. When loading fails, entry stays null and is not called.
Harness::Harness() {
    int rc = core()->xmodload(&module_, "zavnlobr", 3, 1, 0, 1);
    EXPECT_EQ(rc, 0);
    void* entry = nullptr;
    if (rc == 0) {
        EXPECT_EQ(core()->xmodentry(module_, &entry), 0);
    }
    if (entry) entryRc_ = reinterpret_cast<NLBENTRY>(entry)(&obj_, &word_);
    EXPECT_EQ(entryRc_, 0);
    if (obj_.options) obj_.options->statuslines = 0;   // as a procedure that reports on its own
}

Harness::~Harness() {
    // The terminate method is code inside the module, so it must run before the module is freed.
    // The null checks cover a constructor that got only part of the way.
    if (obj_.methods && obj_.methods->nlbTerm) obj_.methods->nlbTerm(&obj_);
    if (module_) core()->xmodfree(module_);
}

// Relies on setup having stored this as the context, so a Harness must stay at the same address
// from setup to the end of the run.
Harness& Harness::of(ZOPTBR* br) { return *static_cast<Harness*>(br->problem->values->ctx); }

// Called before the function is evaluated, so failing evaluations are in the trace as well. The
// point is copied because the record's x changes as the run goes on.
void Harness::record(char kind) {
    const NLBITER& it = *obj_.problem->iter;
    evals.push_back({kind, it.iteration, std::vector<double>(it.x, it.x + problem->n), calls++});
}

// Counts first, since the raise may not return here. value is the single number spoiled in the NaN
// case: the objective, or the first element of the gradient or Hessian. Only Fail::Status reports
// through the return value.
int Harness::failed(double* value) {
    ++raised;
    switch (problem->fail) {
        case Fail::Raise: hostRaise(problem->raise); return 0;
        case Fail::NaN: *value = std::nan(""); return 0;
        case Fail::Status: return 1;
    }
    return 0;
}

int Harness::objectiveCb(ZOPTBR* br) {
    Harness& h = of(br);
    NLBITER& it = *br->problem->iter;
    h.record('f');
    double f = 0;
    // Counted ahead of the evaluation, so that a failing one also uses up part of MAXFUNC.
    it.fcalls += 1;
    it.evalflag = 1;
    int rc = 0;
    if (!h.problem->f(it.x, &f)) {
        f = 0;   // what an evaluator leaves behind after the exception: not to be used
        rc = h.failed(&f);
    }
    // In the NaN case rc stays 0, and this stored value is the only sign of the failure.
    br->problem->values->f = f;
    return rc;
}

int Harness::gradientCb(ZOPTBR* br) {
    Harness& h = of(br);
    NLBITER& it = *br->problem->iter;
    h.record('g');
    it.gcalls += 1;
    // A gradient evaluation counts as a function call too, so the MAXFUNC test depends on this
    // line.
    it.fcalls += 1;
    if (!h.problem->g(it.x, br->problem->values->g)) return h.failed(&br->problem->values->g[0]);
    return 0;
}

int Harness::hessianCb(ZOPTBR* br) {
    Harness& h = of(br);
    NLBITER& it = *br->problem->iter;
    h.record('h');
    it.hcalls += 1;
    it.gcalls += 1;
    // The gradient is refreshed at the same point before the Hessian. If it fails, the Hessian
    // function is skipped, and the failure is still marked in the first Hessian element.
    bool ok = h.problem->g(it.x, br->problem->values->g) && h.problem->h(it.x, br->problem->hess->h);
    if (!ok) return h.failed(&br->problem->hess->h[0]);
    return 0;
}

int Harness::monitorCb(ZOPTBR* br) {
    Harness& h = of(br);
    const NLBITER& it = *br->problem->iter;
    // Recorded before the hook runs, because the hook may raise an exception that ends the step.
    h.monitors.push_back(
        {it.iteration, br->problem->values->f, std::vector<double>(it.x, it.x + h.problem->n), it.fcalls, h.calls++});
    if (h.onMonitor) h.onMonitor(it.iteration);
    int r = h.callBridgeMonitor ? br->methods->nlbMonitor(br, br->problem->values, br->methods) : 0;
    // A stop request replaces the bridge monitor's answer. With stopAt = 3, iterations 0 to 2
    // return r and iteration 3 stops the run; a negative value never stops it.
    if (h.stopAt >= 0 && it.iteration >= h.stopAt) return NLB_MONITOR_STOP;
    return r;
}

// Keeps pointers to p and to the storage of x, so both must outlive the run and x must not be
// resized meanwhile.
int Harness::setup(const Problem& p, std::vector<double>& x) {
    problem = &p;
    NLBOPTIONS& o = opts();
    o.n = p.n;
    o.start = x.data();
    o.ctx = this;
    NLBCALLBACKS& cb = *obj_.callbacks;
    cb.objective = &objectiveCb;
    // A Problem without a gradient or Hessian function leaves that callback null, so that it is
    // never called with nothing to evaluate.
    cb.gradient = p.g ? &gradientCb : nullptr;
    cb.hessian = p.h ? &hessianCb : nullptr;
    cb.monitor = installMonitor ? &monitorCb : nullptr;
    return obj_.methods->nlbSetup(&obj_);
}

int Harness::run(const Problem& p, std::vector<double>& x, const std::vector<double>* lower,
                 const std::vector<double>* upper) {
    NLBOPTIONS& o = opts();
    // Bounds are set only when both vectors are given; otherwise the bound options stay as the
    // test or an earlier run left them.
    if (lower && upper) {
        o.bounds = 1;
        o.lower = const_cast<double*>(lower->data());
        o.upper = const_cast<double*>(upper->data());
    }
    int rc = setup(p, x);
    // A failed setup returns its own code, with neither run nor finish called.
    if (rc != 0) return rc;
    rc = obj_.methods->nlbRun(&obj_);
    // Called whatever the run returned; the caller still gets the run's code.
    obj_.methods->nlbFinish(&obj_);
    return rc;
}

// The minimum is 0 at (1, 1). At the usual start (-1.2, 1) the value is 24.2 and the gradient
// (-215.6, -88).
Problem rosenbrock() {
    Problem p;
    p.n = 2;
    p.f = [](const double* x, double* f) {
        *f = 100 * std::pow(x[1] - x[0] * x[0], 2) + std::pow(1 - x[0], 2);
        return true;
    };
    p.g = [](const double* x, double* g) {
        g[0] = -400 * x[0] * (x[1] - x[0] * x[0]) - 2 * (1 - x[0]);
        g[1] = 200 * (x[1] - x[0] * x[0]);
        return true;
    };
    p.h = [](const double* x, double* h) {
        h[0] = 1200 * x[0] * x[0] - 400 * x[1] + 2;
        h[1] = -400 * x[0];
        h[2] = 200;
        return true;
    };
    return p;
}

// Computes x'Ax / 2 - b'x with a as a full n by n matrix by rows. It must be symmetric, since the
// gradient is taken as Ax - b and the Hessian copies only the lower triangle. With a = {2, 0, 0,
// 4} and b = {2, 4} the minimum is -3 at (1, 1).
Problem quadratic(const std::vector<double>& a, const std::vector<double>& b) {
    Problem p;
    int n = (int)b.size();
    p.n = n;
    p.f = [a, b, n](const double* x, double* f) {
        double s = 0;
        for (int i = 0; i < n; ++i) {
            double ax = 0;
            for (int j = 0; j < n; ++j) ax += a[(size_t)i * n + j] * x[j];
            s += 0.5 * x[i] * ax - b[i] * x[i];
        }
        *f = s;
        return true;
    };
    p.g = [a, b, n](const double* x, double* g) {
        for (int i = 0; i < n; ++i) {
            double ax = 0;
            for (int j = 0; j < n; ++j) ax += a[(size_t)i * n + j] * x[j];
            g[i] = ax - b[i];
        }
        return true;
    };
    p.h = [a, n](const double*, double* h) {
        // Full to packed storage: for n = 3, row 2 and column 1 move from index 7 to index 4.
        for (int i = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j) h[(size_t)i * (i + 1) / 2 + j] = a[(size_t)i * n + j];
        return true;
    };
    return p;
}

Problem logCost(const std::vector<double>& w) {
    Problem p;
    int n = (int)w.size();
    p.n = n;
    p.f = [w, n](const double* x, double* f) {
        double s = 0;
        for (int j = 0; j < n; ++j) {
            // Written as a negated comparison so that a NaN is refused along with zero and
            // negative values, before the logarithm is taken.
            if (!(x[j] > 0)) return false;
            s += w[j] * (x[j] - std::log(x[j]));
        }
        *f = s;
        return true;
    };
    p.g = [w, n](const double* x, double* g) {
        for (int j = 0; j < n; ++j) {
            if (!(x[j] > 0)) return false;
            g[j] = w[j] * (1 - 1 / x[j]);
        }
        return true;
    };
    p.h = [w, n](const double* x, double* h) {
        for (int i = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j) {
                // Tests the row's own parameter; as each row has at least column 0, no parameter
                // goes unchecked.
                if (!(x[i] > 0)) return false;
                h[(size_t)i * (i + 1) / 2 + j] = i == j ? w[i] / (x[i] * x[i]) : 0.0;
            }
        return true;
    };
    return p;
}

// p must have all three functions, because the wrappers are installed even where p's own are
// empty. The result of each is passed on, so the points that fail stay the same.
Problem negated(const Problem& p) {
    Problem m = p;
    int n = p.n;
    m.f = [p](const double* x, double* f) {
        bool ok = p.f(x, f);
        *f = -*f;
        return ok;
    };
    m.g = [p, n](const double* x, double* g) {
        bool ok = p.g(x, g);
        for (int j = 0; j < n; ++j) g[j] = -g[j];
        return ok;
    };
    m.h = [p, n](const double* x, double* h) {
        bool ok = p.h(x, h);
        for (int k = 0; k < n * (n + 1) / 2; ++k) h[k] = -h[k];
        return ok;
    };
    return m;
}

namespace {

// A plain split at commas, with no treatment of quotes. The header row is kept, so callers start
// at row 1.
std::vector<std::vector<std::string>> readCsv(const std::string& path) {
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << path;
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::stringstream ss(line);
        std::string c;
        while (std::getline(ss, c, ',')) cells.push_back(c);
        rows.push_back(cells);
    }
    return rows;
}

}  // namespace

const Logistic& birthwt() {
    // Built on the first call and kept for the whole program, so the files are read once and the
    // reference stays valid for Problems that point to it.
    static const Logistic d = [] {
        Logistic d;
        std::string dir = std::string(ZAV_SOURCE_DIR) + "/tests/oracles/nlobr/";
        auto data = readCsv(dir + "birthwt.csv");
        // The first column is the response and the others are inputs; d.n is one more for the
        // intercept.
        const int inputs = (int)data[0].size() - 1;
        d.n = inputs + 1;
        std::vector<std::vector<double>> raw;
        for (size_t r = 1; r < data.size(); ++r) {
            d.y.push_back(std::stod(data[r][0]));
            std::vector<double> v;
            for (int j = 1; j <= inputs; ++j) v.push_back(std::stod(data[r][j]));
            raw.push_back(v);
        }
        d.mean.assign((size_t)inputs, 0.0);
        d.sd.assign((size_t)inputs, 0.0);
        for (auto& v : raw)
            for (int j = 0; j < inputs; ++j) d.mean[j] += v[j] / raw.size();
        // Needs the finished means, hence a second pass. The divisor is the number of rows less
        // one, so there must be at least two rows.
        for (auto& v : raw)
            for (int j = 0; j < inputs; ++j) d.sd[j] += (v[j] - d.mean[j]) * (v[j] - d.mean[j]) / (raw.size() - 1);
        for (double& s : d.sd) s = std::sqrt(s);
        for (auto& v : raw) {
            std::vector<double> row{1.0};
            for (int j = 0; j < inputs; ++j) row.push_back((v[j] - d.mean[j]) / d.sd[j]);
            d.rows.push_back(row);
        }
        auto glm = readCsv(dir + "birthwt_glm.csv");
        for (size_t r = 1; r < glm.size(); ++r) {
            // The fit statistic is set apart by its label. The coefficients keep the file's order,
            // which must be the intercept first and then the inputs.
            if (glm[r][0] == "minus2loglik") d.minus2ll = std::stod(glm[r][1]);
            else d.glm.push_back(std::stod(glm[r][1]));
        }
        auto se = readCsv(dir + "birthwt_stderr.csv");
        for (size_t r = 1; r < se.size(); ++r) d.stderrs.push_back(std::stod(se[r][1]));
        return d;
    }();
    return d;
}

// Keeps a pointer to d instead of a copy, so d must outlive the Problem.
Problem logitProblem(const Logistic& d) {
    Problem p;
    p.n = d.n;
    const Logistic* dp = &d;
    auto eta = [dp](const double* b, size_t r) {
        double e = 0;
        for (int j = 0; j < dp->n; ++j) e += dp->rows[r][j] * b[j];
        return e;
    };
    p.f = [dp, eta](const double* b, double* f) {
        double s = 0;
        for (size_t r = 0; r < dp->rows.size(); ++r) {
            double e = eta(b, r);
            if (std::fabs(e) > 700) return false;   // exp would overflow: the evaluator raises
            // The negative log-likelihood of one row, without the factor 2: for y = 1 and e = 0 it
            // adds log 2, about 0.693.
            s += std::log1p(std::exp(e)) - dp->y[r] * e;
        }
        *f = s;
        return true;
    };
    p.g = [dp, eta](const double* b, double* g) {
        for (int j = 0; j < dp->n; ++j) g[j] = 0;
        for (size_t r = 0; r < dp->rows.size(); ++r) {
            double e = eta(b, r);
            // The same bound as in the objective, so that value, gradient and Hessian are
            // computable at the same points.
            if (std::fabs(e) > 700) return false;
            double mu = 1 / (1 + std::exp(-e));
            for (int j = 0; j < dp->n; ++j) g[j] += (mu - dp->y[r]) * dp->rows[r][j];
        }
        return true;
    };
    p.h = [dp, eta](const double* b, double* h) {
        int n = dp->n;
        for (int k = 0; k < n * (n + 1) / 2; ++k) h[k] = 0;
        for (size_t r = 0; r < dp->rows.size(); ++r) {
            double e = eta(b, r);
            if (std::fabs(e) > 700) return false;
            double mu = 1 / (1 + std::exp(-e));
            double w = mu * (1 - mu);
            for (int i = 0; i < n; ++i)
                for (int j = 0; j <= i; ++j) h[i * (i + 1) / 2 + j] += w * dp->rows[r][i] * dp->rows[r][j];
        }
        return true;
    };
    p.raise = ZFP_OVERFLOW;
    return p;
}

// Moves the centring into the intercept. For b = (1, 4), mean 10 and sd 2 the slope is 2 and the
// intercept 1 - 2 * 10 = -19, so an input of 10 still predicts 1. mean and sd have no entry for
// the intercept, hence j - 1.
std::vector<double> unstandardize(const Logistic& d, const std::vector<double>& b) {
    std::vector<double> out(b.size());
    out[0] = b[0];
    for (int j = 1; j < d.n; ++j) {
        out[j] = b[j] / d.sd[j - 1];
        out[0] -= out[j] * d.mean[j - 1];
    }
    return out;
}

}  // namespace nlotest
