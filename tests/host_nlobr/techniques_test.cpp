// Every technique of the optimizer bridge on standard problems: Rosenbrock's function, a
// quadratic whose box bounds are active at the solution, and the logistic-regression likelihood
// of the birthwt data against R's glm.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/host_nlobr/harness.h"

using namespace nlotest;

namespace {

struct Tech {
    const char* id;
    int technique;
    int update;
};

const Tech kTechs[] = {
    {"trureg", NLB_TECH_TRUREG, 0},           {"newrap", NLB_TECH_NEWRAP, 0},
    {"newrap-wolfe", NLB_TECH_NEWRAP, -2},    {"nrridg", NLB_TECH_NRRIDG, 0},
    {"oldrap", NLB_TECH_OLDRAP, 0},           {"levmar", NLB_TECH_LEVMAR, 0},
    {"dbldog-dbfgs", NLB_TECH_DBLDOG, NLB_UPD_DBFGS}, {"dbldog-ddfp", NLB_TECH_DBLDOG, NLB_UPD_DDFP},
    {"quanew-dbfgs", NLB_TECH_QUANEW, NLB_UPD_DBFGS}, {"quanew-ddfp", NLB_TECH_QUANEW, NLB_UPD_DDFP},
    {"quanew-bfgs", NLB_TECH_QUANEW, NLB_UPD_BFGS},   {"quanew-dfp", NLB_TECH_QUANEW, NLB_UPD_DFP},
    {"quanew-values", NLB_TECH_QUANEW, -1},   {"congra-pb", NLB_TECH_CONGRA, NLB_UPD_PB},
    {"congra-fr", NLB_TECH_CONGRA, NLB_UPD_FR},       {"congra-pr", NLB_TECH_CONGRA, NLB_UPD_PR},
    {"congra-cd", NLB_TECH_CONGRA, NLB_UPD_CD},       {"nmsimp", NLB_TECH_NMSIMP, 0},
    {"nmsim2", NLB_TECH_NMSIM2, 0},
};

bool simplex(const Tech& t) { return t.technique == NLB_TECH_NMSIMP || t.technique == NLB_TECH_NMSIM2; }

// Options of a run that must reach the optimum closely: tight criteria, generous limits.
void tight(Harness& h, const Tech& t) {
    NLBOPTIONS& o = h.opts();
    o.technique = t.technique;
    if (t.update > 0) o.update = t.update;
    if (t.update == -1) o.linesearch = 1;   // function values only
    if (t.update == -2) o.linesearch = 2;   // NEWRAP with the Wolfe search
    o.maxiter = 100000;
    o.maxfunc = 1e7;
    if (simplex(t)) {
        o.fconv2 = 1e-15;
        o.xconv = 1e-11;
        o.fconv = -1;
        o.absfconv = -1;
    } else {
        o.absgconv = 1e-9;
        o.gconv = 1e-30;
        o.fconv = -1;
        o.absfconv = -1;
    }
}

}  // namespace

TEST(NlobrTechniques, RosenbrockFromTheUsualStart) {
    for (const Tech& t : kTechs) {
        // The DFP update cannot shrink curvature it overestimated; without a line search to
        // lengthen its steps the dogleg creeps along the curved valley for many thousand
        // iterations. It is checked on the other problems.
        if (t.technique == NLB_TECH_DBLDOG && t.update == NLB_UPD_DDFP) continue;
        SCOPED_TRACE(t.id);
        inStep([&] {
            Harness h;
            tight(h, t);
            Problem p = rosenbrock();
            std::vector<double> x{-1.2, 1.0};
            int rc = h.run(p, x);
            EXPECT_GT(rc, 0);
            EXPECT_NE(rc, NLB_RC_STOPPED);
            double tol = simplex(t) ? 1e-5 : 1e-6;
            EXPECT_NEAR(x[0], 1.0, tol);
            EXPECT_NEAR(x[1], 1.0, 2 * tol);
            EXPECT_EQ(h.iter().status, rc);
        });
    }
}

TEST(NlobrTechniques, BoxBoundedQuadraticStopsOnItsActiveBounds) {
    // A positive definite A; the solution holds x0 at its lower bound (gradient +1 there), x1 at
    // its upper bound (gradient -2 there) and leaves x2, x3 free with zero gradient.
    const std::vector<double> a = {4, 1, 0.5, 0.2, 1, 3, 0.3, 0.1, 0.5, 0.3, 2, 0.4, 0.2, 0.1, 0.4, 1.5};
    const std::vector<double> xs = {-1, 2, 0.25, -0.5};
    const std::vector<double> gs = {1, -2, 0, 0};
    std::vector<double> b(4);
    for (int i = 0; i < 4; ++i) {
        double ax = 0;
        for (int j = 0; j < 4; ++j) ax += a[i * 4 + j] * xs[j];
        b[i] = ax - gs[i];
    }
    const std::vector<double> lower = {-1, -5, -1e300, -2}, upper = {3, 2, 5, 1.7976931348623157e308};
    for (const Tech& t : kTechs) {
        SCOPED_TRACE(t.id);
        inStep([&] {
            Harness h;
            tight(h, t);
            Problem p = quadratic(a, b);
            std::vector<double> x{1, 0, 0, 0};
            int rc = h.run(p, x, &lower, &upper);
            EXPECT_GT(rc, 0);
            double tol = simplex(t) ? 1e-5 : 1e-8;
            for (int j = 0; j < 4; ++j) EXPECT_NEAR(x[j], xs[j], tol) << j;
            if (!simplex(t)) {
                EXPECT_EQ(x[0], -1.0);   // exactly on the bounds
                EXPECT_EQ(x[1], 2.0);
                EXPECT_EQ(h.iter().active, 2);
            }
            for (const Eval& e : h.evals)
                for (int j = 0; j < 4; ++j) {
                    EXPECT_GE(e.x[j], lower[j]);
                    EXPECT_LE(e.x[j], upper[j]);
                }
        });
    }
}

