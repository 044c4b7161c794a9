// Quasi-complete separation within a level of a class input (MASS::quine, tests/oracles/korva_mass):
// no pupil of age group F3 is a slow learner (Lrn=SL). The fits used to print the runaway Lrn
// parameter (-8.23 without a standard error for the binary target, standard errors near 160 for
// the nominal one) with completion code 0; now a WARNING names the level and the target level and
// the step ends with code 4. R agrees that they are separated: its table of Lrn by age group has
// the empty cell, glm warns of fitted probabilities numerically 0 or 1 and its estimate runs off
// with a standard error in the thousands. The cells of slow learners of either sex, under the
// GLM coding of Sex*Lrn alone, separate the same way; their parameters lose their information. Models without an empty cell get no such warning and
// R's estimates; nor does an ordinal target with an empty middle level in a class level, whose
// likelihood has its maximum.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mlrun.h"

namespace {

const lstest::Table& expectedMass() {
    static const lstest::Table t = lstest::readTable("korva_mass/expected_mass.csv");
    return t;
}

double mass(const std::string& fit, const std::string& kind, const std::string& key, const char* col = "v1") {
    const lstest::Table& t = expectedMass();
    for (size_t r = 0; r < t.size(); ++r)
        if (t.text(r, "fit") == fit && t.text(r, "kind") == kind && t.text(r, "key") == key) return t.num(r, col);
    ADD_FAILURE() << "no expected " << fit << " " << kind << " " << key;
    return NAN;
}

struct Lib : e2e::Scratch {
    Lib() {
        write("quine.csv",
              e2e::readFile(std::string(ZAV_SOURCE_DIR) + "/tests/oracles/korva_mass/quine.csv"));
    }
};

const char* const kSeparated = "quasi-completely separated";

struct Case {
    const char* id;
    const char* statements;       // CLASS, MODEL and NLOPTIONS
    const char* warning;          // the WARNING line ("" none about separation)
    int code;                     // completion code
};

const Case kCases[] = {
    {"binary", "class f3 Lrn; model f3 = Days Lrn;",
     "WARNING: The training data are quasi-completely separated within level SL of Lrn: every observation there has "
     "f3=no. The likelihood has no maximum; the estimates and their tests are not valid.",
     4},
    {"nominal", "class Age Sex Eth Lrn; model Age = Days Sex Eth Lrn Days*Sex / link=mlogit;",
     "WARNING: The training data are quasi-completely separated within level SL of Lrn: no observation there has "
     "Age=F3. The likelihood has no maximum; the estimates and their tests are not valid.",
     4},
    // The cells of SL under GLM coding, without the main effect of Lrn: the cell parameters run
    // off until the covariance sweep cannot take their pivot.
    {"interaction-cells", "class f3 Sex Lrn / param=glm; model f3 = Days Sex*Lrn;",
     "WARNING: The information about effect Sex*Lrn vanished at the estimates: the observations that carry it are "
     "predicted with probability near 1, as under quasi-complete separation. The likelihood has no maximum; the "
     "estimates and their tests are not valid.",
     4},
    {"binary-not-separated", "class f3 Sex; model f3 = Days Sex; nloptions gconv=1e-12;", "", 0},
    {"nominal-not-separated", "class Age Sex; model Age = Days Sex / link=mlogit; nloptions gconv=1e-12;", "", 0},
    {"ordinal-empty-cell", "class Age Lrn Eth; model Age = Days Lrn Eth;", "", 0},
};

class Separation : public testing::TestWithParam<Case> {};

TEST_P(Separation, WarnedWhereTheDataSeparate) {
    const Case& c = GetParam();
    Lib lib;
    const e2e::ZavRun run = e2e::runZav(lib, std::string("proc korva data=t.quine; ") + c.statements + " run;\n");
    EXPECT_TRUE(e2e::errorLines(run.log).empty()) << c.id << "\n" << run.log;
    EXPECT_EQ(e2e::korvaCode(run.log), c.code) << c.id << "\n" << run.log;
    if (*c.warning)
        EXPECT_NE(run.log.find(c.warning), std::string::npos) << c.id << "\n" << run.log;
    else
        EXPECT_EQ(run.log.find(kSeparated), std::string::npos) << c.id << "\n" << run.log;
    EXPECT_EQ(run.all("Pelto.Korva.ParameterEstimates").size(), 1u) << c.id;
}

std::string caseName(const testing::TestParamInfo<Case>& i) {
    std::string s = i.param.id;
    for (char& ch : s)
        if (ch == '-') ch = '_';
    return s;
}

INSTANTIATE_TEST_SUITE_P(Quine, Separation, testing::ValuesIn(kCases), caseName);

// R sees the same separations: the empty cells, glm's warning and the runaway estimates.
TEST(SeparationOracle, RAgrees) {
    EXPECT_EQ(mass("binary", "count", "SL:yes"), 0);
    EXPECT_GT(mass("binary", "count", "SL:no"), 0);
    EXPECT_EQ(mass("binary", "rwarning", "glm"), 1);
    EXPECT_GT(mass("binary", "runoff", "LrnSL", "v2"), 1000);
    EXPECT_EQ(mass("nominal", "count", "SL:F3"), 0);
    EXPECT_LT(mass("nominal", "runoff", "F3:LrnSL"), -15);
    EXPECT_LT(mass("ordinal", "finite", "LrnSL", "v2"), 1);
}

// The models that are not separated: the estimates and standard errors are R's (glm, and
// multinom with F3 the reference level), Sex under the effect coding.
TEST(SeparationOracle, NotSeparatedEqualsR) {
    Lib lib;
    const e2e::ZavRun run = e2e::runZav(
        lib, "proc korva data=t.quine; class f3 Sex; model f3 = Days Sex; nloptions gconv=1e-12; run;\n"
             "proc korva data=t.quine; class Age Sex; model Age = Days Sex / link=mlogit; nloptions gconv=1e-12; run;\n");
    const auto pe = run.all("Pelto.Korva.ParameterEstimates");
    ASSERT_EQ(pe.size(), 2u) << run.log;
    const char* binary[] = {"(Intercept)", "Days", "Sex1"};
    for (size_t r = 0; r < 3; ++r) {
        EXPECT_NEAR(pe[0]->num(r, "Estimate"), mass("binary_ok", "est", binary[r]), 1e-5) << binary[r];
        EXPECT_NEAR(pe[0]->num(r, "StdErr"), mass("binary_ok", "est", binary[r], "v2"), 1e-5) << binary[r];
    }
    // Rows: the intercepts of F0, F1, F2, then Days and Sex each by response function.
    const char* terms[] = {"(Intercept)", "Days", "Sex1"};
    const char* levels[] = {"F0", "F1", "F2"};
    for (size_t t = 0; t < 3; ++t)
        for (size_t l = 0; l < 3; ++l) {
            const std::string key = std::string(levels[l]) + ":" + terms[t];
            const size_t r = 3 * t + l;
            EXPECT_NEAR(pe[1]->num(r, "Estimate"), mass("nominal_ok", "est", key), 1e-5) << key;
            EXPECT_NEAR(pe[1]->num(r, "StdErr"), mass("nominal_ok", "est", key, "v2"), 1e-5) << key;
        }
}

}  // namespace
