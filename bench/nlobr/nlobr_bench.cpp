// The optimizer bridge's own cost: runs through the host loader on problems whose callbacks are
// cheap (extended Rosenbrock, a convex quadratic) or typical (a logistic likelihood), with the
// iterations, the function calls and the time spent outside the callbacks (the optimizer's own
// work) as counters. compare.py runs scipy.optimize on the same problems.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "host/core/commands.h"
#include "host/core/log.h"
#include "host/core/vector.h"
#include "zav/nlobr.h"
#include "zav/rt_core.h"

namespace {

struct Problem {
    int n = 0;
    std::function<double(const double*)> f;
    std::function<void(const double*, double*)> g;
    // Fills the lower triangle row by row: entry (i, j) with j <= i goes to h[i (i + 1) / 2 + j],
    // n (n + 1) / 2 doubles in all. For n = 3 that is 6 doubles, with (2, 1) at index 4.
    std::function<void(const double*, double*)> h;   // packed
    std::vector<double> x0;
};

// The callbacks are plain function pointers that get the bridge alone, so the problem reaches them
// through this global. runOnce points it at its argument before the set-up; nothing is owned here,
// and only one run can be under way at a time.
Problem* g_problem = nullptr;
double g_callbackSecs = 0;   // time spent inside the callbacks

// Adds its own lifetime to g_callbackSecs. As the first declaration of a callback it is destroyed
// last, so the whole body counts, on whichever path it returns.
struct Timed {
    std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();
    ~Timed() { g_callbackSecs += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); }
};

int objectiveCb(ZOPTBR* br) {
    Timed t;
    br->problem->values->f = g_problem->f(br->problem->iter->x);
    br->problem->iter->fcalls++;
    return 0;
}
int gradientCb(ZOPTBR* br) {
    Timed t;
    g_problem->g(br->problem->iter->x, br->problem->values->g);
    br->problem->iter->gcalls++;
    // A gradient call counts as a function call too, so the reported fcalls is objective plus
    // gradient calls: 10 and 4 give 14. hessianCb leaves fcalls alone.
    br->problem->iter->fcalls++;
    return 0;
}
int hessianCb(ZOPTBR* br) {
    Timed t;
    // The gradient is refreshed at the same point as the Hessian, hence the step of gcalls below.
    g_problem->g(br->problem->iter->x, br->problem->values->g);
    g_problem->h(br->problem->iter->x, br->problem->hess->h);
    br->problem->iter->hcalls++;
    br->problem->iter->gcalls++;
    return 0;
}

// One run of the problem with the technique; its iterations and function calls.
void runOnce(Problem& p, int technique, int update, int* iterations, int* fcalls) {
    // Loaded on the first call and kept for the life of the process; later calls go straight to
    // entry.
    static void* module = nullptr;
    static NLBENTRY entry = nullptr;
    auto* core = static_cast<ZRTCORE*>(zavh::hostVector()->rtn[ZRT_CORE]);
    if (!module) {
        zavh::hostInit();
        zavh::theLog().setObserver([](const std::string&) {}, false);
        core->xmodload(&module, "zavnlobr", 3, 1, 0, 1);
        void* e = nullptr;
        core->xmodentry(module, &e);
        entry = reinterpret_cast<NLBENTRY>(e);
    }
    // The bridge starts zeroed, and entry has to run before its options, callbacks and methods are
    // reached through it.
    ZOPTBR br{};
    int32_t word;
    entry(&br, &word);
    br.options->statuslines = 0;
    g_problem = &p;
    // A copy, so that each run starts from the same x0 whatever happens to the start vector.
    // o.start points into it, so it must outlive the calls below.
    std::vector<double> x = p.x0;
    NLBOPTIONS& o = *br.options;
    o.n = p.n;
    o.start = x.data();
    o.technique = technique;
    o.update = update;
    o.absgconv = 1e-6;
    o.gconv = 0;
    o.maxiter = 100000;
    o.maxfunc = 1e9;
    br.callbacks->objective = &objectiveCb;
    br.callbacks->gradient = &gradientCb;
    br.callbacks->hessian = &hessianCb;
    // Options and callbacks must be in place by now. The counters are copied out between the run
    // and nlbFinish, while the problem's state is still up.
    br.methods->nlbSetup(&br);
    br.methods->nlbRun(&br);
    *iterations = (int)br.problem->iter->iteration;
    *fcalls = br.problem->iter->fcalls;
    br.methods->nlbFinish(&br);
    br.methods->nlbTerm(&br);
}

