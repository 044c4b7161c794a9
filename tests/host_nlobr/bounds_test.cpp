// Bounds: the cumulative-logit likelihood of an ordinal target whose middle level is empty,
// optimized on the increments of its cut points with the lower bound 1.053671212772351e-8, as a
// procedure passes it; start values outside the box; bounds that cannot hold.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "tests/host_nlobr/harness.h"
#include "zav/missing.h"

using namespace nlotest;

namespace {

// Tests compare the final x[1] with this by EXPECT_EQ, so a parameter on its bound must hold this
// very double, not a neighbour.
constexpr double kIncrement = 1.053671212772351e-8;

// Saturates at both ends: at z = -1000 the exponential overflows to infinity and the result is 0,
// and from about z = 37 on the result rounds to 1. The objective has to catch both before it takes
// logarithms.
double logistic(double z) { return 1 / (1 + std::exp(-z)); }

// Counts 30, 0, 70 of three ordered levels; parameters: the first cut point c1 and the increment
// d (c2 = c1 + d). The likelihood falls as d shrinks, so d ends on its bound.
Problem emptyMiddleLevel() {
    Problem p;
    p.n = 2;
    const double n0 = 30, n2 = 70;
    // The empty level contributes no term in f2 - f1, so nothing in the objective itself keeps the
    // increment positive; the bound alone does. At the start (-1, 2), f1 is 0.269 and 1 - f2 is
    // 0.269 too, which gives f = 100 * 1.3133 = 131.33.
    p.f = [=](const double* x, double* f) {
        double f1 = logistic(x[0]), f2 = logistic(x[0] + x[1]);
        // Returning false reports a point without a value instead of handing back an infinite one.
        // The negated comparisons also catch a NaN, which f1 <= 0 would let through.
        if (!(f1 > 0) || !(f2 < 1)) return false;
        *f = -n0 * std::log(f1) - n2 * std::log(1 - f2);
        return true;
    };
    p.g = [=](const double* x, double* g) {
        double f1 = logistic(x[0]), f2 = logistic(x[0] + x[1]);
        double a = -n0 * (1 - f1), b = n2 * f2;   // derivatives in c1 and in c2
        // x[0] moves both cut points and x[1] only the second, hence the sum here and b alone
        // below. At (-1, 2): a = -21.93, b = 51.17, so the gradient is (29.24, 51.17).
        g[0] = a + b;
        g[1] = b;
        return true;
    };
    p.h = [=](const double* x, double* h) {
        double f1 = logistic(x[0]), f2 = logistic(x[0] + x[1]);
        double a = n0 * f1 * (1 - f1), b = n2 * f2 * (1 - f2);
        // Packed lower triangle by rows: (1,1), (2,1), (2,2), three values for two parameters. The
        // curvature b of the second cut point enters all of them because c2 = x[0] + x[1].
        h[0] = a + b;
        h[1] = b;
        h[2] = b;
        return true;
    };
    return p;
}

}  // namespace

TEST(NlobrBounds, AnIncrementEndsExactlyOnItsLowerBound) {
    const std::vector<double> lower = {-DBL_MAX, kIncrement}, upper = {DBL_MAX, DBL_MAX};
    // With the increment practically 0 both cut points coincide, and the gradient in c1 vanishes
    // where 100 * F = 30. So F = 0.3 and c1 is about -0.847; the tiny increment shifts this by
    // less than 1e-8, far inside the tolerances below.
    const double c1 = std::log(0.3 / 0.7);
    for (int tech : {NLB_TECH_TRUREG, NLB_TECH_NEWRAP, NLB_TECH_NRRIDG, NLB_TECH_OLDRAP, NLB_TECH_LEVMAR, NLB_TECH_DBLDOG,
                     NLB_TECH_QUANEW, NLB_TECH_CONGRA, NLB_TECH_NMSIMP, NLB_TECH_NMSIM2}) {
        SCOPED_TRACE(tech);
        inStep([&] {
            Harness h;
            h.opts().technique = tech;
            h.opts().maxiter = 10000;
            h.opts().maxfunc = 1e6;
            // Both gradient tolerances are tiny because the checks below want c1 to within 1e-6
            // from the derivative techniques.
            h.opts().absgconv = 1e-10;
            h.opts().gconv = 1e-30;
            Problem p = emptyMiddleLevel();
            std::vector<double> x{-1, 2};
            int rc = h.run(p, x, &lower, &upper);
            EXPECT_GT(rc, 0);
            bool simplex = tech == NLB_TECH_NMSIMP || tech == NLB_TECH_NMSIM2;
            if (simplex) {
                // The simplex techniques work from function values alone and are only asked to
                // come close to the bound: 1e-6 is about 95 times the bound itself. The number of
                // active bounds is not checked for them.
                EXPECT_NEAR(x[1], kIncrement, 1e-6);
                EXPECT_NEAR(x[0], c1, 1e-4);
            } else {
                EXPECT_EQ(x[1], kIncrement);
                EXPECT_NEAR(x[0], c1, 1e-6);
                EXPECT_EQ(h.iter().active, 1);
            }
            // Holds for the points on the way too, not just for the result: no trial point may
            // reach the callbacks with the increment below its bound.
            for (const Eval& e : h.evals) EXPECT_GE(e.x[1], kIncrement);
        });
    }
}

