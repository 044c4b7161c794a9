// Training values too large to fit (MASS::cats with the first cat's body weight, or heart weight,
// made very large; tests/oracles/korva_mass). A value whose square overflows used to leave its
// column out of the fit without a word (DF 0, estimate 0, completion code 0): now the group is
// refused with an ERROR that names the variable and the observations, and completion code 112, in
// the least-squares and the likelihood fits alike; sums that overflow together (an interaction of
// two large values) are refused the same way. A value whose square is still a double is fitted,
// as R's lm fits it.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "zavrun.h"

namespace {

std::string oracle(const std::string& file) {
    return e2e::readFile(std::string(ZAV_SOURCE_DIR) + "/tests/oracles/korva_mass/" + file);
}

// cats.csv with column col (1 Bwt, 2 Hwt) of the data rows listed set to value.
std::string cats(int col, const std::vector<int>& rows, const std::string& value) {
    std::istringstream in(oracle("cats.csv"));
    std::string line, out;
    for (int r = -1; std::getline(in, line); ++r) {
        bool hit = false;
        for (int x : rows) hit |= x == r;
        if (hit) {
            std::vector<std::string> f;
            std::stringstream ls(line);
            std::string cell;
            while (std::getline(ls, cell, ',')) f.push_back(cell);
            f[(size_t)col] = value;
            line = f[0] + "," + f[1] + "," + f[2];
        }
        out += line + "\n";
    }
    return out;
}

// The completion code the log gives for the KORVA step, or -1.
int korvaCode(const std::string& log) {
    static const std::regex re("PROCEDURE KORVA ended with completion code ([0-9]+)");
    std::smatch m;
    return std::regex_search(log, m, re) ? std::stoi(m[1]) : -1;
}

struct Case {
    const char* id;
    int col;                         // 1 Bwt, 2 Hwt
    std::vector<int> rows;           // data rows (0-based) given the value
    const char* value;
    const char* model;               // CLASS and MODEL statements
    const char* error;               // the ERROR line
    const char* procopts = "";       // further PROC options
};

const char* const kBwtOne =
    "ERROR: Variable Bwt has a value too large to use on one observation: its square overflows (absolute values "
    "above 1.3407807929942596E154 cannot be used). The model is not fitted.";

const Case kCases[] = {
    {"ls-1e300", 1, {0}, "1e300", "class Sex; model Hwt = Bwt Sex;", kBwtOne},
    {"ls-1e200", 1, {0}, "1e200", "class Sex; model Hwt = Bwt Sex;", kBwtOne},
    {"ls-negative", 1, {0}, "-1e155", "class Sex; model Hwt = Bwt Sex;", kBwtOne},
    {"ls-two-rows", 1, {0, 5}, "1e300", "class Sex; model Hwt = Bwt Sex;",
     "ERROR: Variable Bwt has values too large to use on 2 observations: their squares overflow (absolute values "
     "above 1.3407807929942596E154 cannot be used). The model is not fitted."},
    {"ls-target", 2, {3}, "1e300", "class Sex; model Hwt = Bwt Sex;",
     "ERROR: Variable Hwt has a value too large to use on one observation: its square overflows (absolute values "
     "above 1.3407807929942596E154 cannot be used). The model is not fitted."},
    {"ls-selection", 1, {0}, "1e300", "class Sex; model Hwt = Bwt Sex / selection=stepwise;", kBwtOne},
    {"binary", 1, {0}, "1e300", "class Sex; model Sex = Bwt Hwt;", kBwtOne},
    {"binary-noscaling", 1, {0}, "1e200", "class Sex; model Sex = Bwt Hwt;", kBwtOne, " noscaling"},
    // The value's square is a double; the square of its column in Bwt*Bwt (1e400) is not.
    {"interaction", 1, {0}, "1e100", "class Sex; model Hwt = Bwt Sex Bwt*Bwt;",
     "ERROR: The sum of squares of Bwt*Bwt overflows over the 144 observations used: its values are too large to "
     "use together. The model is not fitted."},
};

class Huge : public testing::TestWithParam<Case> {};

TEST_P(Huge, RefusedWithItsVariableNamed) {
    const Case& c = GetParam();
    e2e::Scratch lib;
    lib.write("c.csv", cats(c.col, c.rows, c.value));
    const e2e::ZavRun run = e2e::runZav(lib, std::string("proc korva data=t.c outest=t.e") + c.procopts + "; " + c.model + " run;\n");
    // The message, then the step's end.
    const std::vector<std::string> errors = e2e::errorLines(run.log);
    ASSERT_EQ(errors.size(), 2u) << c.id << "\n" << run.log;
    EXPECT_EQ(errors[0], c.error) << c.id;
    EXPECT_EQ(korvaCode(run.log), 112) << c.id << "\n" << run.log;
    EXPECT_NE(run.status, 0) << c.id;
    EXPECT_TRUE(run.all("Pelto.Korva.ParameterEstimates").empty()) << c.id;
}

std::string caseName(const testing::TestParamInfo<Case>& i) {
    std::string s = i.param.id;
    for (char& ch : s)
        if (ch == '-') ch = '_';
    return s;
}

INSTANTIATE_TEST_SUITE_P(Values, Huge, testing::ValuesIn(kCases), caseName);

// Only the BY group that holds the value is refused; the next one is fitted.
TEST(HugeBy, OnlyItsGroupRefused) {
    e2e::Scratch lib;
    std::istringstream in(cats(1, {0}, "1e300"));
    std::string line, text = "g,Sex,Bwt,Hwt\n";
    std::getline(in, line);
    for (int r = 0; std::getline(in, line); ++r) text += std::string(r < 47 ? "A," : "B,") + line + "\n";
    lib.write("c.csv", text);
    const e2e::ZavRun run = e2e::runZav(lib, "proc korva data=t.c; by g; model Hwt = Bwt; run;\n");
    const std::vector<std::string> errors = e2e::errorLines(run.log);
    ASSERT_EQ(errors.size(), 2u) << run.log;
    EXPECT_EQ(errors[0].substr(0, 22), "ERROR: Variable Bwt ha") << run.log;
    EXPECT_EQ(korvaCode(run.log), 112) << run.log;
    const auto pe = run.all("Pelto.Korva.ParameterEstimates");
    ASSERT_EQ(pe.size(), 1u) << run.log;
    EXPECT_EQ(pe[0]->text(1, "Parameter"), "Bwt");
    EXPECT_EQ(pe[0]->num(1, "DF"), 1);
}

// A value whose square is still a double (1e150) is fitted: its column holds that one
// observation alone, and the estimates, standard errors and root MSE are R's lm's (Sex under the
// effect coding with the catalog's level order: F, then the reference level M).
TEST(HugeFits, SquareStillADoubleEqualsLm) {
    e2e::Scratch lib;
    lib.write("c.csv", cats(1, {0}, "1e150"));
    const e2e::ZavRun run = e2e::runZav(lib, "proc tirn data=t.c catalog=work.c; class Sex; var Bwt Hwt; target Hwt; run;\n"
                                             "proc korva data=t.c tirncat=work.c; class Sex; model Hwt = Bwt Sex; run;\n");
    ASSERT_EQ(korvaCode(run.log), 0) << run.log;
    const lstest::Table want = lstest::readTable("korva_mass/expected_mass.csv");
    auto r = [&](const char* key, const char* col) -> double {
        for (size_t i = 0; i < want.size(); ++i)
            if (want.text(i, "fit") == "cats150" && want.text(i, "key") == key) return want.num(i, col);
        ADD_FAILURE() << key;
        return NAN;
    };
    const auto pe = run.all("Pelto.Korva.ParameterEstimates");
    ASSERT_EQ(pe.size(), 1u) << run.log;
    const char* names[] = {"(Intercept)", "Bwt", "Sex1"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(pe[0]->num(i, "Estimate"), r(names[i], "v1"), 1e-9 * std::fabs(r(names[i], "v1"))) << names[i];
        EXPECT_NEAR(pe[0]->num(i, "StdErr"), r(names[i], "v2"), 1e-9 * r(names[i], "v2")) << names[i];
    }
    const auto anova = run.all("Pelto.Korva.Anova");
    ASSERT_EQ(anova.size(), 1u);
    EXPECT_NEAR(std::sqrt(anova[0]->num(1, "MS")), r("rmse", "v1"), 1e-9 * r("rmse", "v1"));
}

}  // namespace

