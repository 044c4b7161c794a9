// Nominal targets (generalized logit) through the zav runner against nnet::multinom, polished
// to the exact maximum of the likelihood (tests/oracles/korva_ml/make_nominal.R): race of the
// low-birth-weight data on age, lwt, smoke and bwc. Estimates with one row per response function,
// observed-information standard errors, Type 3 Wald tests, -2 log L, AIC, SBC, the covariance
// of COVOUT, odds ratios and the probability of every level in OUT=; the reference level is the
// last in ascending order, the first with DESCENDING; a target level without observations keeps
// its place with -1e30 as intercept (the edge cases of nominal fits are in edge_test.cpp).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "mlrun.h"

namespace {

const lstest::Table& nominal() {
    static const lstest::Table t = lstest::readTable("korva_ml/expected_nominal.csv");
    return t;
}

double want(const std::string& fit, const std::string& kind, const std::string& key, const char* col = "v1") {
    const lstest::Table& t = nominal();
    for (size_t r = 0; r < t.size(); ++r)
        if (t.text(r, "fit") == fit && t.text(r, "kind") == kind && t.text(r, "key") == key) return t.num(r, col);
    ADD_FAILURE() << "no expected " << fit << " " << kind << " " << key;
    return NAN;
}

::testing::AssertionResult near6(double got, double w, const std::string& what) {
    if (std::fabs(got - w) <= 1e-6 * std::max(std::fabs(w), 1e-12)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what << ": got " << got << ", R has " << w;
}

// The design columns in KORVA's order: the oracle's keys, and the OUTEST= names (before the level).
const char* const kCols[] = {"Intercept", "age", "lwt", "smokeno", "bwcc1", "bwcc2"};
const char* const kNames[] = {"Intercept", "age", "lwt", "smokeNO", "bwcC1", "bwcC2"};
const char* const kEffects[] = {"age", "lwt", "smoke", "bwc"};

std::string upper(std::string s) {
    for (char& ch : s) ch = (char)std::toupper((unsigned char)ch);
    return s;
}

std::string program(const std::string& data, const std::string& options) {
    return "proc tirn data=t.lowbw catalog=work.bw; class race smoke bwc; var age lwt; target race; run;\n"
           "proc korva data=t." + data + " tirncat=work.bw outest=t.est covout" + options +
           ";\n  class race smoke bwc;\n  model race = age lwt smoke bwc / link=mlogit covb;\n"
           "  nloptions gconv=1e-20 absgconv=1e-10;\n  score data=t." + data + " out=t.scored;\nrun;\n";
}

struct Case {
    const char* id;                     // the fit in the oracle
    const char* options;                // PROC options
    const char* data;                   // the training data set
    std::vector<const char*> levels;    // the target's levels in KORVA's order, the reference last
    std::vector<const char*> fitted;    // the levels the oracle fits (an empty level left out)
};

const Case kCases[] = {
    {"asc", "", "lowbw", {"black", "other", "white"}, {"black", "other", "white"}},
    {"desc", " descending", "lowbw", {"white", "other", "black"}, {"white", "other", "black"}},
    {"empty", "", "nother", {"black", "other", "white"}, {"black", "white"}},
};

class Nominal : public testing::TestWithParam<Case> {};

TEST_P(Nominal, EqualsMultinom) {
    const Case& c = GetParam();
    const std::string id = c.id;
    mltest::Lib lib;
    lib.writeNoOther();
    const e2e::ZavRun run = e2e::runZav(lib, program(c.data, c.options));
    // A target level without observations is a WARNING: exit status 1.
    ASSERT_EQ(run.status, c.fitted.size() < c.levels.size() ? 1 : 0) << run.log;
    EXPECT_TRUE(e2e::errorLines(run.log).empty()) << run.log;
    const size_t K = c.levels.size() - 1;   // response functions of the layout
    const bool empty = c.fitted.size() < c.levels.size();

    const auto global = run.all("Pelto.Korva.GlobalTest");
    ASSERT_EQ(global.size(), 1u);
    EXPECT_TRUE(near6(global[0]->num(0, "Neg2LogLike0"), want(id, "fit", "m2ll0"), id + " -2 log L0"));
    EXPECT_TRUE(near6(global[0]->num(0, "Neg2LogLike"), want(id, "fit", "m2ll"), id + " -2 log L"));
    EXPECT_EQ(global[0]->num(0, "DF"), 5.0 * (double)(c.fitted.size() - 1));

    // ParameterEstimates: per parameter one row for each response function, the Response cell
    // naming its level; OUTEST= PARMS the same values under the parameter names.
    const auto parms = run.all("Pelto.Korva.ParameterEstimates");
    ASSERT_EQ(parms.size(), 1u);
    const lstest::JsonTable& pe = *parms[0];
    ASSERT_EQ(pe.rows.size(), 6 * K);
    const lstest::Table est = e2e::outData(lib, "est");
    ASSERT_GE(est.size(), 1u);
    EXPECT_EQ(est.text(0, "_TYPE_"), "PARMS");
    EXPECT_TRUE(near6(est.num(0, "_AIC_"), want(id, "fit", "aic"), id + " AIC"));
    // SBC counts (levels - 1) x N responses (R's BIC counts N): p ln(levels - 1) more.
    const double npar = (want(id, "fit", "aic") - want(id, "fit", "m2ll")) / 2;
    EXPECT_TRUE(near6(est.num(0, "_SBC_"), want(id, "fit", "sbc") + npar * std::log((double)K), id + " SBC"));
    for (size_t col = 0; col < 6; ++col)
        for (size_t r = 0; r < K; ++r) {
            const size_t row = col * K + r;
            const std::string level = c.levels[r], key = std::string(kCols[col]) + ":" + level;
            const std::string name = std::string(kNames[col]) + "_" + upper(level);
            EXPECT_EQ(pe.text(row, "Response"), level) << key;
            const std::string at = id + " " + key;
            if (empty && level == "other") {
                // The empty level: -1e30 as intercept, 0 slopes, no test.
                EXPECT_EQ(pe.num(row, "Estimate"), col == 0 ? -1e30 : 0.0) << at;
                EXPECT_EQ(pe.num(row, "DF"), 0) << at;
                EXPECT_TRUE(pe.at(row, "StdErr").missing()) << at;
                continue;
            }
            EXPECT_TRUE(near6(pe.num(row, "Estimate"), want(id, "parm", key), at + " estimate"));
            EXPECT_TRUE(near6(pe.num(row, "StdErr"), want(id, "parm", key, "v2"), at + " standard error"));
            EXPECT_TRUE(near6(est.num(0, name.c_str()), want(id, "parm", key), at + " OUTEST"));
        }

    // Type 3: the Wald test of each effect over all its response functions.
    const auto type3 = run.all("Pelto.Korva.Type3Analysis");
    ASSERT_EQ(type3.size(), 1u);
    ASSERT_EQ(type3[0]->rows.size(), 4u);
    for (size_t e = 0; e < 4; ++e) {
        EXPECT_TRUE(near6(type3[0]->num(e, "WaldChiSq"), want(id, "wald", kEffects[e]), id + " Wald " + kEffects[e]));
        EXPECT_EQ(type3[0]->num(e, "DF"), want(id, "wald", kEffects[e], "v2")) << kEffects[e];
    }

    // OddsRatios: exp of the coded estimates per response function (age and lwt a unit step,
    // smoke no against yes under the effect coding: exp(2 b)).
    const auto odds = run.all("Pelto.Korva.OddsRatios");
    ASSERT_EQ(odds.size(), 1u);
    const lstest::JsonTable& orr = *odds[0];
    for (size_t row = 0; row < orr.rows.size(); ++row) {
        const std::string eff = orr.text(row, "Effect"), lv = orr.text(row, "Target");
        if (empty && lv == "other") {
            // No observations: nothing estimated, no odds ratio.
            EXPECT_TRUE(orr.at(row, "OddsRatioEst").missing()) << eff;
            continue;
        }
        // Effect coding: level l against the reference r has log odds ratio b_l - b_r, and
        // b_r = -(sum of the coded estimates).
        const std::string ue = upper(eff);
        double logor = NAN;
        if (eff == "age" || eff == "lwt") logor = want(id, "parm", eff + ":" + lv);
        if (ue.rfind("SMOKE", 0) == 0) logor = 2 * want(id, "parm", "smokeno:" + lv);
        const bool bwc = ue.rfind("BWC", 0) == 0;
        if (bwc && ue.find("C1 VS C3") != std::string::npos)
            logor = 2 * want(id, "parm", "bwcc1:" + lv) + want(id, "parm", "bwcc2:" + lv);
        if (bwc && ue.find("C2 VS C3") != std::string::npos)
            logor = want(id, "parm", "bwcc1:" + lv) + 2 * want(id, "parm", "bwcc2:" + lv);
        ASSERT_FALSE(std::isnan(logor)) << eff;
        EXPECT_TRUE(near6(orr.num(row, "OddsRatioEst"), std::exp(logor), id + " odds ratio " + eff + " " + lv));
    }

    // COVOUT: the covariance rows under the parameter names.
    size_t covrows = 0;
    for (size_t r = 0; r < est.size(); ++r) {
        if (est.text(r, "_TYPE_") != "COV") continue;
        ++covrows;
        const std::string rowname = est.text(r, "_NAME_");
        std::string rkey;
        for (size_t col = 0; col < 6; ++col)
            for (const char* l : c.fitted)
                if (rowname == std::string(kNames[col]) + "_" + upper(l)) rkey = std::string(kCols[col]) + ":" + l;
        ASSERT_FALSE(rkey.empty()) << rowname;
        for (size_t col = 0; col < 6; ++col)
            for (size_t f = 0; f + 1 < c.fitted.size(); ++f) {
                const std::string ckey = std::string(kCols[col]) + ":" + c.fitted[f];
                const std::string name = std::string(kNames[col]) + "_" + upper(c.fitted[f]);
                EXPECT_TRUE(near6(est.num(r, name.c_str()), want(id, "cov", rkey + "|" + ckey), id + " cov " + rkey + "|" + ckey));
            }
    }
    EXPECT_EQ(covrows, 6 * (c.fitted.size() - 1));

    // OUT=: the probability of every level of every observation (0 for the empty level).
    const lstest::Table out = e2e::outData(lib, "scored");
    ASSERT_EQ(out.size(), empty ? 122u : 189u);
    const char* const vcols[] = {"v1", "v2", "v3"};
    for (size_t r = 0; r < out.size(); ++r) {
        const std::string key = out.text(r, "id");
        for (size_t l = 0; l < c.levels.size(); ++l) {
            const std::string pcol = std::string("P_race") + c.levels[l];
            size_t f = 0;
            while (f < c.fitted.size() && std::string(c.fitted[f]) != c.levels[l]) ++f;
            if (f == c.fitted.size()) {
                EXPECT_EQ(out.num(r, pcol.c_str()), 0.0) << key;
                continue;
            }
            // The oracle lists the response functions, then the reference.
            EXPECT_TRUE(near6(out.num(r, pcol.c_str()), want(id, "prob", key, vcols[f]), id + " " + pcol + " id " + key));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fits, Nominal, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.id); });

}  // namespace

namespace {

// The DATA-step scoring code of a nominal fit gives the probabilities and the into level of OUT=.
TEST(NominalCode, ScoringCodeEqualsOut) {
    mltest::Lib lib;
    const std::string code = lib.dir() + "/code.zav";
    const e2e::ZavRun run = e2e::runZav(
        lib, "proc tirn data=t.lowbw catalog=work.bw; class race smoke bwc; var age lwt; target race; run;\n"
             "proc korva data=t.lowbw tirncat=work.bw noprint;\n  class race smoke bwc;\n"
             "  model race = age lwt smoke bwc / link=mlogit;\n  code file='" + code + "';\n"
             "  score data=t.lowbw out=t.scored;\nrun;\n"
             "data t.coded; set t.lowbw; %include '" + code + "'; run;\n");
    ASSERT_EQ(run.status, 0) << run.log;
    const lstest::Table out = e2e::outData(lib, "scored"), coded = e2e::outData(lib, "coded");
    ASSERT_EQ(out.size(), 189u);
    ASSERT_EQ(coded.size(), 189u);
    for (size_t r = 0; r < out.size(); ++r) {
        for (const char* p : {"P_raceblack", "P_raceother", "P_racewhite"})
            EXPECT_NEAR(coded.num(r, p), out.num(r, p), 1e-14) << p << " row " << r;
        EXPECT_EQ(coded.text(r, "I_race"), out.text(r, "I_race")) << r;
    }
}

}  // namespace
