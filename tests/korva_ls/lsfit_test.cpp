// The least-squares fit on MASS::birthwt against R's lm: the crossproducts of the oracle's design
// rows are swept as the BY-group set-up sweeps them, zolsfit runs in a step of the real host and
// the Anova, OlsFit, Type3Analysis and ParameterEstimates tables that output delivery writes are
// compared with R's values (tests/oracles/korva_ls, made by birthwt_lm.R).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "../results_tables/tables_fixture.h"
#include "fitting/fit.h"
#include "json_table.h"
#include "ls_fixture.h"
#include "results/report.h"
#include "zav/calls.h"

using namespace lstest;

namespace {

// Holds a function instead of a model, so the model is made when its test runs.
struct Case {
    const char* id;
    ModelDef (*make)();
};

// These wrappers fix the glm argument, because Case::make takes none.
ModelDef mainEffect() { return mainModel(false); }
ModelDef mainGlm() { return mainModel(true); }
ModelDef interEffect() { return interModel(false); }
ModelDef interGlm() { return interModel(true); }

const Case kCases[] = {{"main-effect", &mainEffect}, {"main-glm", &mainGlm},    {"inter-effect", &interEffect},
                       {"inter-glm", &interGlm},     {"freq", &freqModel},      {"noint", &nointModel}};

class LeastSquaresVsR : public ::testing::TestWithParam<Case> {};

// Runs one model through the fit, then compares the delivered tables with R's by row position. Row
// counts are asserted before rows are indexed, so a short table ends the test with a clear
// failure.
TEST_P(LeastSquaresVsR, TablesEqualLm) {
    const Case& cs = GetParam();
    const ModelDef model = cs.make();
    // The LsRun lives inside the step, and its state is gone when deliver returns. What is checked
    // afterwards comes from the delivered JSON alone.
    Delivered d = deliver([&](ZOUTOBJ* mgr) {
        LsRun run;
        run.build(model, mgr);
        // Set up before the fit, which fills the Type3Analysis and ParameterEstimates tables.
        run.tables();
        EXPECT_EQ(zfit(run.st.get()), 0);
    });
    ASSERT_EQ(d.code, 0) << cs.id;
    const Table fit = readTable("korva_ls/fit_" + model.id + ".csv");
    const Table coef = readTable("korva_ls/coef_" + model.id + ".csv");
    auto fv = [&](const char* k) { return fitValue(fit, k); };

    // Anova.
    JsonTable an = tableOf(d, "Pelto.Korva.Anova");
    ASSERT_EQ(an.rows.size(), 3u);
    EXPECT_EQ(an.text(0, "Source"), "Model");
    // Without an intercept nothing is subtracted for the mean, so the total has another label and
    // its degrees of freedom equal the number of observations.
    EXPECT_EQ(an.text(2, "Source"), model.noint ? "Uncorrected Total" : "Corrected Total");
    EXPECT_TRUE(close(an.num(0, "DF"), fv("dfm"), "model DF"));
    EXPECT_TRUE(close(an.num(0, "SS"), fv("ssm"), "model SS"));
    EXPECT_TRUE(close(an.num(0, "MS"), fv("msm"), "model MS"));
    EXPECT_TRUE(close(an.num(0, "FValue"), fv("fmodel"), "model F"));
    EXPECT_TRUE(close(an.num(0, "ProbF"), fv("pmodel"), "model p"));
    EXPECT_TRUE(close(an.num(1, "DF"), fv("dfe"), "error DF"));
    EXPECT_TRUE(close(an.num(1, "SS"), fv("sse"), "SSE"));
    EXPECT_TRUE(close(an.num(1, "MS"), fv("mse"), "MSE"));
    // The F test belongs to the model row; the error row must hold a null, which close() could not
    // check.
    EXPECT_TRUE(an.at(1, "FValue").missing());
    EXPECT_TRUE(close(an.num(2, "DF"), fv("dft"), "total DF"));
    EXPECT_TRUE(close(an.num(2, "SS"), fv("tss"), "total SS"));

    // OlsFit.
    JsonTable of = tableOf(d, "Pelto.Korva.OlsFit");
    ASSERT_EQ(of.rows.size(), 3u);
    // Each row carries two statistics, in Value and Value2, and they are identified by position,
    // not by their labels.
    EXPECT_TRUE(close(of.num(0, "Value"), fv("rsq"), "R-square"));
    EXPECT_TRUE(close(of.num(0, "Value2"), fv("adjrsq"), "adjusted R-square"));
    EXPECT_TRUE(close(of.num(1, "Value"), fv("aic"), "AIC"));
    EXPECT_TRUE(close(of.num(1, "Value2"), fv("bic"), "BIC"));
    EXPECT_TRUE(close(of.num(2, "Value"), fv("sbc"), "SBC"));
    EXPECT_TRUE(close(of.num(2, "Value2"), fv("cp"), "C(p)"));

    // Type3Analysis: one row per effect (only with class effects in the model).
    if (!model.noint) {
        // noint can decide this because nointModel is the one case without class effects. A new
        // case with an intercept but no class effects would need another condition.
        const Table t3 = readTable("korva_ls/type3_" + model.id + ".csv");
        JsonTable ty = tableOf(d, "Pelto.Korva.Type3Analysis");
        ASSERT_EQ(ty.rows.size(), t3.size());
        for (size_t e = 0; e < t3.size(); ++e) {
            // The oracle, the delivered table and model.effects are all taken to be in the same
            // effect order; the name check on the next line catches a table in another order.
            const std::string what = model.effects[e].name;
            EXPECT_EQ(ty.text(e, "Effect"), what);
            EXPECT_TRUE(close(ty.num(e, "DF"), t3.num(e, "df"), what + " DF"));
            EXPECT_TRUE(close(ty.num(e, "FValue"), t3.num(e, "F"), what + " F"));
            EXPECT_TRUE(close(ty.num(e, "ProbF"), t3.num(e, "p"), what + " p"));
            EXPECT_TRUE(close(ty.num(e, "SS"), t3.num(e, "ss"), what + " SS"));
        }
    }

    // ParameterEstimates: the intercept (unless NOINT), then every design column.
    JsonTable pe = tableOf(d, "Pelto.Korva.ParameterEstimates");
    ASSERT_EQ(pe.rows.size(), coef.size());
    for (size_t r = 0; r < coef.size(); ++r) {
        const std::string what = coef.text(r, "column");
        const double est = coef.num(r, "estimate");
        // R writes NA for a column that depends on earlier ones, and Table::num turns that into
        // NaN. Under GLM coding smoke0 + smoke1 equals the intercept, so smoke1 adds nothing. The
        // table then shows 0 for DF and the estimate, but null for the statistics.
        if (std::isnan(est)) {
            // Aliased in R: not estimated here either.
            EXPECT_EQ(pe.num(r, "DF"), 0) << what;
            EXPECT_EQ(pe.num(r, "Estimate"), 0) << what;
            EXPECT_TRUE(pe.at(r, "StdErr").missing()) << what;
            EXPECT_TRUE(pe.at(r, "Probt").missing()) << what;
            continue;
        }
        // A single column that was estimated uses exactly one degree of freedom.
        EXPECT_EQ(pe.num(r, "DF"), 1) << what;
        EXPECT_TRUE(close(pe.num(r, "Estimate"), est, what + " estimate"));
        EXPECT_TRUE(close(pe.num(r, "StdErr"), coef.num(r, "stderr"), what + " standard error"));
        EXPECT_TRUE(close(pe.num(r, "tValue"), coef.num(r, "t"), what + " t"));
        EXPECT_TRUE(close(pe.num(r, "Probt"), coef.num(r, "p"), what + " p"));
    }
    if (!model.noint) {
        EXPECT_EQ(pe.text(0, "Parameter"), "Intercept");
    }
}

INSTANTIATE_TEST_SUITE_P(Birthwt, LeastSquaresVsR, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) {
                             // Test names may hold only letters, digits and underscores, so
                             // "main-effect" becomes "main_effect".
                             std::string n = i.param.id;
                             for (char& ch : n)
                                 if (ch == '-') ch = '_';
                             return n;
                         });

}  // namespace