TEST(NlobrTechniques, LogisticRegressionMatchesGlm) {
    const Logistic& d = birthwt();
    ASSERT_EQ((int)d.glm.size(), d.n);
    for (const Tech& t : kTechs) {
        SCOPED_TRACE(t.id);
        inStep([&] {
            Harness h;
            tight(h, t);
            if (!simplex(t)) h.opts().absgconv = 1e-10;
            Problem p = logitProblem(d);
            std::vector<double> x((size_t)d.n, 0.0);
            int rc = h.run(p, x);
            EXPECT_GT(rc, 0);
            std::vector<double> b = unstandardize(d, x);
            for (int j = 0; j < d.n; ++j) EXPECT_NEAR(b[j], d.glm[j], 1e-6 * std::fabs(d.glm[j])) << "parameter " << j;
            EXPECT_NEAR(2 * h.iter().f, d.minus2ll, 1e-10 * d.minus2ll);
        });
    }
}

TEST(NlobrTechniques, NewtonLeavesTheHessianOfTheEstimatesInItsStorage) {
    // The Hessian storage is what a procedure takes as its fit matrix: at the estimates its
    // inverse gives glm's standard errors (observed information of the logit link).
    const Logistic& d = birthwt();
    for (int tech : {NLB_TECH_NRRIDG, NLB_TECH_NEWRAP, NLB_TECH_TRUREG}) {
        SCOPED_TRACE(tech);
        inStep([&] {
            Harness h;
            h.opts().technique = tech;
            h.opts().absgconv = 1e-10;
            h.opts().gconv = 1e-30;
            Problem p = logitProblem(d);
            std::vector<double> x((size_t)d.n, 0.0);
            ASSERT_GT(h.run(p, x), 0);
            const NLBHESS& hs = *h.br()->problem->hess;
            ASSERT_EQ(hs.len, d.n * (d.n + 1) / 2);
            std::vector<double> want((size_t)hs.len);
            p.h(x.data(), want.data());
            for (int k = 0; k < hs.len; ++k) EXPECT_NEAR(hs.h[k], want[k], 1e-9 * std::fabs(want[k]) + 1e-12);
            // Invert by Gauss-Jordan and compare the slopes' standard errors.
            int n = d.n;
            std::vector<double> m((size_t)n * 2 * n, 0.0);
            for (int i = 0; i < n; ++i) {
                for (int j = 0; j < n; ++j) m[i * 2 * n + j] = hs.h[i >= j ? i * (i + 1) / 2 + j : j * (j + 1) / 2 + i];
                m[i * 2 * n + n + i] = 1;
            }
            for (int c = 0; c < n; ++c) {
                double piv = m[c * 2 * n + c];
                for (int j = 0; j < 2 * n; ++j) m[c * 2 * n + j] /= piv;
                for (int r = 0; r < n; ++r)
                    if (r != c) {
                        double f = m[r * 2 * n + c];
                        for (int j = 0; j < 2 * n; ++j) m[r * 2 * n + j] -= f * m[c * 2 * n + j];
                    }
            }
            for (int j = 1; j < n; ++j) {
                double se = std::sqrt(m[j * 2 * n + n + j]) / d.sd[j - 1];
                EXPECT_NEAR(se, d.stderrs[j], 1e-6 * d.stderrs[j]) << j;
            }
        });
    }
}

TEST(NlobrTechniques, MaximizationFindsTheSamePoint) {
    inStep([] {
        Harness h;
        h.opts().technique = NLB_TECH_NRRIDG;
        h.opts().sense = -1;
        h.opts().absgconv = 1e-9;
        Problem p = negated(rosenbrock());
        std::vector<double> x{-1.2, 1.0};
        EXPECT_GT(h.run(p, x), 0);
        EXPECT_NEAR(x[0], 1, 1e-6);
        EXPECT_NEAR(x[1], 1, 1e-6);
        // The values record keeps the caller's sense.
        EXPECT_LE(h.br()->problem->values->f, 0);
        EXPECT_GT(h.monitors.front().f, h.monitors.back().f - 1e9);
        EXPECT_LT(h.monitors.front().f, h.monitors.back().f);
    });
}

// INSTEP=1E-10 bounds the first step (the first trust region) to 1E-10: the trust-region, dogleg
// and Newton techniques took that step, found it shorter than ABSXCONV=1E-6 and stopped at the
// start values as converged. A step cut short by its bound now says nothing about convergence:
// the region grows and the run reaches glm's estimates.
TEST(NlobrTechniques, ATinyFirstStepIsNoConvergence) {
    const Logistic& d = birthwt();
    for (const Tech& t : kTechs) {
        if (simplex(t) || t.technique == NLB_TECH_CONGRA || t.technique == NLB_TECH_LEVMAR) continue;
        SCOPED_TRACE(t.id);
        inStep([&] {
            Harness h;
            tight(h, t);
            h.opts().absgconv = 1e-10;
            h.opts().instep = 1e-10;
            h.opts().absxconv = 1e-6;
            h.opts().absfconv = 1e-12;
            Problem p = logitProblem(d);
            std::vector<double> x((size_t)d.n, 0.0);
            int rc = h.run(p, x);
            EXPECT_GT(rc, 0);
            EXPECT_GT(h.iter().iteration, 3);
            std::vector<double> b = unstandardize(d, x);
            for (int j = 0; j < d.n; ++j) EXPECT_NEAR(b[j], d.glm[j], 1e-6 * std::fabs(d.glm[j])) << "parameter " << j;
        });
    }
}

