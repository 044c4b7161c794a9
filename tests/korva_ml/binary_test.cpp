// Binary targets through the zav runner against R's glm (tests/oracles/korva_ml): estimates,
// standard errors from the observed information, -2 log L, AIC and SBC, the covariance of
// COVOUT, and the fitted probabilities of OUT=, for LOGIT, PROBIT and CLOGLOG; the event level
// (the first in ascending order, the last with DESCENDING) decides which probability is
// modelled, which the asymmetric CLOGLOG link shows.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <iterator>
#include <map>

#include "mlrun.h"

using lstest::close;
using mltest::expected;
using mltest::kEstCols;
using mltest::kRNames;

namespace {

// Relative agreement with R to 1e-6.
::testing::AssertionResult near6(double got, double want, const std::string& what) {
    if (std::fabs(got - want) <= 1e-6 * std::max(std::fabs(want), 1e-12)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what << ": got " << got << ", R has " << want;
}

std::string upper(std::string s) {
    for (char& ch : s) ch = (char)std::toupper((unsigned char)ch);
    return s;
}

struct Case {
    const char* id;          // the fit's name in the oracle
    const char* options;     // PROC options
    const char* link;        // LINK=
    const char* event;       // the level whose probability is modelled
    const char* other;
};

const Case kCases[] = {
    {"logit", "", "logit", "no", "yes"},
    {"probit", "", "probit", "no", "yes"},
    {"cloglog", "", "cloglog", "no", "yes"},
    {"cloglog_desc", " descending", "cloglog", "yes", "no"},
};

class Binary : public testing::TestWithParam<Case> {};

TEST_P(Binary, EqualsGlm) {
    const Case& c = GetParam();
    const std::string id = c.id;
    mltest::Lib lib;
    const e2e::ZavRun run = e2e::runZav(
        lib, mltest::withCatalog(std::string("proc korva data=t.lowbw tirncat=work.bw outest=t.est covout") + c.options +
                                 ";\n  class low race smoke;\n  model low = age lwt race smoke / covb corrb link=" + c.link +
                                 ";\n  nloptions gconv=1e-12;\n  score data=t.lowbw out=t.scored;\nrun;\n"));
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_TRUE(e2e::errorLines(run.log).empty()) << run.log;
    EXPECT_NE(run.log.find(std::string("NOTE: The probability modeled is low='") + c.event + "', against low='" +
                           c.other + "'."),
              std::string::npos)
        << run.log;

    // GlobalTest: -2 log L of the intercept-only model and of the fit.
    const auto global = run.all("Pelto.Korva.GlobalTest");
    ASSERT_EQ(global.size(), 1u);
    EXPECT_TRUE(near6(global[0]->num(0, "Neg2LogLike0"), expected(id, "fit", "m2ll0"), id + " -2 log L0"));
    EXPECT_TRUE(near6(global[0]->num(0, "Neg2LogLike"), expected(id, "fit", "m2ll"), id + " -2 log L"));
    EXPECT_EQ(global[0]->num(0, "DF"), 5);

    // ParameterEstimates, and OUTEST=: PARMS, the COV rows and the fit statistics.
    const auto parms = run.all("Pelto.Korva.ParameterEstimates");
    ASSERT_EQ(parms.size(), 1u);
    const lstest::JsonTable& pe = *parms[0];
    ASSERT_EQ(pe.rows.size(), 6u);
    const lstest::Table est = e2e::outData(lib, "est");
    ASSERT_GE(est.size(), 9u);
    EXPECT_EQ(est.text(0, "_TYPE_"), "PARMS");
    EXPECT_TRUE(near6(est.num(0, "_AIC_"), expected(id, "fit", "aic"), id + " AIC"));
    EXPECT_TRUE(near6(est.num(0, "_SBC_"), expected(id, "fit", "sbc"), id + " SBC"));
    for (size_t r = 0; r < 6; ++r) {
        const std::string at = id + " " + kRNames[r];
        const double b = expected(id, "parm", kRNames[r]), se = expected(id, "parm", kRNames[r], "v2");
        EXPECT_EQ(pe.num(r, "DF"), 1) << at;
        EXPECT_TRUE(near6(pe.num(r, "Estimate"), b, at + " estimate"));
        EXPECT_TRUE(near6(pe.num(r, "StdErr"), se, at + " standard error"));
        EXPECT_TRUE(near6(pe.num(r, "WaldChiSq"), (b / se) * (b / se), at + " Wald chi-square"));
        EXPECT_TRUE(near6(est.num(0, kEstCols[r]), b, at + " OUTEST PARMS"));
        EXPECT_EQ(est.text(1 + r, "_TYPE_"), "COV");
        EXPECT_EQ(est.text(1 + r, "_NAME_"), kEstCols[r]);
        // Covariances to 1e-6 of the product of the standard errors (an element near 0 has no
        // relative digits to compare).
        for (size_t q = 0; q < 6; ++q) {
            const double want = mltest::expectedCov(id, kRNames[r], kRNames[q]);
            const double scale = se * expected(id, "parm", kRNames[q], "v2");
            EXPECT_NEAR(est.num(1 + r, kEstCols[q]), want, 1e-6 * scale) << at << " COV " << kEstCols[q];
        }
    }
    EXPECT_EQ(est.text(7, "_TYPE_"), "T");
    EXPECT_TRUE(near6(est.num(7, "lwt"), expected(id, "parm", "lwt") / expected(id, "parm", "lwt", "v2"), id + " T"));

    // Type3Analysis: the Wald test of each effect with the observed-information covariance.
    const auto type3 = run.all("Pelto.Korva.Type3Analysis");
    ASSERT_EQ(type3.size(), 1u);
    const char* const effects[] = {"age", "lwt", "race", "smoke"};
    ASSERT_EQ(type3[0]->rows.size(), 4u);
    for (size_t r = 0; r < 4; ++r) {
        EXPECT_EQ(type3[0]->text(r, "Effect"), effects[r]);
        EXPECT_EQ(type3[0]->num(r, "DF"), expected(id, "wald", effects[r], "v2")) << id << " " << effects[r];
        EXPECT_TRUE(near6(type3[0]->num(r, "WaldChiSq"), expected(id, "wald", effects[r]), id + " Wald " + effects[r]));
    }

    // CovB and CorrB: the observed-information covariance, rows and columns named alike.
    const auto covb = run.all("Pelto.Korva.CovB"), corrb = run.all("Pelto.Korva.CorrB");
    ASSERT_EQ(covb.size(), 1u);
    ASSERT_EQ(corrb.size(), 1u);
    ASSERT_EQ(covb[0]->rows.size(), 6u);
    for (size_t r = 0; r < 6; ++r) {
        EXPECT_EQ(covb[0]->text(r, "RowName"), kEstCols[r]);
        EXPECT_EQ(corrb[0]->text(r, "RowName"), kEstCols[r]);
        const double ser = expected(id, "parm", kRNames[r], "v2");
        for (size_t q = 0; q < 6; ++q) {
            const double seq = expected(id, "parm", kRNames[q], "v2");
            const double want = mltest::expectedCov(id, kRNames[r], kRNames[q]);
            EXPECT_NEAR(covb[0]->num(r, kEstCols[q]), want, 1e-6 * ser * seq) << id << " CovB " << r << "," << q;
            EXPECT_NEAR(corrb[0]->num(r, kEstCols[q]), want / (ser * seq), 1e-6) << id << " CorrB " << r << "," << q;
        }
    }

    // OddsRatios (LOGIT only): exp of the coded estimates, each level against the reference
    // level of the effect coding (the last one, whose estimate is minus the sum of the others).
    const auto odds = run.all("Pelto.Korva.OddsRatios");
    if (std::string(c.link) != "logit") {
        EXPECT_TRUE(odds.empty()) << id;
    } else {
        ASSERT_EQ(odds.size(), 1u);
        auto b = [&](const char* k) { return expected(id, "parm", k); };
        const struct {
            const char* effect;
            double logodds;
        } rows[] = {{"age", b("age")},
                    {"lwt", b("lwt")},
                    {"race  black vs white", 2 * b("race1") + b("race2")},
                    {"race  other vs white", b("race1") + 2 * b("race2")},
                    {"smoke no vs yes", 2 * b("smoke1")}};
        ASSERT_EQ(odds[0]->rows.size(), std::size(rows));
        for (size_t r = 0; r < std::size(rows); ++r) {
            EXPECT_EQ(odds[0]->text(r, "Effect"), rows[r].effect);
            EXPECT_TRUE(near6(odds[0]->num(r, "OddsRatioEst"), std::exp(rows[r].logodds), rows[r].effect));
        }
    }

    // OUT=: the probabilities of both levels of every observation.
    const lstest::Table out = e2e::outData(lib, "scored");
    ASSERT_EQ(out.size(), 189u);
    const std::string pev = std::string("P_low") + c.event, poth = std::string("P_low") + c.other;
    for (size_t r = 0; r < out.size(); ++r) {
        const std::string key = out.text(r, "id");
        const double p = expected(id, "prob", key);
        EXPECT_TRUE(near6(out.num(r, pev), p, id + " " + pev + " of id " + key));
        EXPECT_TRUE(near6(out.num(r, poth), 1.0 - p, id + " " + poth + " of id " + key));
        // The into level is the more probable one (level texts as the catalog keys them).
        EXPECT_EQ(out.text(r, "I_low"), upper(p >= 0.5 ? c.event : c.other)) << id << " id " << key;
    }
}

INSTANTIATE_TEST_SUITE_P(Links, Binary, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.id); });

}  // namespace
