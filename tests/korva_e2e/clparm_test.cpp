// CLPARM limits of a least-squares fit with few error DF, through the zav runner: estimate plus
// or minus the standard normal quantile times the standard error (R's confint.default), not the
// t quantile of the error DF, so the slope's limits exclude 0 while its t test has p = 0.063
// (tests/oracles/korva_e2e/make_clparm_small.R). ParameterEstimates and the OUTEST= rows
// LCLPARMS and UCLPARMS agree.
#include <gtest/gtest.h>

#include <filesystem>

#include "zavrun.h"

namespace {

TEST(ClparmLeastSquares, NormalQuantileLimitsAtSmallErrorDf) {
    e2e::Scratch s;
    std::filesystem::copy_file(std::string(ZAV_SOURCE_DIR) + "/tests/oracles/korva_e2e/clparm_small.csv",
                               s.dir() + "/clparm_small.csv");
    const lstest::Table want = lstest::readTable("korva_e2e/clparm_small_expected.csv");
    const char* alphas[] = {"0.05", "0.1"};
    std::string prog;
    for (const char* a : alphas)
        prog += std::string("proc korva data=t.clparm_small outest=t.est") + (a[2] == '0' ? "05" : "10") +
                ";\n  model y = x / clparm alpha=" + a + ";\nrun;\n";
    const e2e::ZavRun run = e2e::runZav(s, prog);
    ASSERT_EQ(run.status, 0) << run.log;
    const auto pe = run.all("Pelto.Korva.ParameterEstimates");
    ASSERT_EQ(pe.size(), 2u);
    for (size_t k = 0; k < 2; ++k) {
        const lstest::Table est = e2e::outData(s, k == 0 ? "est05" : "est10");
        auto outestRow = [&](const std::string& type) -> size_t {
            for (size_t r = 0; r < est.size(); ++r)
                if (est.text(r, "_TYPE_") == type) return r;
            ADD_FAILURE() << "no " << type << " row";
            return 0;
        };
        for (size_t r = 0; r < want.size(); ++r) {
            if (std::stod(want.text(r, "alpha")) != std::stod(alphas[k])) continue;
            const std::string p = want.text(r, "parameter");
            const size_t row = p == "Intercept" ? 0 : 1;
            const std::string at = std::string("alpha=") + alphas[k] + " " + p;
            ASSERT_EQ(pe[k]->text(row, "Parameter"), p) << at;
            for (const auto& [col, key] : {std::pair<const char*, const char*>{"Estimate", "estimate"},
                                           {"StdErr", "stderr"}, {"Probt", "p"}, {"Lower", "lower"},
                                           {"Upper", "upper"}}) {
                const double w = want.num(r, key);
                EXPECT_NEAR(pe[k]->num(row, col), w, 1e-10 * std::fabs(w)) << at << " " << col;
            }
            EXPECT_NEAR(est.num(outestRow("LCLPARMS"), p), want.num(r, "lower"), 1e-10 * std::fabs(want.num(r, "lower")))
                << at;
            EXPECT_NEAR(est.num(outestRow("UCLPARMS"), p), want.num(r, "upper"), 1e-10 * std::fabs(want.num(r, "upper")))
                << at;
        }
    }
    // The slope: not significant at 0.05 by its t test, its 95% limits above 0 all the same.
    EXPECT_GT(pe[0]->num(1, "Probt"), 0.05);
    EXPECT_GT(pe[0]->num(1, "Lower"), 0.0);
}

}  // namespace
