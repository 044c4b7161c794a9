// Standardized residuals (SCORE ... ADDITIONALRESIDUALS, RS_ of OUT=) of binary targets against R
// (tests/oracles/korva_ml/make_clim.R): the residual over sqrt(1 - h) on the training data and
// over sqrt(1 + h) on other data, h the leverage from the observed information; missing for a
// target with more levels.
#include <gtest/gtest.h>

#include <cmath>

#include "mlrun.h"

namespace {

struct Case {
    const char* id;      // the oracle's case
    const char* link;    // LINK=
    const char* role;    // ROLE= of the scored data
};

class StdRes : public testing::TestWithParam<Case> {};

TEST_P(StdRes, EqualsR) {
    const Case& c = GetParam();
    mltest::Lib lib;
    const e2e::ZavRun run = e2e::runZav(
        lib, mltest::withCatalog("proc korva data=t.lowbw tirncat=work.bw noprint;\n  class low race smoke;\n"
                                 "  model low = age lwt race smoke / link=" + std::string(c.link) +
                                 ";\n  nloptions gconv=1e-20 absgconv=1e-10;\n  score data=t.lowbw role=" + c.role +
                                 " out=t.scored additionalresiduals;\nrun;\n"));
    ASSERT_EQ(run.status, 0) << run.log;
    const lstest::Table want = lstest::readTable("korva_ml/expected_stdres.csv");
    const lstest::Table out = e2e::outData(lib, "scored");
    ASSERT_EQ(out.size(), 189u);
    size_t seen = 0;
    for (size_t i = 0; i < want.size(); ++i) {
        if (want.text(i, "case") != c.id) continue;
        const size_t r = (size_t)std::stoi(want.text(i, "id")) - 1;
        ASSERT_EQ(out.text(r, "id"), want.text(i, "id"));
        const char* const cols[] = {"RS_lowno", "RS_lowyes"};
        const char* const wcols[] = {"rs1", "rs2"};
        for (int l = 0; l < 2; ++l) {
            const double w = want.num(i, wcols[l]), got = out.num(r, cols[l]);
            EXPECT_NEAR(got, w, 1e-8 * std::fabs(w)) << c.id << " id " << r + 1 << " " << cols[l];
        }
        ++seen;
    }
    EXPECT_EQ(seen, 189u);
}

// The generalized logit of a two-level target is the logistic model: the same residuals.
INSTANTIATE_TEST_SUITE_P(Links, StdRes,
                         testing::Values(Case{"logit_train", "logit", "train"}, Case{"probit_train", "probit", "train"},
                                         Case{"cloglog_test", "cloglog", "test"}, Case{"logit_train", "mlogit", "train"}),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.link) + "_" + i.param.role; });

// A target with three levels has no standardized residuals: RS_ missing, R_ kept.
TEST(StdResMissing, OrdinalTarget) {
    mltest::Lib lib;
    const e2e::ZavRun run = e2e::runZav(
        lib, "proc tirn data=t.lowbw catalog=work.bw; class bwc race smoke; var age lwt; target bwc; run;\n"
             "proc korva data=t.lowbw tirncat=work.bw noprint;\n  class bwc race smoke;\n"
             "  model bwc = age lwt race smoke;\n  score data=t.lowbw out=t.scored additionalresiduals;\nrun;\n");
    ASSERT_EQ(run.status, 0) << run.log;
    const lstest::Table out = e2e::outData(lib, "scored");
    ASSERT_EQ(out.size(), 189u);
    for (size_t r = 0; r < out.size(); ++r)
        for (const char* lev : {"bwcc1", "bwcc2", "bwcc3"}) {
            EXPECT_TRUE(std::isnan(out.num(r, std::string("RS_") + lev))) << r;
            EXPECT_FALSE(std::isnan(out.num(r, std::string("R_") + lev))) << r;
        }
}

}  // namespace
