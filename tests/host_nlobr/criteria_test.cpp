// The convergence criteria, limits and the run protocol: each criterion ends a run exactly when
// its documented statistic first holds; the limits end it with the soft codes and the estimates
// of the last iteration; the monitor is called for every iteration from 0 and can stop the run;
// every evaluation happens with the number of the iteration it belongs to.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

#include "tests/host_nlobr/harness.h"

using namespace nlotest;

namespace {

// Every criterion off.
void allOff(NLBOPTIONS& o) {
    // The -1 turns a criterion off; absconv is not in this list, so a test that wants it sets it
    // itself. The limits below are wide, so that a run ends through the criterion under test and
    // not through a limit.
    o.absfconv = o.absgconv = o.absxconv = o.fconv = o.fconv2 = o.gconv = o.gconv2 = o.xconv = -1;
    o.maxiter = 1000;
    o.maxfunc = 1e6;
}

// g'H^-1 g at x for the 2-parameter problem p (H positive definite there).
double gHg(const Problem& p, const std::vector<double>& x) {
    // h is the packed lower triangle by rows: h[0] is element (1,1), h[1] the off-diagonal one,
    // h[2] element (2,2).
    double g[2], h[3];
    p.g(x.data(), g);
    p.h(x.data(), h);
    double det = h[0] * h[2] - h[1] * h[1];
    // The inverse is written out as the adjugate over the determinant. With g = (2, 2) and h = (2,
    // 0, 4), det is 8 and the result (16 + 8) / 8 = 3, the same as 4/2 + 4/4.
    return (g[0] * (h[2] * g[0] - h[1] * g[1]) + g[1] * (-h[1] * g[0] + h[0] * g[1])) / det;
}

// Recomputed from the problem's own gradient at the recorded point, so the check does not lean on
// a value the optimizer reports.
double maxAbsGrad(const Problem& p, const std::vector<double>& x) {
    double g[2];
    p.g(x.data(), g);
    return std::max(std::fabs(g[0]), std::fabs(g[1]));
}

// Rosenbrock's function plus 1: the relative criteria have an objective that stays away from 0.
Problem shiftedRosenbrock() {
    Problem r = rosenbrock();
    Problem p = r;
    // r is captured by value, so the function outlives this call. The gradient and Hessian copied
    // into p stay right, since a constant has no derivative. The minimum is 1 at (1, 1), and the
    // start (-1.2, 1) gives 24.2 + 1 = 25.2.
    p.f = [r](const double* x, double* f) {
        r.f(x, f);
        *f += 1;
        return true;
    };
    return p;
}

// One row of the table: set switches a single criterion on, code is what the run must then return,
// and stat recomputes the tested quantity from the monitor records, to be compared with r.
struct Case {
    const char* id;
    std::function<void(NLBOPTIONS&)> set;
    int code;
    // The criterion's statistic at iteration k of the recorded run (k >= 1).
    std::function<double(const Problem&, const std::vector<MonitorCall>&, size_t k)> stat;
    double r;    // its tolerance
    // Left at 1 in the rows that do not name it; a larger m asks for that many iterations in a row
    // within the tolerance.
    int m = 1;   // successive iterations
};

}  // namespace

