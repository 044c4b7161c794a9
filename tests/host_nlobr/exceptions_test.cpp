// Points whose objective cannot be computed: a floating-point exception raised through the host
// inside an evaluation, a value that is not finite or a failing callback shortens the step (or
// shrinks the region, raises the ridge, contracts the simplex) instead of ending the step; the
// run fails only when no computable point is left near the current one.
#include <gtest/gtest.h>

#include <cmath>

#include "host/core/vector.h"
#include "tests/host_nlobr/harness.h"
#include "zav/rt_core.h"

using namespace nlotest;

namespace {

const int kAllTechs[] = {NLB_TECH_TRUREG, NLB_TECH_NEWRAP, NLB_TECH_NRRIDG, NLB_TECH_OLDRAP, NLB_TECH_LEVMAR,
                         NLB_TECH_DBLDOG, NLB_TECH_QUANEW, NLB_TECH_CONGRA, NLB_TECH_NMSIMP, NLB_TECH_NMSIM2};

bool hasLevel(const std::vector<std::string>& log, const char* prefix) {
    for (const std::string& l : log)
        if (l.rfind(prefix, 0) == 0) return true;
    return false;
}

}  // namespace

TEST(NlobrExceptions, AnExceptionInAnEvaluationShortensTheStep) {
    // sum w_j (x_j - log x_j) from 3: the full Newton step lands at -3, where the logarithm
    // raises "invalid". The step used to end there with completion code 1012.
    for (Fail how : {Fail::Raise, Fail::NaN, Fail::Status}) {
        for (int tech : kAllTechs) {
            SCOPED_TRACE(std::to_string(tech) + " fail " + std::to_string((int)how));
            std::vector<std::string> log;
            int code = inStep(
                [&] {
                    Harness h;
                    h.opts().technique = tech;
                    h.opts().maxiter = 5000;
                    h.opts().maxfunc = 1e6;
                    h.opts().absgconv = 1e-10;
                    h.opts().gconv = 1e-30;
                    if (tech == NLB_TECH_NMSIMP || tech == NLB_TECH_NMSIM2) h.opts().xconv = 1e-12, h.opts().fconv2 = 1e-15;
                    Problem p = logCost({1, 2, 3});
                    p.fail = how;
                    std::vector<double> x{3, 3, 3};
                    int rc = h.run(p, x);
                    EXPECT_GT(rc, 0);
                    for (double v : x) EXPECT_NEAR(v, 1.0, 1e-5);
                    bool secondOrder = tech == NLB_TECH_TRUREG || tech == NLB_TECH_NEWRAP || tech == NLB_TECH_NRRIDG ||
                                       tech == NLB_TECH_OLDRAP || tech == NLB_TECH_LEVMAR;
                    if (secondOrder) {
                        EXPECT_GT(h.raised, 0);
                        EXPECT_EQ(h.iter().nfail, h.raised);
                    }
                },
                &log);
            EXPECT_EQ(code, 0);
            EXPECT_FALSE(hasLevel(log, "ERROR")) << (log.empty() ? "" : log.front());
            EXPECT_FALSE(hasLevel(log, "WARNING")) << (log.empty() ? "" : log.front());
        }
    }
}

TEST(NlobrExceptions, TheLogisticFitSurvivesOverflowingSteps) {
    // A start far out: the first steps reach linear predictors whose exponential overflows.
    const Logistic& d = birthwt();
    for (int tech : {NLB_TECH_NRRIDG, NLB_TECH_NEWRAP, NLB_TECH_QUANEW, NLB_TECH_TRUREG}) {
        SCOPED_TRACE(tech);
        int code = inStep([&] {
            Harness h;
            h.opts().technique = tech;
            h.opts().absgconv = 1e-10;
            h.opts().gconv = 1e-30;
            h.opts().instep = 1e3;
            Problem p = logitProblem(d);
            std::vector<double> x((size_t)d.n, 0.0);
            x[1] = 60;   // eta up to about 180: computable, but far from the optimum
            EXPECT_GT(h.run(p, x), 0);
            std::vector<double> b = unstandardize(d, x);
            for (int j = 0; j < d.n; ++j) EXPECT_NEAR(b[j], d.glm[j], 1e-6 * std::fabs(d.glm[j])) << j;
        });
        EXPECT_EQ(code, 0);
    }
}

