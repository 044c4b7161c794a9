// Edge cases of the distribution records, the noncentral routines and the Bessel function.
#include "numeric/bessel.h"
#include "numeric/distrec.h"
#include "numeric/missing.h"
#include "numeric/noncentral.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>

// Checks the distribution records and the Bessel function where a closed form, a limit or a
// refusal fixes the answer, with no fixture values. Each test zero-initialises a record, sets its
// inputs, calls the routine and reads the results from the same record, so unset fields such as
// lambda count as 0. A log of zero appears in two forms: -DBL_MAX from the gamma and F records,
// and the pattern ZLOGZERO_BITS from the beta record, zlogfprob and the Bessel function. The
// pattern is compared as bits, which holds whatever double it encodes.
TEST(GammaRecord, EdgeCases) {
    ZGAMREC r{};
    r.request = 1;
    r.x = 1.920729410347062;  // the 5 % point of chi-square(1), halved
    r.a = 0.5;
    ASSERT_EQ(zgamdist(&r), 0);
    EXPECT_NEAR(r.logupper, std::log(0.05), 1e-9 * std::fabs(std::log(0.05)));

    ZGAMREC z{};
    z.request = 1;
    z.x = 0;
    z.a = 0.5;
    ASSERT_EQ(zgamdist(&z), 0);
    EXPECT_EQ(z.loglower, -DBL_MAX);
    EXPECT_EQ(z.logupper, 0.0);
    // For a shape below 1 the density grows without bound as x falls to 0, so its log is capped at
    // DBL_MAX.
    EXPECT_EQ(z.logdens, DBL_MAX);

    // x = 1 and a = 2 are valid, so only the mask can cause the refusal.
    for (uint32_t mask : {0u, 16u}) {
        ZGAMREC m{};
        m.request = mask;
        m.x = 1;
        m.a = 2;
        EXPECT_EQ(zgamdist(&m), 1) << mask;
    }
    ZGAMREC s{};
    s.request = 1;
    s.x = 1;
    s.a = 1e-10;  // shape must exceed 1e-9
    EXPECT_EQ(zgamdist(&s), 1);
}

TEST(GammaRecord, IntegralAgreesWithTail) {
    ZGAMREC t{};
    t.request = 1;
    t.x = 7.5;
    t.a = 3.25;
    t.tol = 1e-15;
    ASSERT_EQ(zgamtail(&t), 0);
    ZGAMREC i{};
    i.request = 1;
    i.x = 7.5;
    i.a = 3.25;
    i.tol = 1e-15;
    ASSERT_EQ(zgamint(&i), 0);
    EXPECT_NEAR(i.logupper, t.logupper, 1e-12);
    // Shows that the agreement above comes from the integral and not from another evaluator.
    EXPECT_EQ(i.method, ZGAM_INTEGRAL);
}

TEST(BetaRecord, MaskAndShapes) {
    ZBETAREC r{};
    r.x = 0.3;
    r.a = 2;
    r.b = 3;
    ASSERT_EQ(zbetadist(&r), 0);  // mask 0 is taken as 1
    EXPECT_EQ(r.request, 1u);
    // For shapes 2 and 3 this is P(at least 2 of 4) at 0.3: 0.2646 + 0.0756 + 0.0081 = 0.3483.
    EXPECT_NEAR(std::exp(r.loglower), 0.3483, 1e-12);
    EXPECT_EQ(r.x, 0.3);  // restored
    EXPECT_EQ(r.momset, 1u);
    EXPECT_DOUBLE_EQ(r.mean, 0.4);

    ZBETAREC bad{};
    bad.x = 0.3;
    bad.a = 0;
    bad.b = 3;
    EXPECT_EQ(zbetadist(&bad), 1);
    ZBETAREC zero{};
    zero.x = 0;
    zero.a = 2;
    zero.b = 3;
    EXPECT_EQ(zbetadist(&zero), 1);  // x = 0 with a != 1
    ZBETAREC one{};
    one.x = 0;
    one.a = 1;
    one.b = 3;
    ASSERT_EQ(zbetadist(&one), 0);
    EXPECT_EQ(std::bit_cast<uint64_t>(one.loglower), ZLOGZERO_BITS);
    // With a = 1 the density is 3(1 - x)^2, which is 3 at x = 0.
    EXPECT_DOUBLE_EQ(one.logdens, std::log(3.0));
}

