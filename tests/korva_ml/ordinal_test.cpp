// Ordinal targets (cumulative links) through the zav runner against MASS::polr, polished to the
// exact maximum of the likelihood (tests/oracles/korva_ml): cut points and slopes (the slopes
// with the sign opposite to polr's: P(Y <= c_j) = F(c_j + x'b)), observed-information standard
// errors, -2 log L, AIC, SBC and the probability of each level in OUT=.
#include <gtest/gtest.h>

#include <cmath>

#include "mlrun.h"

namespace {

// The static local is read from disk on the first call only; later lookups in the same process
// share that table.
const lstest::Table& ordinal() {
    static const lstest::Table t = lstest::readTable("korva_ml/expected_ordinal.csv");
    return t;
}

// Scans linearly and returns the first row matching all three keys. A missing key records a
// failure and yields NAN, which near6 then rejects too, because a comparison with NAN is false.
double want(const std::string& link, const std::string& kind, const std::string& key, const char* col = "v1") {
    const lstest::Table& t = ordinal();
    for (size_t r = 0; r < t.size(); ++r)
        if (t.text(r, "link") == link && t.text(r, "kind") == kind && t.text(r, "key") == key) return t.num(r, col);
    ADD_FAILURE() << "no expected " << link << " " << kind << " " << key;
    return NAN;
}

::testing::AssertionResult near6(double got, double w, const std::string& what) {
    // The tolerance is relative: an expected 250 allows 2.5e-4. The 1e-12 floor keeps it above
    // zero when the expected value is 0, where it becomes 1e-18.
    if (std::fabs(got - w) <= 1e-6 * std::max(std::fabs(w), 1e-12)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what << ": got " << got << ", R has " << w;
}

struct Case {
    const char* link;        // LINK=
    // Matched against the oracle's link column, so it must be spelled as there: LINK=logit is
    // looked up as logistic.
    const char* oracle;      // polr's method
};

class Ordinal : public testing::TestWithParam<Case> {};

TEST_P(Ordinal, EqualsPolr) {
    const std::string link = GetParam().link, id = GetParam().oracle;
    mltest::Lib lib;
    // The tight GCONV= makes the optimizer run on until the gradient is tiny, since the estimates
    // are held to a relative 1e-6 of the exact maximum.
    const e2e::ZavRun run = e2e::runZav(
        lib, "proc tirn data=t.lowbw catalog=work.bw; class bwc race smoke; var age lwt; target bwc; run;\n"
             "proc korva data=t.lowbw tirncat=work.bw outest=t.est;\n  class bwc race smoke;\n"
             "  model bwc = age lwt race smoke / link=" + link + ";\n  nloptions gconv=1e-12;\n"
             "  score data=t.lowbw out=t.scored;\nrun;\n");
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_TRUE(e2e::errorLines(run.log).empty()) << run.log;

    const auto global = run.all("Pelto.Korva.GlobalTest");
    ASSERT_EQ(global.size(), 1u);
    EXPECT_TRUE(near6(global[0]->num(0, "Neg2LogLike0"), want(id, "fit", "m2ll0"), id + " -2 log L0"));
    EXPECT_TRUE(near6(global[0]->num(0, "Neg2LogLike"), want(id, "fit", "m2ll"), id + " -2 log L"));

    // ParameterEstimates: two intercept rows, each naming the level its cut point closes.
    const char* const rnames[] = {"c1", "c2", "age", "lwt", "race1", "race2", "smoke1"};
    // Parallel to rnames: index r is at once the ParameterEstimates row, the oracle key and the
    // OUTEST= column, so a change in the order of the effects must be made in both arrays.
    const char* const cols[] = {"Intercept_C1", "Intercept_C2", "age", "lwt", "raceBLACK", "raceOTHER", "smokeNO"};
    const auto parms = run.all("Pelto.Korva.ParameterEstimates");
    ASSERT_EQ(parms.size(), 1u);
    const lstest::JsonTable& pe = *parms[0];
    // Two cut points, age, lwt, two race columns and one smoke column. It is an ASSERT because the
    // code below reads rows 0 to 6 by index.
    ASSERT_EQ(pe.rows.size(), 7u);
    EXPECT_EQ(pe.text(0, "Parameter"), "Intercept");
    EXPECT_EQ(pe.text(0, "ClassVal0"), "c1");
    EXPECT_EQ(pe.text(1, "ClassVal0"), "c2");
    const lstest::Table est = e2e::outData(lib, "est");
    EXPECT_TRUE(near6(est.num(0, "_AIC_"), want(id, "fit", "aic"), id + " AIC"));
    // Compared with the oracle's SBC as it stands, without the p ln(levels - 1) term that the
    // nominal test adds.
    EXPECT_TRUE(near6(est.num(0, "_SBC_"), want(id, "fit", "sbc"), id + " SBC"));
    for (size_t r = 0; r < 7; ++r) {
        const std::string at = id + " " + rnames[r];
        EXPECT_TRUE(near6(pe.num(r, "Estimate"), want(id, "parm", rnames[r]), at + " estimate"));
        EXPECT_TRUE(near6(pe.num(r, "StdErr"), want(id, "parm", rnames[r], "v2"), at + " standard error"));
        EXPECT_TRUE(near6(est.num(0, cols[r]), want(id, "parm", rnames[r]), at + " OUTEST"));
    }

    // OUT=: the probability of every level of every observation.
    const lstest::Table out = e2e::outData(lib, "scored");
    ASSERT_EQ(out.size(), 189u);
    const char* const pcols[] = {"P_bwcc1", "P_bwcc2", "P_bwcc3"};
    const char* const vcols[] = {"v1", "v2", "v3"};
    for (size_t r = 0; r < out.size(); ++r)
        for (int l = 0; l < 3; ++l) {
            // Looked up by the observation's id, so the oracle's rows need not be in the order of
            // OUT=.
            const std::string key = out.text(r, "id");
            EXPECT_TRUE(near6(out.num(r, pcols[l]), want(id, "prob", key, vcols[l]), id + " " + pcols[l] + " id " + key));
        }
}

// The link names the case, as in Links/Ordinal.EqualsPolr/cloglog; these names must be unique and
// free of characters such as hyphens.
INSTANTIATE_TEST_SUITE_P(Links, Ordinal,
                         testing::Values(Case{"logit", "logistic"}, Case{"probit", "probit"},
                                         Case{"cloglog", "cloglog"}),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.link); });

}  // namespace