TEST(NlobrExceptions, NoComputablePointNearTheCurrentOneFails) {
    // Computable only at the start point itself.
    for (int tech : kAllTechs) {
        SCOPED_TRACE(tech);
        std::vector<std::string> log;
        int code = inStep(
            [&] {
                Harness h;
                h.opts().technique = tech;
                h.opts().maxiter = 100000;
                h.opts().maxfunc = 1e7;
                Problem p;
                p.n = 2;
                p.f = [](const double* x, double* f) {
                    *f = 1;
                    return x[0] == 3 && x[1] == 3;
                };
                p.g = [](const double*, double* g) {
                    g[0] = 1, g[1] = 2;
                    return true;
                };
                p.h = [](const double*, double* hh) {
                    hh[0] = 1, hh[1] = 0, hh[2] = 1;
                    return true;
                };
                std::vector<double> x{3, 3};
                EXPECT_EQ(h.run(p, x), NLB_RC_NOPOINT);
                EXPECT_EQ(x, (std::vector<double>{3, 3}));
                EXPECT_EQ(h.iter().status, NLB_RC_NOPOINT);
                // The iteration record shows the point the run ended at, not the last trial.
                EXPECT_EQ(h.iter().x[0], 3.0);
                EXPECT_EQ(h.iter().x[1], 3.0);
            },
            &log);
        EXPECT_EQ(code, 0);   // the step goes on: the procedure decides what the failure means
        ASSERT_FALSE(log.empty());
        // The simplex finds out once it has contracted onto the start point.
        bool simplex = tech == NLB_TECH_NMSIMP || tech == NLB_TECH_NMSIM2;
        EXPECT_EQ(log.back().rfind(simplex ? "ERROR: The optimization failed in iteration "
                                           : "ERROR: The optimization failed in iteration 1: ",
                                   0),
                  0u)
            << log.back();
        EXPECT_NE(log.back().find(": the objective cannot be computed at any point near the current one, down to steps "
                                  "too short to change the parameters."),
                  std::string::npos)
            << log.back();
    }
}

TEST(NlobrExceptions, AStartPointThatCannotBeComputedFails) {
    std::vector<std::string> log;
    inStep(
        [] {
            Harness h;
            Problem p = logCost({1, 1});
            std::vector<double> x{-1, 2};
            EXPECT_EQ(h.run(p, x), NLB_RC_START);
            EXPECT_EQ(h.monitors.size(), 0u);
        },
        &log);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "ERROR: The objective cannot be computed at the start point.");
}

TEST(NlobrExceptions, AnExceptionOutsideAnEvaluationEndsTheStep) {
    // The shield covers the callbacks of the objective, gradient and Hessian only.
    std::vector<std::string> log;
    int code = inStep(
        [] {
            Harness h;
            h.onMonitor = [](double it) {
                if (it == 2) hostRaise(ZFP_OVERFLOW);
            };
            Problem p = rosenbrock();
            std::vector<double> x{-1.2, 1.0};
            h.run(p, x);
            ADD_FAILURE() << "the step went on";
        },
        &log);
    EXPECT_EQ(code, ZRC_FAIL);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "ERROR: Floating-point exception: overflow in procedure NLOTEST.");
}

TEST(NlobrExceptions, AStepEndedInsideAnEvaluationUnwindsThroughTheBridge) {
    int code = inStep([] {
        Harness h;
        Problem p = rosenbrock();
        Problem r = p;
        p.f = [r](const double* x, double* f) {
            if (x[0] > 0) static_cast<ZRTCORE*>(zavh::hostVector()->rtn[ZRT_CORE])->xsteprc(1016, 0);
            return r.f(x, f);
        };
        std::vector<double> x{-1.2, 1.0};
        h.run(p, x);
        ADD_FAILURE() << "the step went on";
    });
    EXPECT_EQ(code, ZRC_NOMEM);
}