TEST(Noncentral, LogFProbEdges) {
    double lo = 7, up = 7;
    ASSERT_EQ(zlogfprob(0, 3, 10, 0, &lo, &up), 0);
    EXPECT_EQ(std::bit_cast<uint64_t>(lo), ZLOGZERO_BITS);
    EXPECT_EQ(up, 0.0);

    struct Case {
        const char* id;
        double x, d1, d2, lambda;
    };
    // Each row spoils one argument and keeps the others valid.
    const Case bad[] = {{"x", -1, 3, 10, 0}, {"d1", 1, 0, 10, 0}, {"d2", 1, 3, -2, 0}, {"lambda", 1, 3, 10, -1}};
    for (const Case& c : bad) {
        // The 7s are markers: a refused call must leave both outputs as they were.
        lo = up = 7;
        EXPECT_EQ(zlogfprob(c.x, c.d1, c.d2, c.lambda, &lo, &up), ZLOGF_BADARGS) << c.id;
        EXPECT_EQ(lo, 7.0) << c.id;
        EXPECT_EQ(up, 7.0) << c.id;
    }
}

TEST(Noncentral, LogFProbChiSquareLimit) {
    // d2 beyond the direct evaluator: the chi-square(3) tails at 3x.
    double lo, up;
    ASSERT_EQ(zlogfprob(2.1, 3, 3e9, 0, &lo, &up), 0);
    ZNCHIREC c{};
    c.request = 1;
    c.x = 2.1 * 3;
    c.k = 3;
    // The tails are compared for exact equality below, so this tolerance has to lead to the same
    // stopping point as the one zlogfprob uses.
    c.tol = 1.053671212772351e-8;
    ASSERT_EQ(znchidist(&c), 0);
    EXPECT_EQ(lo, c.loglower);
    EXPECT_EQ(up, c.logupper);
}

TEST(Noncentral, FRecordAtZero) {
    ZNCFREC r{};
    r.request = 1;
    r.x = 0;
    r.d1 = 1;
    r.d2 = 10;
    ASSERT_EQ(zncfdist(&r), 0);
    EXPECT_EQ(r.logdens, DBL_MAX);
    EXPECT_EQ(r.loglower, -DBL_MAX);
    EXPECT_EQ(r.logupper, 0.0);
    ZNCFREC t{};
    t.request = 1;
    t.x = 0;
    t.d1 = 2;
    t.d2 = 10;
    ASSERT_EQ(zncfdist(&t), 0);
    // With d1 = 2 the density at 0 is 1, between the unbounded case d1 = 1 and the zero density of
    // larger d1.
    EXPECT_EQ(t.logdens, 0.0);
    ZNCFREC m{};
    m.request = 1;
    m.x = 1;
    m.d1 = 3;
    // The mean d2 / (d2 - 2) = 3 exists, but a variance needs d2 > 4, so sd is missing while the
    // call still succeeds.
    m.d2 = 3;  // no variance
    ASSERT_EQ(zncfdist(&m), 0);
    EXPECT_DOUBLE_EQ(m.mean, 3.0);
    EXPECT_EQ(std::bit_cast<uint64_t>(m.sd), ZMISSING_BITS);
}

TEST(Noncentral, ChiSquareRequestAndMethod) {
    for (uint32_t req : {0u, 16u}) {
        ZNCHIREC r{};
        r.request = req;
        r.x = 3;
        r.k = 2;
        r.lambda = 1;
        EXPECT_EQ(znchidist(&r), 1) << req;
    }
    // lambda = 600 goes through the integral, lambda = 400 through the series.
    ZNCHIREC big{};
    big.request = 1;
    big.x = 700;
    big.k = 5;
    big.lambda = 600;
    ASSERT_EQ(znchidist(&big), 0);
    // The record starts zeroed, so a nonzero nhalv shows that the integral ran.
    EXPECT_GE(big.integ.nhalv, 1);
    ZNCHIREC small{};
    small.request = 1;
    small.x = 300;
    small.k = 5;
    small.lambda = 400;
    ASSERT_EQ(znchidist(&small), 0);
    EXPECT_EQ(small.integ.nhalv, 0);
    EXPECT_DOUBLE_EQ(small.mean, 405.0);
}

TEST(Bessel, Edges) {
    ZBESSREC r{};
    ASSERT_EQ(zlogbesseli(&r), 0);  // x = 0, nu = 0
    EXPECT_EQ(r.result, 0.0);
    ZBESSREC o{};
    // I_1(0) = 0, whereas I_0(0) = 1 gave a log of 0 above.
    o.nu = 1;
    ASSERT_EQ(zlogbesseli(&o), 0);
    EXPECT_EQ(std::bit_cast<uint64_t>(o.result), ZLOGZERO_BITS);
    ZBESSREC n{};
    n.x = -1;
    EXPECT_EQ(zlogbesseli(&n), 1);
    EXPECT_EQ(n.result, -DBL_MAX);
    ZBESSREC v{};
    v.x = 1;
    v.nu = -0.5;
    EXPECT_EQ(zlogbesseli(&v), 1);
}