// A sum over separate pairs (x[i], x[i + 1]), so n must be even: the loops step by 2 and touch x[i
// + 1]. At the start (-1.2, 1) a pair gives 100 * 0.44^2 + 2.2^2 = 24.2, so n = 100 starts at
// 1210; the minimum is 0 with every x at 1.
Problem extendedRosenbrock(int n) {
    Problem p;
    p.n = n;
    p.x0.resize((size_t)n);
    for (int i = 0; i < n; ++i) p.x0[i] = i % 2 == 0 ? -1.2 : 1.0;
    p.f = [n](const double* x) {
        double s = 0;
        for (int i = 0; i < n; i += 2) s += 100 * std::pow(x[i + 1] - x[i] * x[i], 2) + std::pow(1 - x[i], 2);
        return s;
    };
    p.g = [n](const double* x, double* g) {
        for (int i = 0; i < n; i += 2) {
            // At the start t = 1 - 1.44 = -0.44, which gives the pair the gradient (-215.6, -88).
            double t = x[i + 1] - x[i] * x[i];
            g[i] = -400 * x[i] * t - 2 * (1 - x[i]);
            g[i + 1] = 200 * t;
        }
    };
    p.h = [n](const double* x, double* h) {
        // Pairs do not interact, so the loop writes only the 2 by 2 blocks on the diagonal, 3
        // entries a pair; the zeros everywhere else come from here. For i = 2 the entries are
        // h[5], h[8] and h[9].
        std::memset(h, 0, sizeof(double) * (size_t)n * (n + 1) / 2);
        for (int i = 0; i < n; i += 2) {
            h[(size_t)i * (i + 1) / 2 + i] = 1200 * x[i] * x[i] - 400 * x[i + 1] + 2;
            h[(size_t)(i + 1) * (i + 2) / 2 + i] = -400 * x[i];
            h[(size_t)(i + 1) * (i + 2) / 2 + i + 1] = 200;
        }
    };
    return p;
}

// 1/2 x'Ax - b'x with A_ij = 1 / (1 + |i - j|) + n [i = j], b_i = sin(i + 1).
Problem quadratic(int n) {
    // Shared, because the closures capture by value and Problem is itself copied: all copies use
    // one matrix, which lives as long as the last of them.
    auto a = std::make_shared<std::vector<double>>((size_t)n * n);
    auto b = std::make_shared<std::vector<double>>((size_t)n);
    for (int i = 0; i < n; ++i) {
        (*b)[i] = std::sin(i + 1.0);
        // The diagonal is n + 1, while the rest of a row adds up to at most (n - 1) / 2. The
        // symmetric matrix is therefore positive definite and the problem has a single minimum.
        for (int j = 0; j < n; ++j) (*a)[(size_t)i * n + j] = 1.0 / (1 + std::abs(i - j)) + (i == j ? n : 0);
    }
    Problem p;
    p.n = n;
    p.x0.assign((size_t)n, 0.0);
    // Element i of Ax, at n multiplications; f and g call it for every i and so cost n * n each,
    // 90,000 for n = 300.
    auto ax = [=](const double* x, int i) {
        const double* row = &(*a)[(size_t)i * n];
        double s = 0;
        for (int j = 0; j < n; ++j) s += row[j] * x[j];
        return s;
    };
    p.f = [=](const double* x) {
        double s = 0;
        for (int i = 0; i < n; ++i) s += 0.5 * x[i] * ax(x, i) - (*b)[i] * x[i];
        return s;
    };
    p.g = [=](const double* x, double* g) {
        for (int i = 0; i < n; ++i) g[i] = ax(x, i) - (*b)[i];
    };
    // The Hessian of a quadratic is A at every point, so x is ignored and the lower triangle is
    // copied.
    p.h = [=](const double*, double* h) {
        for (int i = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j) h[(size_t)i * (i + 1) / 2 + j] = (*a)[(size_t)i * n + j];
    };
    return p;
}