// Each run is replayed from its monitor records, where index k is also the iteration number.
// Besides the return code this checks that the run did not stop too early or too late.
TEST(NlobrCriteria, EachCriterionEndsTheRunWhenItsStatisticFirstHolds) {
    // Looks back to record k - 1, which is why the checks below begin at iteration 1.
    auto df = [](const Problem&, const std::vector<MonitorCall>& mc, size_t k) { return std::fabs(mc[k - 1].f - mc[k].f); };
    auto dx = [](const Problem&, const std::vector<MonitorCall>& mc, size_t k) {
        return std::hypot(mc[k].x[0] - mc[k - 1].x[0], mc[k].x[1] - mc[k - 1].x[1]);
    };
    const Case cases[] = {
        {"absconv", [](NLBOPTIONS& o) { o.absconv = 1.001; }, NLB_CONV_ABSCONV,
         [](const Problem&, const std::vector<MonitorCall>& mc, size_t k) { return mc[k].f; }, 1.001},
        {"absfconv", [](NLBOPTIONS& o) { o.absfconv = 1e-2; }, NLB_CONV_ABSFCONV, df, 1e-2},
        {"absfconv-3", [](NLBOPTIONS& o) { o.absfconv = 1e-2, o.absfconvn = 3; }, NLB_CONV_ABSFCONV, df, 1e-2, 3},
        {"absgconv", [](NLBOPTIONS& o) { o.absgconv = 1e-4; }, NLB_CONV_ABSGCONV,
         [](const Problem& p, const std::vector<MonitorCall>& mc, size_t k) { return maxAbsGrad(p, mc[k].x); }, 1e-4},
        {"absxconv", [](NLBOPTIONS& o) { o.absxconv = 1e-3; }, NLB_CONV_ABSXCONV, dx, 1e-3},
        {"fconv", [](NLBOPTIONS& o) { o.fconv = 0.05; }, NLB_CONV_FCONV,
         [](const Problem&, const std::vector<MonitorCall>& mc, size_t k) {
             // Relative to the previous value, not the current one. The shift by 1 keeps the
             // divisor at 1 or more.
             return std::fabs(mc[k].f - mc[k - 1].f) / std::fabs(mc[k - 1].f);
         },
         0.05},
        {"fconv2", [](NLBOPTIONS& o) { o.fconv2 = 1e-6; }, NLB_CONV_FCONV2,
         [](const Problem& p, const std::vector<MonitorCall>& mc, size_t k) { return gHg(p, mc[k].x) / 2; }, 1e-6},
        {"gconv", [](NLBOPTIONS& o) { o.gconv = 1e-6; }, NLB_CONV_GCONV,
         [](const Problem& p, const std::vector<MonitorCall>& mc, size_t k) { return gHg(p, mc[k].x) / std::fabs(mc[k].f); },
         1e-6},
        {"gconv-fsize", [](NLBOPTIONS& o) { o.gconv = 1e-6, o.fsize = 10; }, NLB_CONV_GCONV,
         [](const Problem& p, const std::vector<MonitorCall>& mc, size_t k) {
             // fsize puts a floor under the divisor. Near the minimum f is about 1, so g'H^-1 g =
             // 5e-6 gives 5e-6 without the floor and 5e-7 with it, which already meets the
             // tolerance of 1e-6.
             return gHg(p, mc[k].x) / std::max(std::fabs(mc[k].f), 10.0);
         },
         1e-6},
        {"gconv2", [](NLBOPTIONS& o) { o.gconv2 = 1e-4; }, NLB_CONV_GCONV2,
         [](const Problem& p, const std::vector<MonitorCall>& mc, size_t k) {
             double g[2], h[3];
             p.g(mc[k].x.data(), g);
             p.h(mc[k].x.data(), h);
             // Only the diagonal of the Hessian scales the gradient here: h[0] and h[2] belong to
             // the two parameters, and h[1] plays no part.
             double s = std::max(std::fabs(mc[k].f), 1.0);
             return std::max(std::fabs(g[0]) / std::sqrt(s * h[0]), std::fabs(g[1]) / std::sqrt(s * h[2]));
         },
         1e-4},
        {"xconv", [](NLBOPTIONS& o) { o.xconv = 1e-3; }, NLB_CONV_XCONV,
         [](const Problem&, const std::vector<MonitorCall>& mc, size_t k) {
             // The largest relative change of a single parameter, each against the bigger of its
             // old and new magnitude. From 2.0 to 1.998 it is 0.002 / 2.0 = 0.001.
             double m = 0;
             for (int j = 0; j < 2; ++j)
                 m = std::max(m, std::fabs(mc[k].x[j] - mc[k - 1].x[j]) /
                                     std::max(std::fabs(mc[k].x[j]), std::fabs(mc[k - 1].x[j])));
             return m;
         },
         1e-3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        std::vector<std::string> log;
        inStep(
            [&] {
                Harness h;
                // Must come before c.set, which would otherwise have its criterion switched off
                // again.
                allOff(h.opts());
                h.opts().technique = NLB_TECH_NRRIDG;
                c.set(h.opts());
                Problem p = shiftedRosenbrock();
                std::vector<double> x{-1.2, 1.0};
                ASSERT_EQ(h.run(p, x), c.code);
                const auto& mc = h.monitors;
                size_t last = mc.size() - 1;
                // The window of m iterations must start at 1 or later, because the statistics that
                // compare two iterations read the record before it.
                ASSERT_GE(last, (size_t)c.m);
                // It holds for the m last iterations, and no earlier run of m did.
                for (size_t k = last + 1 - c.m; k <= last; ++k) EXPECT_LE(c.stat(p, mc, k), c.r) << "iteration " << k;
                // Slides the same window over the earlier iterations. With m = 3 and last = 7,
                // iterations 5 to 7 had to hold above, and the windows 1-3, 2-4, 3-5 and 4-6 must
                // each contain a miss.
                for (size_t end = c.m; end < last; ++end) {
                    bool all = true;
                    for (size_t k = end + 1 - c.m; k <= end; ++k) all = all && c.stat(p, mc, k) <= c.r;
                    EXPECT_FALSE(all) << "held already at iteration " << end;
                }
                // The caller's vector must hold the point the monitor saw last, not a later trial
                // point.
                EXPECT_EQ(x, mc.back().x);
            },
            &log);
    }
}

TEST(NlobrCriteria, NoCriterionIsTestedBeforeMiniter) {
    // Newton from 1.001 satisfies ABSGCONV after one iteration; MINITER=2 asks for two.
    for (int miniter : {0, 2}) {
        SCOPED_TRACE(miniter);
        inStep([&] {
            Harness h;
            h.opts().technique = NLB_TECH_NRRIDG;
            h.opts().miniter = miniter;
            Problem p = logCost({1, 2, 3});
            // For x - log x a Newton step maps x to 2x - x^2, so 1.001 becomes 0.999999. The
            // largest gradient element, that of weight 3, drops from about 3e-3 to about 3e-6.
            std::vector<double> x{1.001, 1.001, 1.001};
            EXPECT_EQ(h.run(p, x), NLB_CONV_ABSGCONV);
            EXPECT_EQ(h.iter().iteration, miniter == 0 ? 1 : 2);
        });
    }
}

TEST(NlobrCriteria, MaxiterGivesTheSoftCodeAndKeepsTheLastIterate) {
    std::vector<std::string> log;
    int code = inStep(
        [] {
            Harness h;
            h.opts().technique = NLB_TECH_QUANEW;
            h.opts().maxiter = 5;
            Problem p = rosenbrock();
            std::vector<double> x{-1.2, 1.0};
            EXPECT_EQ(h.run(p, x), NLB_RC_MAXITER);
            EXPECT_EQ(h.iter().iteration, 5);
            // Iterations 0 to 5: the start point is reported too, so there is one record more than
            // MAXITER. The assertion also guards the back() below.
            ASSERT_EQ(h.monitors.size(), 6u);
            EXPECT_EQ(x, h.monitors.back().x);
            // The iteration record must carry the same code as the return value.
            EXPECT_EQ(h.iter().status, NLB_RC_MAXITER);
        },
        &log);
    EXPECT_EQ(code, ZRC_WARN);   // the step that wrote the WARNING ends with the warning code
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(),
              "WARNING: The iteration limit (MAXITER=5) was reached before a convergence criterion was satisfied. "
              "The estimates are those of the last iteration.");
}

