// The link functions at their guards: the values the fit and the prediction passes rely on at
// 0, in the far tails and at the overflow bounds, against closed forms.
#include <gtest/gtest.h>

#include <cmath>

#include "fitting/links.h"
#include "numeric/linkderiv.h"

namespace {

struct NlpCase {
    const char* id;
    ZNLPFN fn;
    int32_t mode;
    double in0, in1;
    double want;             // out[0]
    int32_t status;
};

const double kLog2 = std::log(2.0);

const NlpCase kNlp[] = {
    {"logit-density-0", znlplogit, ZLINK_DENSITY, 0, 0, 2 * kLog2, 0},
    {"logit-upper-0", znlplogit, ZLINK_UPPER, 0, 0, kLog2, 0},
    {"logit-lower-0", znlplogit, ZLINK_LOWER, 0, 0, kLog2, 0},
    {"logit-upper-800", znlplogit, ZLINK_UPPER, 800, 0, 800, 0},
    {"logit-lower-minus800", znlplogit, ZLINK_LOWER, -800, 0, 800, 0},
    {"logit-lower-800", znlplogit, ZLINK_LOWER, 800, 0, 0, 0},
    {"logit-interval-tiny-h", znlplogit, ZLINK_INTERVAL, 0, 1e-12,
     0 - (2e-12 * 1e10 - 24.025850929940457) + std::log(2.0) + std::log(2.0), 0},
    {"probit-density", znlpprobit, ZLINK_DENSITY, 1, 0, 0.5 + 0.9189385332046728, 0},
    {"probit-lower-0", znlpprobit, ZLINK_LOWER, 0, 0, kLog2, 0},
    {"probit-interval-h-below-guard", znlpprobit, ZLINK_INTERVAL, 0, 1e-9, 100, 0},
    {"cll-lower-400", znlpcll, ZLINK_LOWER, 400, 0, 0, 0},
    {"cll-upper-400", znlpcll, ZLINK_UPPER, 400, 0, 1.3407807929942596e154, 1},
    {"cll-upper-0", znlpcll, ZLINK_UPPER, 0, 0, 1, 0},
    {"cll-lower-minus30", znlpcll, ZLINK_LOWER, -30, 0, 30, 0},
};

TEST(Links, NegativeLogProbability) {
    for (const NlpCase& c : kNlp) {
        double in[2] = {c.in0, c.in1}, out = -1;
        EXPECT_EQ(c.fn(c.mode, in, nullptr, &out), c.status) << c.id;
        EXPECT_NEAR(out, c.want, 1e-12 * std::max(1.0, std::fabs(c.want))) << c.id;
    }
}

// The probit lower tail below -10 (continued fraction) joins the direct form at -10.
TEST(Links, ProbitTailIsContinuous) {
    double in = -10.0 + 1e-9, a = 0, b = 0;
    znlpprobit(ZLINK_LOWER, &in, nullptr, &a);
    in = -10.0;
    znlpprobit(ZLINK_LOWER, &in, nullptr, &b);
    EXPECT_NEAR(a, b, 1e-4 * a);
}

// The first derivative of -log F and -log(1 - F) is the difference quotient of nlp, the second
// derivative the difference quotient of the first, for every link.
TEST(Links, DerivativesMatchDifferences) {
    struct L {
        const char* id;
        int32_t link;
    } links[] = {{"logit", 0}, {"probit", 1}, {"cloglog", 2}};
    for (const L& l : links) {
        const ZLINK z = zlinkof(l.link);
        for (int32_t mode : {ZLINK_UPPER, ZLINK_LOWER})
            for (double x : {-3.0, -0.5, 0.0, 0.7, 2.5}) {
                const double h = 1e-5;
                double xp = x + h, xm = x - h, fp, fm, d[2], dp[2], dm[2];
                z.nlp(mode, &xp, nullptr, &fp);
                z.nlp(mode, &xm, nullptr, &fm);
                z.dnlp(mode, &x, nullptr, d);
                z.dnlp(mode, &xp, nullptr, dp);
                z.dnlp(mode, &xm, nullptr, dm);
                EXPECT_NEAR(d[0], (fp - fm) / (2 * h), 1e-7) << l.id << " mode " << mode << " x " << x;
                EXPECT_NEAR(d[1], (dp[0] - dm[0]) / (2 * h), 1e-6) << l.id << " mode " << mode << " x " << x;
            }
    }
}

TEST(Links, InverseLinksAtTheirGuards) {
    EXPECT_EQ(zinvcll(710), 1.0);
    double cdf = 0, dens = -1;
    zcdfcll(709.782712893384, &cdf, &dens);
    EXPECT_EQ(cdf, 1.0);
    EXPECT_EQ(dens, 0.0);
    EXPECT_DOUBLE_EQ(zinvlogit(-800), 0.0);
    EXPECT_DOUBLE_EQ(zinvlogit(0), 0.5);
    zcdflogit(-2.0, &cdf, &dens);
    EXPECT_NEAR(cdf, 1 / (1 + std::exp(2.0)), 1e-16);
    EXPECT_NEAR(dens, std::exp(-2.0) / std::pow(1 + std::exp(-2.0), 2), 1e-16);
    // The start value of a binary intercept is the link of the event share.
    EXPECT_NEAR(zinvlogit(zlinkinv(0, 0.3)), 0.3, 1e-15);
    EXPECT_NEAR(zinvcll(zlinkinv(2, 0.3)), 0.3, 1e-15);
}

}  // namespace

namespace {

// The interval mode: -log(F(m + h) - F(m - h)) and its five derivatives by m and h against
// difference quotients, for every link, at midpoints on both sides of 0.
TEST(Links, IntervalDerivativesMatchDifferences) {
    for (int32_t link : {0, 1, 2}) {
        const ZLINK z = zlinkof(link);
        for (double m : {-1.5, -0.2, 0.4, 1.1})
            for (double hw : {0.3, 1.0}) {
                const double e = 1e-5;
                auto nlp = [&](double mm, double hh) {
                    double in[2] = {mm, hh}, out = 0;
                    z.nlp(ZLINK_INTERVAL, in, nullptr, &out);
                    return out;
                };
                auto dn = [&](double mm, double hh, int k) {
                    double in[2] = {mm, hh}, out[5] = {0, 0, 0, 0, 0};
                    z.dnlp(ZLINK_INTERVAL, in, nullptr, out);
                    return out[k];
                };
                const std::string at = "link " + std::to_string(link) + " m " + std::to_string(m) + " h " +
                                       std::to_string(hw);
                EXPECT_NEAR(dn(m, hw, 0), (nlp(m + e, hw) - nlp(m - e, hw)) / (2 * e), 1e-6) << at;
                EXPECT_NEAR(dn(m, hw, 2), (nlp(m, hw + e) - nlp(m, hw - e)) / (2 * e), 1e-6) << at;
                EXPECT_NEAR(dn(m, hw, 1), (dn(m + e, hw, 0) - dn(m - e, hw, 0)) / (2 * e), 1e-5) << at;
                EXPECT_NEAR(dn(m, hw, 3), (dn(m, hw + e, 0) - dn(m, hw - e, 0)) / (2 * e), 1e-5) << at;
                EXPECT_NEAR(dn(m, hw, 4), (dn(m, hw + e, 2) - dn(m, hw - e, 2)) / (2 * e), 1e-5) << at;
            }
    }
}

}  // namespace
