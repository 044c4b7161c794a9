// A class input of 450 levels next to an interval input, least squares through the zav runner,
// against R's lm with sum-to-zero coding (tests/oracles/korva_manylevels/make_manylevels.R).
// The class columns of crossproducts of this order are swept by the structure of their block and
// the class effect is tested from it; the design rows are sparse but for those of the last level.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "zavrun.h"

using lstest::close;
using lstest::JsonTable;
using lstest::Table;

namespace {

namespace fs = std::filesystem;

std::string oracleText(const std::string& file) {
    std::ifstream f(fs::path(ZAV_SOURCE_DIR) / "tests/oracles/korva_manylevels" / file, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

struct Case {
    const char* id;
    const char* performance;   // the PERFORMANCE statement of the step
};

const Case kCases[] = {
    {"threads", "performance cpucount=4 force;"},
    {"one-thread", "performance nothreads;"},
};

class ManyLevels : public testing::TestWithParam<Case> {};

TEST_P(ManyLevels, LeastSquaresEqualsR) {
    const Case c = GetParam();
    e2e::Scratch s;
    s.write("manylevels.csv", oracleText("manylevels.csv"));
    const e2e::ZavRun run = e2e::runZav(s, std::string("proc tirn data=t.manylevels catalog=work.cat; class c; var y x1; "
                                                       "target y; run;\n"
                                                       "proc korva data=t.manylevels tirncat=work.cat; class c; "
                                                       "model y = c x1; ") +
                                               c.performance + " run;\n");
    ASSERT_EQ(run.status, 0) << c.id << run.log;
    const auto anova = run.all("Pelto.Korva.Anova"), type3 = run.all("Pelto.Korva.Type3Analysis"),
               parms = run.all("Pelto.Korva.ParameterEstimates");
    ASSERT_EQ(anova.size(), 1u) << c.id;
    ASSERT_EQ(type3.size(), 1u) << c.id;
    ASSERT_EQ(parms.size(), 1u) << c.id;

    const Table fit = lstest::readTable("korva_manylevels/fit_manylevels.csv");
    EXPECT_EQ(anova[0]->num(1, "DF"), fit.num(0, "dfe")) << c.id;
    EXPECT_TRUE(close(anova[0]->num(1, "SS"), fit.num(0, "sse"), std::string(c.id) + " error SS"));

    const Table t3 = lstest::readTable("korva_manylevels/type3_manylevels.csv");
    ASSERT_EQ(type3[0]->rows.size(), t3.size()) << c.id;
    for (size_t r = 0; r < t3.size(); ++r) {
        EXPECT_EQ(type3[0]->text(r, "Effect"), t3.text(r, "effect")) << c.id;
        EXPECT_EQ(type3[0]->num(r, "DF"), t3.num(r, "df")) << c.id << " " << t3.text(r, "effect");
        EXPECT_TRUE(close(type3[0]->num(r, "FValue"), t3.num(r, "f"), std::string(c.id) + " F " + t3.text(r, "effect")));
    }

    // The intercept, the 449 effect-coded columns of c in level order, x1: R's order.
    const Table coef = lstest::readTable("korva_manylevels/coef_manylevels.csv");
    const JsonTable& pe = *parms[0];
    ASSERT_EQ(pe.rows.size(), coef.size()) << c.id;
    for (size_t r = 0; r < coef.size(); ++r) {
        const std::string at = std::string(c.id) + " " + coef.text(r, "name");
        EXPECT_TRUE(close(pe.num(r, "Estimate"), coef.num(r, "estimate"), at + " estimate"));
        EXPECT_TRUE(close(pe.num(r, "StdErr"), coef.num(r, "stderr"), at + " standard error"));
    }
}

// The ClassLevelInfo table of the 450 levels holds R's sum-to-zero coding matrix
// (make_manylevels_design.R): a 1 at the level's own column, -1 across the last level's row,
// 0 elsewhere; its levels in order under the variable's name.
TEST(ManyLevelsTable, ClassLevelInfoHoldsTheCodingMatrix) {
    e2e::Scratch s;
    s.write("manylevels.csv", oracleText("manylevels.csv"));
    const e2e::ZavRun run = e2e::runZav(s, "proc tirn data=t.manylevels catalog=work.cat; class c; var y x1; "
                                           "target y; run;\n"
                                           "proc korva data=t.manylevels tirncat=work.cat; class c; model y = c x1; run;\n");
    ASSERT_EQ(run.status, 0) << run.log;
    const auto info = run.all("Pelto.Korva.ClassLevelInfo");
    ASSERT_EQ(info.size(), 1u);
    const JsonTable& t = *info[0];
    ASSERT_EQ(t.rows.size(), 450u);
    ASSERT_EQ(t.columns.size(), 3u + 449u);
    const Table nz = lstest::readTable("korva_manylevels/design_manylevels.csv");
    std::vector<double> want(450 * 449, 0.0);
    for (size_t r = 0; r < nz.size(); ++r)
        want[(size_t)(nz.num(r, "level") - 1) * 449 + (size_t)(nz.num(r, "column") - 1)] = nz.num(r, "value");
    int bad = 0;
    for (size_t l = 0; l < 450 && bad < 5; ++l) {
        char name[8];
        std::snprintf(name, sizeof name, "L%03zu", l);
        EXPECT_EQ(t.text(l, "Class"), l == 0 ? "c" : "") << l;
        EXPECT_EQ(t.text(l, "Value"), name);
        for (size_t j = 0; j < 449; ++j)
            if (t.rows[l][3 + j].num != want[l * 449 + j] && ++bad <= 5)
                ADD_FAILURE() << "level " << name << " X" << j + 1 << ": " << t.rows[l][3 + j].num << ", R has "
                              << want[l * 449 + j];
    }
    // The listing shows the table in panels, each with every level.
    const size_t at = run.listing.find("Class Level Information");
    ASSERT_NE(at, std::string::npos);
    EXPECT_NE(run.listing.find("L449", at), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, ManyLevels, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& i) {
                             std::string n = i.param.id;
                             for (char& ch : n)
                                 if (ch == '-') ch = '_';
                             return n;
                         });

// The same class input through the zav runner under effect, reference and GLM coding, alone,
// after an interval input and before an aliased input (z, the indicator of one level), against
// R's lm (tests/oracles/korva_manylevels/make_manylevels_struct.R). The class columns are swept
// and tested by the structure of their crossproducts; the error SS, every estimate and standard
// error and every effect's F test and DF must agree with R to 1e-10.
struct StructCase {
    const char* id;
    const char* oracle;   // the case of struct_manylevels.csv
    const char* cls;      // the CLASS statement's list
    const char* model;    // the MODEL statement
    bool glm;             // GLM coding: one more class column, aliased with the intercept
};

const StructCase kStructCases[] = {
    {"effect-alone", "effect-alone", "c", "y = c", false},
    {"effect-after-input", "effect-after-input", "c", "y = x1 c", false},
    {"effect-aliased", "effect-aliased", "c", "y = c x1 z", false},
    {"reference", "reference", "c(param=ref)", "y = c x1", false},
    {"reference-aliased", "reference-aliased", "c(param=ref)", "y = c x1 z", false},
    {"glm", "reference", "c", "y = c x1 / coding=glm", true},
    {"glm-aliased", "reference-aliased", "c", "y = c x1 z / coding=glm", true},
};

// got within 1e-10 of want, relative to want or to the given scale where want is near 0.
::testing::AssertionResult near(double got, double want, double scale, const std::string& what) {
    if (std::fabs(got - want) <= 1e-10 * std::max(std::fabs(want), scale)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what << ": " << got << ", R has " << want;
}

class ManyLevelsStructure : public testing::TestWithParam<StructCase> {};

TEST_P(ManyLevelsStructure, LeastSquaresEqualsR) {
    const StructCase c = GetParam();
    e2e::Scratch s;
    s.write("manylevels_struct.csv", oracleText("manylevels_struct.csv"));
    const e2e::ZavRun run = e2e::runZav(s, std::string("proc tirn data=t.manylevels_struct catalog=work.cat; class c; "
                                                       "var y x1 z; target y; run;\n"
                                                       "proc korva data=t.manylevels_struct tirncat=work.cat; class ") +
                                               c.cls + "; model " + c.model + "; run;\n");
    ASSERT_EQ(run.status, 0) << c.id << run.log;
    const auto anova = run.all("Pelto.Korva.Anova"), type3 = run.all("Pelto.Korva.Type3Analysis"),
               parms = run.all("Pelto.Korva.ParameterEstimates");
    ASSERT_EQ(anova.size(), 1u) << c.id;
    ASSERT_EQ(type3.size(), 1u) << c.id;
    ASSERT_EQ(parms.size(), 1u) << c.id;

    const Table all = lstest::readTable("korva_manylevels/struct_manylevels.csv");
    std::vector<size_t> est, se, df, f;
    double sse = 0, dfe = 0;
    for (size_t r = 0; r < all.size(); ++r) {
        if (all.text(r, "case") != c.oracle) continue;
        const std::string k = all.text(r, "kind");
        if (k == "sse") sse = all.num(r, "value");
        if (k == "dfe") dfe = all.num(r, "value");
        if (k == "est") est.push_back(r);
        if (k == "se") se.push_back(r);
        // GLM coding's Type 3 tests are on the estimable functions (R's drop1).
        if (k == (c.glm ? "t3df" : "df")) df.push_back(r);
        if (k == (c.glm ? "t3f" : "f")) f.push_back(r);
    }
    ASSERT_FALSE(est.empty()) << c.id;
    EXPECT_EQ(anova[0]->num(1, "DF"), dfe) << c.id;
    EXPECT_TRUE(near(anova[0]->num(1, "SS"), sse, 0.0, std::string(c.id) + " error SS"));

    // The effect tests, in the model's order (R's drop of the effect's columns that are not
    // aliased, or its Type 3 test under GLM coding; an aliased effect has DF 0 and no F value).
    const JsonTable& t3 = *type3[0];
    ASSERT_EQ(t3.rows.size(), df.size()) << c.id;
    for (size_t r = 0; r < df.size(); ++r) {
        const std::string eff = all.text(df[r], "name");
        EXPECT_EQ(t3.text(r, "Effect"), eff) << c.id;
        EXPECT_EQ(t3.num(r, "DF"), all.num(df[r], "value")) << c.id << " " << eff;
        const double want = all.num(f[r], "value");
        if (std::isnan(want))
            EXPECT_TRUE(std::isnan(t3.num(r, "FValue"))) << c.id << " " << eff;
        else
            EXPECT_TRUE(near(t3.num(r, "FValue"), want, 0.0, std::string(c.id) + " F of " + eff));
    }

    // Every parameter in R's order; GLM coding's last level of c (after c's other levels) is
    // aliased with the intercept: estimate 0, DF 0. An aliased parameter (R's NA) likewise.
    const JsonTable& pe = *parms[0];
    ASSERT_EQ(pe.rows.size(), est.size() + (c.glm ? 1u : 0u)) << c.id;
    size_t row = 0;
    for (size_t r = 0; r < est.size(); ++r, ++row) {
        const std::string name = all.text(est[r], "name");
        if (c.glm && r > 0 && name.rfind("c", 0) != 0 && all.text(est[r - 1], "name").rfind("c", 0) == 0) {
            EXPECT_EQ(pe.text(row, "ClassVal0"), "L449") << c.id;
            EXPECT_EQ(pe.num(row, "DF"), 0.0) << c.id;
            EXPECT_EQ(pe.num(row, "Estimate"), 0.0) << c.id;
            ++row;
        }
        const std::string at = std::string(c.id) + " " + name;
        const double b = all.num(est[r], "value"), e = all.num(se[r], "value");
        if (std::isnan(b)) {
            EXPECT_EQ(pe.num(row, "DF"), 0.0) << at;
            EXPECT_EQ(pe.num(row, "Estimate"), 0.0) << at;
            continue;
        }
        EXPECT_EQ(pe.num(row, "DF"), 1.0) << at;
        EXPECT_TRUE(near(pe.num(row, "Estimate"), b, e, at + " estimate"));
        EXPECT_TRUE(near(pe.num(row, "StdErr"), e, 0.0, at + " standard error"));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ManyLevelsStructure, testing::ValuesIn(kStructCases),
                         [](const testing::TestParamInfo<StructCase>& i) {
                             std::string n = i.param.id;
                             for (char& ch : n)
                                 if (ch == '-') ch = '_';
                             return n;
                         });

}  // namespace