TEST(NlobrCriteria, MaxiterZeroEvaluatesTheStartOnly) {
    inStep([] {
        Harness h;
        h.opts().technique = NLB_TECH_NRRIDG;
        h.opts().maxiter = 0;
        Problem p = rosenbrock();
        std::vector<double> x{-1.2, 1.0};
        // Zero is taken as a real limit, not as "no limit": the run ends with the same soft code
        // as after any other MAXITER stop.
        EXPECT_EQ(h.run(p, x), NLB_RC_MAXITER);
        EXPECT_EQ(x, (std::vector<double>{-1.2, 1.0}));
        // The one record is that of iteration 0.
        EXPECT_EQ(h.monitors.size(), 1u);
    });
}

TEST(NlobrCriteria, MaxfuncCountsTheCallbacksFunctionCalls) {
    std::vector<std::string> log;
    inStep(
        [] {
            Harness h;
            h.opts().technique = NLB_TECH_CONGRA;
            h.opts().maxfunc = 30;
            Problem p = rosenbrock();
            std::vector<double> x{-1.2, 1.0};
            EXPECT_EQ(h.run(p, x), NLB_RC_LIMIT);
            ASSERT_GE(h.monitors.size(), 2u);
            // The limit may be overshot, because an iteration under way is completed. The last
            // record is the first to reach 30, and the one before it must still be below. The
            // harness adds one function call for a gradient evaluation too, so those count towards
            // the 30.
            EXPECT_GE(h.monitors.back().fcalls, 30);
            EXPECT_LT(h.monitors[h.monitors.size() - 2].fcalls, 30);
            EXPECT_EQ(x, h.monitors.back().x);
        },
        &log);
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find("(MAXFUNC=30)"), std::string::npos) << log.back();
}

