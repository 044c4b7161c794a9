// The Type 3 tests of a least-squares model whose crossings lack cells (MASS::quine: no slow
// learner in age group F3), with and without a summary catalog, through the zav runner. Under
// the effect coding some columns of those crossings are aliased and the later ones in level
// order are left out, so the tests of the effects they contain depend on the order of the levels:
// the catalog's (ascending) and the counted one (descending frequency), with or without named
// references, each give R's tests for that order (tests/oracles/korva_levelorder), and the fit
// itself (the analysis of variance) is the same. CODING=GLM tests the same either way.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>

#include "zavrun.h"

namespace {

const char* kTirn = "proc tirn data=t.quine catalog=work.q; class Eth Sex Age Lrn; var Days; target Days; run;\n";

std::string step(bool catalog, const std::string& classes, const std::string& options) {
    return std::string("proc korva data=t.quine") + (catalog ? " tirncat=work.q" : "") + ";\n  class " + classes +
           ";\n  model Days = Eth|Sex|Age|Lrn" + options + ";\nrun;\n";
}

// Effect -> (DF, F) of the Type3Analysis table of step k.
std::map<std::string, std::pair<double, double>> type3(const e2e::ZavRun& run, size_t k) {
    std::map<std::string, std::pair<double, double>> m;
    const auto t = run.all("Pelto.Korva.Type3Analysis");
    if (k >= t.size()) return m;
    for (size_t r = 0; r < t[k]->rows.size(); ++r)
        m[t[k]->text(r, "Effect")] = {t[k]->num(r, "DF"), t[k]->num(r, "FValue")};
    return m;
}

// R's tests for a level order ("catalog" or "frequency").
std::map<std::string, std::pair<double, double>> expected(const std::string& order) {
    std::map<std::string, std::pair<double, double>> m;
    const lstest::Table t = lstest::readTable("korva_levelorder/quine_type3_expected.csv");
    for (size_t r = 0; r < t.size(); ++r)
        if (t.text(r, "order") == order) m[t.text(r, "effect")] = {t.num(r, "DF"), t.num(r, "F")};
    return m;
}

void expectTests(const std::map<std::string, std::pair<double, double>>& got,
                 const std::map<std::string, std::pair<double, double>>& want, const std::string& at) {
    ASSERT_EQ(got.size(), 15u) << at;
    ASSERT_EQ(got.size(), want.size()) << at;
    for (const auto& [effect, w] : want) {
        auto g = got.find(effect);
        ASSERT_NE(g, got.end()) << at << " " << effect;
        EXPECT_EQ(g->second.first, w.first) << at << " " << effect;
        EXPECT_NEAR(g->second.second, w.second, 1e-9 * w.second) << at << " " << effect;
    }
}

TEST(Type3LevelOrder, EffectCodingWithEmptyCellsFollowsTheLevelOrder) {
    e2e::Scratch s;
    std::filesystem::copy_file(std::string(ZAV_SOURCE_DIR) + "/tests/oracles/korva_levelorder/quine.csv",
                               s.dir() + "/quine.csv");
    const std::string plain = "Eth Sex Age Lrn", named = "Eth(ref='N') Sex(ref='M') Age(ref='F3') Lrn(ref='SL')";
    const e2e::ZavRun run = e2e::runZav(s, kTirn + step(true, plain, "") + step(false, plain, "") +
                                               step(true, named, "") + step(false, named, "") +
                                               step(true, plain, " / coding=glm") + step(false, plain, " / coding=glm"));
    ASSERT_EQ(run.status, 0) << run.log;
    const auto catalogOrder = expected("catalog"), frequencyOrder = expected("frequency");
    // Eth: F 3.41 with the catalog, 0.92 without: each is R's for its own order of the levels.
    ASSERT_GT(std::fabs(catalogOrder.at("Eth").second - frequencyOrder.at("Eth").second), 1.0);
    expectTests(type3(run, 0), catalogOrder, "catalog");
    expectTests(type3(run, 1), frequencyOrder, "no catalog");
    // The catalog's references named: with the catalog its own tests; without it the counted
    // order with each reference last, which leaves out other aliased columns (Age*Lrn F0 AL where
    // the catalog leaves out F2 AL).
    expectTests(type3(run, 2), catalogOrder, "catalog, REF= named");
    expectTests(type3(run, 3), expected("frequency-named"), "no catalog, REF= named");
    // The same model space every time: the analysis of variance does not depend on the order.
    const auto anova = run.all("Pelto.Korva.Anova");
    ASSERT_EQ(anova.size(), 6u);
    for (size_t k = 1; k < anova.size(); ++k)
        for (size_t r = 0; r < 2; ++r) {
            EXPECT_EQ(anova[k]->num(r, "DF"), anova[0]->num(r, "DF")) << k;
            EXPECT_NEAR(anova[k]->num(r, "SS"), anova[0]->num(r, "SS"), 1e-9 * anova[0]->num(r, "SS")) << k;
        }
    // CODING=GLM tests each effect by its Type 3 hypothesis, whatever the order of the levels.
    const auto glmCatalog = type3(run, 4), glmCounted = type3(run, 5);
    ASSERT_EQ(glmCatalog.size(), 15u);
    for (const auto& [effect, w] : glmCatalog) {
        ASSERT_TRUE(glmCounted.count(effect)) << effect;
        EXPECT_EQ(glmCounted.at(effect).first, w.first) << effect;
        EXPECT_NEAR(glmCounted.at(effect).second, w.second, 1e-9 * w.second) << effect;
    }
}

}  // namespace
