// A class input of 450 levels next to an interval input, least squares through the zav runner,
// against R's lm with sum-to-zero coding (tests/oracles/korva_manylevels/make_manylevels.R).
// Crossproducts of this order are swept in panels and the class effect's test too; the design
// rows are sparse but for those of the last level.
#include <gtest/gtest.h>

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

}  // namespace
