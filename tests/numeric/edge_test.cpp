// Edge values listed for the elementary, normal, gamma and beta routines.
#include "numeric/elementary.h"
#include "numeric/gamma_beta.h"
#include "numeric/linkderiv.h"
#include "numeric/missing.h"
#include "numeric/normal.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

// Three independent tests pin what the routines return at the ends of their domains, where a
// sentinel, a status code or an exact limit stands in for the ordinary formula. Exact limits are
// compared with EXPECT_EQ, computed values with a tolerance. In the gamma and beta test ASSERT_EQ
// guards each successful call that writes through pointers, because p, q, d, x and l are reused
// and a failed call could leave an earlier result to be compared.
TEST(Edges, ElementaryAndNormal) {
    EXPECT_EQ(zlgamma(1.0), 0.0);
    EXPECT_EQ(zlgamma(2.0), 0.0);
    EXPECT_EQ(zlgamma(0.0), -99.0);
    EXPECT_NEAR(zlgamma(0.5), 0.5723649429247001, 2e-16);
    EXPECT_EQ(zlogbeta(0, 1), 99.0);
    EXPECT_EQ(znormcdf(0.0), 0.5);
    EXPECT_EQ(znormcdf(-40.0), 0.0);
    EXPECT_NEAR(znormcdf(1.96), 0.9750021048517795, 1e-15);
    EXPECT_EQ(znormquant(0.975), 1.9599639845400543);
    // The ends give finite values instead of infinities, and they are not symmetric: -37.64 at 0
    // against 7.94 at 1.
    EXPECT_EQ(znormquant(0.0), -37.64030867301702);
    EXPECT_EQ(znormquant(1.0), 7.941345326170997);
    double h = znormquant(0.5);
    EXPECT_EQ(h, 0.0);
    // -0.0 == 0.0 holds, so only the sign bit shows that the median comes back as negative zero.
    EXPECT_TRUE(std::signbit(h));
    EXPECT_NEAR(znormquant(1e-20), -9.262340089798408, 1e-12);
    double r = 0;
    EXPECT_EQ(zmills(5.0, &r), 0);
    EXPECT_NEAR(r, 0.19280810471531, 1e-14);
    EXPECT_NEAR(zexpm1(0.01), std::expm1(0.01), 2e-16 * 0.01);
    EXPECT_NEAR(zexpm1(0.010001), std::expm1(0.010001), 2e-14 * 0.01);
}

TEST(Edges, ProbitTails) {
    double in[1] = {25}, out[2] = {9, 9};
    ASSERT_EQ(zdnlpprobit(ZLINK_LOWER, in, nullptr, out), 0);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[1], 0.0);
    in[0] = -30;
    ASSERT_EQ(zdnlpprobit(ZLINK_LOWER, in, nullptr, out), 0);
    EXPECT_NEAR(out[0], -30.03, 0.005);
    // With r = phi(x)/Phi(x), -log Phi has derivatives -r and r(r + x). At x = -30, r is about
    // 30.033, so the second is near 1.
    EXPECT_DOUBLE_EQ(out[1], out[0] * (out[0] + 30));
    double iv[2] = {0, 1e-200}, o5[5];
    EXPECT_EQ(zdnlpprobit(ZLINK_INTERVAL, iv, nullptr, o5), 1);  // vanishing interval probability
    double cv[2] = {800, 0.1};
    EXPECT_EQ(zdnlpcll(ZLINK_DENSITY, cv, nullptr, o5), 1);  // argument overflow
    EXPECT_EQ(zdnlpcll(ZLINK_LOWER, cv, nullptr, o5), 0);
    EXPECT_EQ(o5[0], 0.0);
}

TEST(Edges, GammaBeta) {
    double p, q, d;
    ASSERT_EQ(zgammaratio(0, 2, &p, &q, &d), 0);
    EXPECT_EQ(p, 0.0);
    EXPECT_EQ(q, 1.0);
    EXPECT_EQ(d, 0.0);
    ASSERT_EQ(zgammaratio(0, 1, &p, &q, &d), 0);
    EXPECT_EQ(d, 1.0);
    ASSERT_EQ(zgammaratio(1, 0, &p, &q, &d), 0);
    EXPECT_EQ(p, 1.0);
    EXPECT_EQ(q, 0.0);
    EXPECT_EQ(zgammaratio(-1, 2, &p, &q, &d), 1);
    EXPECT_EQ(p, -2.0);
    EXPECT_EQ(q, -2.0);

    double ix;
    ASSERT_EQ(zbetaratio(0.3, 2, 3, &ix, &d), 0);
    // By the binomial sum, 6(0.09)(0.49) + 4(0.027)(0.7) + 0.0081 = 0.3483; the density is
    // 12(0.3)(0.49) = 1.764.
    EXPECT_NEAR(ix, 0.3483, 1e-15);
    EXPECT_NEAR(d, 1.764, 1e-14);
    ASSERT_EQ(zbetaratio(0.5, 0.5, 0.5, &ix, &d), 0);
    EXPECT_NEAR(ix, 0.5, 1e-15);
    EXPECT_EQ(zbetaratio(1.5, 2, 2, &ix, &d), -1);
    EXPECT_EQ(ix, -1.0);

    EXPECT_NEAR(zchisqsdf(3.841458820694124, 1), 0.05, 1e-12);
    EXPECT_EQ(zfsdf(0, 3, 10), 1.0);

    double x;
    ASSERT_EQ(zchisqquant(0.95, 1, &x), 0);
    EXPECT_NEAR(x, 3.841458820694124, 1e-6 * 3.84);
    EXPECT_EQ(zchisqquant(0.9999999999999, 1, &x), 1);
    ASSERT_EQ(zchisqquant(0.0, 3, &x), 0);
    EXPECT_EQ(x, 0.0);
    ASSERT_EQ(zbetaquant(0.5, 1, 1, &x), 0);
    EXPECT_NEAR(x, 0.5, 1e-12);
    ASSERT_EQ(zbetaquant(0.9, 2, 3, &x), 0);
    EXPECT_NEAR(x, 0.6795, 5e-5);

    double l;
    ASSERT_EQ(zlgampdf(0, 2, &l), 0);
    // The density is 0 here, so its log has no finite value: the result is missing, yet the status
    // stays 0.
    EXPECT_EQ(std::bit_cast<uint64_t>(l), ZMISSING_BITS);
    ASSERT_EQ(zlgampdf(0, 1, &l), 0);
    EXPECT_EQ(l, 0.0);
    EXPECT_EQ(zlgampdf(-1, 1, &l), 1);
    ASSERT_EQ(zlbetapdf(1, 2, 1, &l), 0);
    EXPECT_DOUBLE_EQ(l, std::log(2.0));
    EXPECT_EQ(zlbetapdf(0.5, 0, 1, &l), 1);
}
