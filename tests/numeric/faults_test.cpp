// Mended faults: each case fails on the old behaviour, with a line saying what went wrong.
#include "numeric/exp.h"
#include "numeric/gamma_beta.h"
#include "numeric/linkderiv.h"
#include "numeric/missing.h"
#include "numeric/noncentral.h"
#include "numeric/normal.h"
#include "numeric/packed.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

namespace {
bool is_ordinary_missing(double v) { return std::bit_cast<uint64_t>(v) == ZMISSING_BITS; }
}  // namespace

TEST(MendedFaults, LogFProbNormalFallbackSd) {
    // The normal fall-back took the square root of 2 only, not of the whole ratio, so its standard
    // deviation was far too small: sd = m sqrt(2 (d1 + d2 - 2) / (d1 (d2 - 4))).
    double d1 = 4e9, d2 = 4e9;  // beyond the direct evaluator and both chi-square limits
    double m = d2 / (d2 - 2);
    double sd = m * std::sqrt(2 * (d1 + d2 - 2) / (d1 * (d2 - 4)));
    double x = m + 3 * sd;
    double lo, up;
    ASSERT_EQ(zlogfprob(x, d1, d2, 0, &lo, &up), 0);
    double want_lo, want_up, lp;
    zlognormcdf(3.0, &want_lo, &want_up, &lp);
    EXPECT_NEAR(up, want_up, 1e-6);
    EXPECT_NEAR(lo, want_lo, 1e-9);
}

TEST(MendedFaults, LogFProbNoNormalApproximationForSmallD2) {
    // With d2 <= 4 the normal approximation does not exist; it divided by zero or used a negative sd.
    double lo = 1, up = 1;
    EXPECT_EQ(zlogfprob(1.5, 3, 0.0005, 0, &lo, &up), 1);
    EXPECT_TRUE(is_ordinary_missing(lo));
    EXPECT_TRUE(is_ordinary_missing(up));
}

TEST(MendedFaults, BetaRatioStatusOneGivesMissing) {
    // Shapes above 2147483647 returned status 1 with both outputs left as they were.
    double ix = 123.0, dens = 456.0;
    EXPECT_EQ(zbetaratio(0.5, 3e9, 2.0, &ix, &dens), 1);
    EXPECT_TRUE(is_ordinary_missing(ix));
    EXPECT_TRUE(is_ordinary_missing(dens));
}

TEST(MendedFaults, FsdfFailuresAreMissingNotProbabilities) {
    // zfsdf returned -1 (bad arguments) and -2 (failed beta ratio), which callers printed as p-values.
    struct Case {
        const char* id;
        double x, m, n;
    };
    const Case cases[] = {
        {"negative-x", -1, 3, 10},
        {"zero-df1", 2, 0, 10},
        {"negative-df2", 2, 3, -1},
        {"beta-ratio-fails", 1, 3, 5e9},
    };
    for (const Case& c : cases) EXPECT_TRUE(is_ordinary_missing(zfsdf(c.x, c.m, c.n))) << c.id;
    EXPECT_EQ(zfsdf(0, 3, 10), 1.0);
}

TEST(MendedFaults, PackedIndexIn64Bits) {
    // The packed index was formed in 32 bits and wrapped for orders above 65535.
    EXPECT_EQ(zpackidx(70000, 3), int64_t{70000} * 70001 / 2 + 3);
    EXPECT_EQ(zpackidx(3, 70000), int64_t{2450035003});
    EXPECT_GT(zpackidx(100000, 100000), int64_t{0});
}

TEST(MendedFaults, CloglogLowerTailFarLeftGivesTrueDerivatives) {
    // Below x = -70.978 mode -2 stored -e^x for both derivatives; -log F(x) has derivatives
    // d1 = -(1 - e^x/2 + ...) -> -1 and d2 = e^x/2 - ... -> 0.
    struct Case {
        const char* id;
        double x;
    };
    const Case cases[] = {{"-71", -71.0}, {"-80", -80.0}, {"-500", -500.0}, {"-800", -800.0}};
    for (const Case& c : cases) {
        double in[1] = {c.x}, out[2] = {};
        ASSERT_EQ(zdnlpcll(ZLINK_LOWER, in, nullptr, out), 0) << c.id;
        EXPECT_EQ(out[0], -1.0) << c.id;
        EXPECT_NEAR(out[1], std::exp(c.x) / 2, 1e-15 * std::exp(c.x)) << c.id;
    }
    // Continuous across the old boundary.
    double a[1] = {-70.9782712893384 + 1e-9}, b[1] = {-70.9782712893384 - 1e-9}, oa[2], ob[2];
    zdnlpcll(ZLINK_LOWER, a, nullptr, oa);
    zdnlpcll(ZLINK_LOWER, b, nullptr, ob);
    EXPECT_EQ(oa[0], ob[0]);
    EXPECT_NEAR(oa[1], ob[1], 1e-8 * oa[1]);
}

TEST(MendedFaults, LogFProbLargeD1KeepsTheNoncentrality) {
    // Beyond the direct evaluator with d1 large, chi-square(d1, lambda) / d1 tends to 1 + lambda/d1:
    // F tends to 1.5 * 10 / chi-square(10) here, and P(F <= 1.5) = P(chi-square(10) >= 10)
    // = e^-5 (1 + 5 + 5^2/2 + 5^3/6 + 5^4/24). The limit dropped lambda: it gave P(chi-square(10) >= 6.67).
    double lo, up;
    ASSERT_EQ(zlogfprob(1.5, 4e9, 10, 2e9, &lo, &up), 0);
    // (to the chi-square evaluator's relative accuracy, 1.05e-8)
    EXPECT_NEAR(lo, -0.8198600776149131, 1e-8);
    EXPECT_NEAR(up, -0.5806997496314212, 1e-8);
    // Without noncentrality the limit is the central one.
    ASSERT_EQ(zlogfprob(1.0, 4e9, 10, 0, &lo, &up), 0);
    EXPECT_NEAR(lo, -0.8198600776149131, 1e-8);
}