namespace {

// PROC TIRN summed the squares of such a value into an infinite sum of squares, variance and
// standard deviation, in silence; now they are missing with a WARNING naming the variable and the
// observations, and a KORVA step on the catalog still refuses the value.
TEST(HugeTirn, MomentsMissingWithAWarning) {
    e2e::Scratch lib;
    lib.write("c.csv", cats(1, {0, 7}, "1e300"));
    const e2e::ZavRun run = e2e::runZav(lib, "proc tirn data=t.c catalog=work.c; class Sex; var Bwt Hwt; target Hwt; run;\n"
                                             "proc korva data=t.c tirncat=work.c; class Sex; model Hwt = Bwt Sex; run;\n");
    EXPECT_NE(run.log.find("WARNING: The sums of squares of Bwt overflow: its values are too large (2 observations above "
                           "1.3407807929942596E154 in absolute value). Its uncorrected and corrected sums of squares, "
                           "variance and standard deviation are missing in the catalog."),
              std::string::npos)
        << run.log;
    EXPECT_NE(run.log.find("WARNING: PROCEDURE TIRN ended with completion code 4"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("sums of squares of Hwt"), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("ERROR: Variable Bwt has values too large to use on 2 observations"), std::string::npos)
        << run.log;
    EXPECT_EQ(korvaCode(run.log), 112) << run.log;
}

}  // namespace

namespace {

// The training pass on four threads (30 copies of cats, two values made too large in one copy):
// each thread counts its own observations and the counts add up.
TEST(HugeThreads, CountsAddUpOverThreads) {
    e2e::Scratch lib;
    std::istringstream in(cats(1, {3, 90}, "1e300"));
    std::istringstream plain(oracle("cats.csv"));
    std::string line, header, huge, text;
    std::getline(in, header);
    while (std::getline(in, line)) huge += line + "\n";
    std::getline(plain, line);
    std::string rows;
    while (std::getline(plain, line)) rows += line + "\n";
    text = header + "\n";
    for (int k = 0; k < 30; ++k) text += k == 17 ? huge : rows;
    lib.write("c.csv", text);
    const e2e::ZavRun run = e2e::runZav(
        lib, "proc korva data=t.c; class Sex; model Hwt = Bwt Sex; performance threads cpucount=4 force; run;\n"
             "proc korva data=t.c; class Sex; model Sex = Bwt Hwt; performance threads cpucount=4 force; run;\n");
    const std::vector<std::string> errors = e2e::errorLines(run.log);
    ASSERT_EQ(errors.size(), 4u) << run.log;
    for (size_t i : {0u, 2u})
        EXPECT_EQ(errors[i], "ERROR: Variable Bwt has values too large to use on 2 observations: their squares overflow "
                             "(absolute values above 1.3407807929942596E154 cannot be used). The model is not fitted.")
            << run.log;
}

}  // namespace

namespace {

// A frequency whose square overflows (cats with a frequency of 1 on every row but the first):
// the group was fitted as if the other rows were not there, the likelihood fits claiming
// convergence with a gradient of 1e303 and completion code 0. Now the frequency is refused as
// an input is, by name, on the line read and on the threads' block read alike.
TEST(HugeFrequency, RefusedWithItsVariableNamed) {
    e2e::Scratch lib;
    for (const char* value : {"1e200", "1e307"}) {
        std::istringstream in(oracle("cats.csv"));
        std::string line, text;
        std::getline(in, line);
        text = line + ",f\n";
        for (int r = 0; std::getline(in, line); ++r) text += line + (r == 0 ? std::string(",") + value : ",1") + "\n";
        lib.write("c.csv", text);
        for (const char* step : {"class Sex; model Hwt = Bwt Sex; freq f;", "class Sex; model Sex = Bwt Hwt; freq f;",
                                 "class Sex; model Sex = Bwt Hwt; freq f; performance cpucount=4 force;"}) {
            const e2e::ZavRun run = e2e::runZav(lib, std::string("proc korva data=t.c; ") + step + " run;\n");
            const std::vector<std::string> errors = e2e::errorLines(run.log);
            ASSERT_EQ(errors.size(), 2u) << value << " " << step << "\n" << run.log;
            EXPECT_EQ(errors[0],
                      "ERROR: Variable f has a value too large to use on one observation: its square overflows (absolute "
                      "values above 1.3407807929942596E154 cannot be used). The model is not fitted.")
                << value << " " << step;
            EXPECT_EQ(korvaCode(run.log), 112) << value << " " << step << "\n" << run.log;
        }
    }
}

}  // namespace
