// The agreement to expect at the default convergence criteria. The likelihood fits stop at the
// first iterate whose relative gradient criterion g'H^-1 g / |f| is at most GCONV=1e-8 (f = -log L).
// Near the maximum g'H^-1 g is d'H d for the distance d to the maximum, so each estimate is
// within sqrt(GCONV |f|) standard errors of the maximum, and -log L within GCONV |f| / 2 of the
// maximum. What the criteria give in practice, and which settings give full precision, is
// precision_test.cpp's.
#include <gtest/gtest.h>

#include <cmath>

#include "mlrun.h"

using mltest::expected;
using mltest::kEstCols;
using mltest::kRNames;

namespace {

TEST(DefaultCriteria, EstimatesWithinTheGradientBound) {
    mltest::Lib lib;
    const e2e::ZavRun run = e2e::runZav(
        lib, mltest::withCatalog("proc korva data=t.lowbw tirncat=work.bw outest=t.est;\n"
                                 "  class low race smoke;\n  model low = age lwt race smoke / link=logit;\nrun;\n"));
    ASSERT_EQ(run.status, 0) << run.log;
    const lstest::Table est = e2e::outData(lib, "est");
    ASSERT_GE(est.size(), 1u);
    const double m2ll = expected("logit", "fit", "m2ll");
    const double f = m2ll / 2, gconv = 1e-8;
    // -2 log L: within GCONV |f| of R's (twice the half of the bound).
    EXPECT_NEAR(est.num(0, "_ERR_"), m2ll, gconv * f);
    EXPECT_GT(std::fabs(est.num(0, "_ERR_") - m2ll), 0.0) << "the defaults stop before the last Newton step";
    double worst = 0.0;
    for (int j = 0; j < 6; ++j) {
        const double b = est.num(0, kEstCols[j]);
        const double want = expected("logit", "parm", kRNames[j]), se = expected("logit", "parm", kRNames[j], "v2");
        const double dist = std::fabs(b - want) / se;
        EXPECT_LE(dist, 1.05 * std::sqrt(gconv * f)) << kRNames[j];
        worst = std::max(worst, std::fabs(b - want) / std::fabs(want));
    }
    // The relative agreement this gives on these data.
    EXPECT_LT(worst, 1e-3);
}

}  // namespace