TEST(NlobrBounds, StartValuesOutsideTheBoxAreMovedIntoIt) {
    const std::vector<double> lower = {-DBL_MAX, kIncrement}, upper = {DBL_MAX, DBL_MAX};
    std::vector<std::string> log;
    inStep(
        [&] {
            Harness h;
            h.opts().technique = NLB_TECH_NRRIDG;
            Problem p = emptyMiddleLevel();
            // Only the second value violates its bound, so the note below counts 1 parameter.
            std::vector<double> x{-1, -0.5};
            EXPECT_GT(h.run(p, x, &lower, &upper), 0);
            ASSERT_FALSE(h.evals.empty());
            // The very first evaluation is already on the bound, so the move has to come before
            // any callback sees the start vector.
            EXPECT_EQ(h.evals.front().x[1], kIncrement);
        },
        &log);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "NOTE: The start value of 1 parameter lies outside its bounds and is moved to the nearest bound.");
}

TEST(NlobrBounds, MissingAndExtremeBoundsAreNoBounds) {
    const double miss = zavmiss::value('.');
    // Each parameter gets one missing bound and one at the extreme of double, on opposite sides,
    // so both markers are tried as lower and as upper bound. The run must then reach the free
    // minimum at (1, 1) with no bound active.
    const std::vector<double> lower = {miss, -DBL_MAX}, upper = {DBL_MAX, miss};
    inStep([&] {
        Harness h;
        h.opts().technique = NLB_TECH_NRRIDG;
        Problem p = rosenbrock();
        std::vector<double> x{-1.2, 1.0};
        EXPECT_GT(h.run(p, x, &lower, &upper), 0);
        EXPECT_NEAR(x[0], 1, 1e-4);
        EXPECT_EQ(h.iter().active, 0);
    });
}

TEST(NlobrBounds, BoundsThatCannotHoldRefuseTheRun) {
    struct {
        const char* id;
        std::vector<double> lower, upper;
        bool vectors;
        const char* error;
    } cases[] = {
        {"crossed", {0, 2}, {1, 1}, true,
         "ERROR: The optimization cannot run: the lower bound of parameter 2 lies above its upper bound."},
        {"no-vectors", {}, {}, false, "ERROR: The optimization cannot run: the bounds switch is set without bound vectors."},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.id);
        std::vector<std::string> log;
        inStep(
            [&] {
                Harness h;
                Problem p = rosenbrock();
                std::vector<double> x{0.5, 0.5};
                if (c.vectors) {
                    EXPECT_EQ(h.run(p, x, &c.lower, &c.upper), NLB_RC_NOSETUP);
                } else {
                    // Sets the switch by hand, because this run passes no vectors along with it.
                    h.opts().bounds = 1;
                    EXPECT_EQ(h.run(p, x), NLB_RC_NOSETUP);
                }
                // The refusal comes before the first evaluation, so a caller's routines are not
                // entered with an impossible box.
                EXPECT_TRUE(h.evals.empty());
            },
            &log);
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), c.error);
    }
}