TEST(NlobrCriteria, MaxtimeEndsASlowRun) {
    std::vector<std::string> log;
    inStep(
        [] {
            Harness h;
            h.opts().technique = NLB_TECH_NMSIMP;
            h.opts().maxtime = 0.02;
            Problem slow = rosenbrock();
            Problem r = rosenbrock();
            // The sleep makes the elapsed time depend on the number of evaluations and not on the
            // speed of the machine. It calls the separate copy r, since a call through slow.f
            // would lead back into this function.
            slow.f = [r](const double* x, double* f) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                return r.f(x, f);
            };
            std::vector<double> x{-1.2, 1.0};
            EXPECT_EQ(h.run(slow, x), NLB_RC_LIMIT);
            EXPECT_EQ(x, h.monitors.back().x);
        },
        &log);
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find("(MAXTIME=0.02)"), std::string::npos) << log.back();
}

TEST(NlobrCriteria, TheMonitorStopsTheRunWithTheEstimatesOfItsIteration) {
    for (int tech : {NLB_TECH_NRRIDG, NLB_TECH_QUANEW, NLB_TECH_NMSIMP}) {
        SCOPED_TRACE(tech);
        inStep([&] {
            Harness h;
            h.opts().technique = tech;
            // The harness answers the monitor call of iteration 3 with a stop request, so records
            // 0 to 3 exist, four in all.
            h.stopAt = 3;
            Problem p = rosenbrock();
            std::vector<double> x{-1.2, 1.0};
            EXPECT_EQ(h.run(p, x), NLB_RC_STOPPED);
            ASSERT_EQ(h.monitors.size(), 4u);
            EXPECT_EQ(h.iter().iteration, 3);
            EXPECT_EQ(x, h.monitors[3].x);
        });
    }
    inStep([] {   // at the start point
        Harness h;
        // Zero is a valid stopping point; the harness ignores only negative values of stopAt.
        h.stopAt = 0;
        Problem p = rosenbrock();
        std::vector<double> x{-1.2, 1.0};
        EXPECT_EQ(h.run(p, x), NLB_RC_STOPPED);
        EXPECT_EQ(h.monitors.size(), 1u);
    });
}

TEST(NlobrCriteria, EvaluationsCarryTheNumberOfTheirIterationAndTheMonitorSeesEveryOne) {
    for (int tech : {NLB_TECH_NRRIDG, NLB_TECH_NEWRAP, NLB_TECH_TRUREG, NLB_TECH_LEVMAR, NLB_TECH_QUANEW,
                     NLB_TECH_DBLDOG, NLB_TECH_CONGRA, NLB_TECH_NMSIMP}) {
        SCOPED_TRACE(tech);
        inStep([&] {
            Harness h;
            h.opts().technique = tech;
            h.opts().maxiter = 30;
            Problem p = rosenbrock();
            std::vector<double> x{-1.2, 1.0};
            // The return code is left unchecked: within 30 iterations some techniques may converge
            // and others reach the limit, and the numbering must hold either way.
            h.run(p, x);
            for (size_t k = 0; k < h.monitors.size(); ++k) EXPECT_EQ(h.monitors[k].iteration, (double)k);
            // Evaluations and monitor calls draw seq from one counter, so the monitor calls made
            // before an evaluation give its iteration. If the start takes seq 0 and 1 and its
            // monitor call seq 2, the evaluation with seq 3 has one call before it and belongs to
            // iteration 1.
            for (const Eval& e : h.evals) {
                size_t before = 0;
                while (before < h.monitors.size() && h.monitors[before].seq < e.seq) ++before;
                EXPECT_EQ(e.iteration, (double)before) << e.kind << " call " << e.seq;
            }
        });
    }
}

TEST(NlobrCriteria, AbsconvOfAMaximizationIsALowerBound) {
    inStep([] {
        Harness h;
        allOff(h.opts());
        h.opts().technique = NLB_TECH_NRRIDG;
        h.opts().sense = -1;
        h.opts().absconv = -0.5;   // stop once f >= -0.5
        // The maximum is 0 at (1, 1) and the start has -24.2, below the bound, so the run cannot
        // end at iteration 0 and a record before the last one exists for the final check.
        Problem p = negated(rosenbrock());
        std::vector<double> x{-1.2, 1.0};
        EXPECT_EQ(h.run(p, x), NLB_CONV_ABSCONV);
        EXPECT_GE(h.monitors.back().f, -0.5);
        // Shows that the bound was first met in the last iteration.
        EXPECT_LT(h.monitors[h.monitors.size() - 2].f, -0.5);
    });
}