// The logit likelihood of rows x_ij = sin(0.37 (i + 1)(j + 1)) with an intercept and targets
// y_i = [sin(3 (i + 1)) + 0.3 sum_j x_ij > 0].
Problem logistic(int rows, int inputs) {
    // Row by row, inputs + 1 wide with the intercept's 1 in front. The closures index with n,
    // which must stay equal to that width.
    auto data = std::make_shared<std::vector<double>>((size_t)rows * (inputs + 1));
    auto y = std::make_shared<std::vector<double>>((size_t)rows);
    for (int i = 0; i < rows; ++i) {
        double s = std::sin(3.0 * (i + 1));
        (*data)[(size_t)i * (inputs + 1)] = 1;
        for (int j = 0; j < inputs; ++j) {
            double v = std::sin(0.37 * (i + 1) * (j + 1));
            (*data)[(size_t)i * (inputs + 1) + j + 1] = v;
            s += 0.3 * v;
        }
        (*y)[i] = s > 0 ? 1 : 0;
    }
    const int n = inputs + 1;
    Problem p;
    p.n = n;
    p.x0.assign((size_t)n, 0.0);
    p.f = [=](const double* b) {
        double s = 0;
        for (int i = 0; i < rows; ++i) {
            const double* r = &(*data)[(size_t)i * n];
            double e = 0;
            for (int j = 0; j < n; ++j) e += r[j] * b[j];
            // The negative log likelihood, since the optimizer is given a function to minimize. At
            // b = 0 each row adds log 2, about 0.693.
            s += std::log1p(std::exp(e)) - (*y)[i] * e;
        }
        return s;
    };
    p.g = [=](const double* b, double* g) {
        // The rows add into g, so it has to be cleared on every call.
        std::fill(g, g + n, 0.0);
        for (int i = 0; i < rows; ++i) {
            const double* r = &(*data)[(size_t)i * n];
            double e = 0;
            for (int j = 0; j < n; ++j) e += r[j] * b[j];
            double mu = 1 / (1 + std::exp(-e));
            for (int j = 0; j < n; ++j) g[j] += (mu - (*y)[i]) * r[j];
        }
    };
    p.h = [=](const double* b, double* h) {
        std::fill(h, h + (size_t)n * (n + 1) / 2, 0.0);
        for (int i = 0; i < rows; ++i) {
            const double* r = &(*data)[(size_t)i * n];
            double e = 0;
            for (int j = 0; j < n; ++j) e += r[j] * b[j];
            // The weight w is at most 0.25, reached at e = 0. Each row adds w r r' to the lower
            // triangle only: 231 products for 21 parameters.
            double mu = 1 / (1 + std::exp(-e)), w = mu * (1 - mu);
            for (int a = 0; a < n; ++a)
                for (int c = 0; c <= a; ++c) h[(size_t)a * (a + 1) / 2 + c] += w * r[a] * r[c];
        }
    };
    return p;
}

void run(benchmark::State& state, Problem p, int technique, int update) {
    int iterations = 0, fcalls = 0;
    double total = 0;
    // The library may call this function several times while it settles the number of iterations,
    // so the callback time starts afresh to match total.
    g_callbackSecs = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        runOnce(p, technique, update, &iterations, &fcalls);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["iterations"] = iterations;
    state.counters["fcalls"] = fcalls;
    // Milliseconds per run outside the callbacks: 10 runs of 0.5 s together, 0.3 s of it in
    // callbacks, give 20. The two counters above are those of the last run.
    state.counters["own_ms"] = 1000 * (total - g_callbackSecs) / (double)state.iterations();
}

}  // namespace

// The macro puts its arguments inside a function, so the problem is built anew on each call of
// run, before the timed loop.
BENCHMARK_CAPTURE(run, rosenbrock100_quanew, extendedRosenbrock(100), NLB_TECH_QUANEW, NLB_UPD_DBFGS)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run, rosenbrock100_bfgs, extendedRosenbrock(100), NLB_TECH_QUANEW, NLB_UPD_BFGS)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run, rosenbrock100_congra, extendedRosenbrock(100), NLB_TECH_CONGRA, NLB_UPD_PR)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run, rosenbrock100_nrridg, extendedRosenbrock(100), NLB_TECH_NRRIDG, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run, quadratic300_nrridg, quadratic(300), NLB_TECH_NRRIDG, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run, logistic20000x20_nrridg, logistic(20000, 20), NLB_TECH_NRRIDG, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run, logistic20000x20_quanew, logistic(20000, 20), NLB_TECH_QUANEW, NLB_UPD_DBFGS)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
