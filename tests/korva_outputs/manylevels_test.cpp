// The scoring code of a class input of many levels (450, tests/oracles/korva_manylevels) looks
// its level up instead of setting a dummy per level: run in the DATA step it gives the
// predictions, residuals and warnings of the dummy form (the code with DUMMIES) to the bit,
// OUT='s to 1e-10 (OUT= adds the intercept first, the code last), and R's predictions of the
// same least-squares fit (make_manylevels_pred.R), over the codings whose levels have one term,
// none (the reference level) or many (the last level under effect coding); a level the fit
// never had and a missing input are scored with the mean and marked, as the dummy form does.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "../korva_e2e/zavrun.h"

namespace {

std::string oracleText(const std::string& file) {
    return e2e::readFile(std::string(ZAV_SOURCE_DIR) + "/tests/oracles/korva_manylevels/" + file);
}

std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

struct Case {
    const char* id;
    const char* classopts;   // options of the CLASS statement
    const char* modelopts;   // options of the MODEL statement
};

const Case kCases[] = {
    {"effect", "", ""},
    {"glm", "", " / coding=glm"},
    {"ref_first", " / param=ref ref=first", ""},
};

class ManyLevelsCode : public testing::TestWithParam<Case> {};

TEST_P(ManyLevelsCode, LookupCodeGivesOutAndR) {
    const Case c = GetParam();
    e2e::Scratch s;
    s.write("manylevels.csv", oracleText("manylevels.csv"));
    s.write("fresh.csv", oracleText("fresh_manylevels.csv"));
    const std::string code = s.dir() + "/code.zav", dums = s.dir() + "/dums.zav";
    const e2e::ZavRun run = e2e::runZav(
        s, std::string("proc tirn data=t.manylevels catalog=work.cat; class c; var y x1; target y; run;\n"
                       "proc korva data=t.manylevels tirncat=work.cat; class c") +
               c.classopts + "; model y = c x1" + c.modelopts +
               "; score data=t.fresh out=t.out; code file='" + code +
               "' residual error; code file='" + dums + "' residual error dummies; run;\n"
               "data t.scored; set t.fresh; %include '" + code + "'; run;\n"
               "data t.dummies; set t.fresh; %include '" + dums + "'; run;\n");
    ASSERT_LE(run.status, 1) << c.id << "\n" << run.log;
    ASSERT_TRUE(e2e::errorLines(run.log).empty()) << c.id << "\n" << run.log;

    // The level is looked up in arrays; no dummy of c is set.
    const std::string text = e2e::readFile(code);
    EXPECT_NE(text.find("array _qmlt0[450] $ "), std::string::npos) << c.id;
    EXPECT_EQ(text.find("_0_0 ="), std::string::npos) << c.id;
    EXPECT_NE(e2e::readFile(dums).find("_0_0 ="), std::string::npos) << c.id;

    const lstest::Table out = e2e::outData(s, "out"), scored = e2e::outData(s, "scored"),
                        dummies = e2e::outData(s, "dummies");
    const lstest::Table r = lstest::readTable("korva_manylevels/pred_manylevels.csv");
    ASSERT_EQ(out.size(), r.size()) << c.id;
    ASSERT_EQ(scored.size(), r.size()) << c.id;
    ASSERT_EQ(dummies.size(), r.size()) << c.id;
    for (const char* h : {"P_y", "R_y", "E_y", "_WARN_"}) {
        ASSERT_GE(out.col(h), 0) << c.id << " OUT= has no " << h;
        ASSERT_GE(scored.col(h), 0) << c.id << " the code sets no " << h;
        ASSERT_GE(dummies.col(h), 0) << c.id << " the dummy form sets no " << h;
        for (size_t i = 0; i < out.size(); ++i) {
            const std::string a = trimmed(scored.text(i, h)), b = trimmed(out.text(i, h));
            // The same text is the same double: the CSV form of a number is its shortest exact one.
            EXPECT_EQ(a, trimmed(dummies.text(i, h))) << c.id << " row " << i + 1 << " " << h;
            if (std::string(h) == "_WARN_" || a == "." || b == ".") {
                EXPECT_EQ(a, b) << c.id << " row " << i + 1 << " " << h;
                continue;
            }
            const double x = std::stod(a), y = std::stod(b);
            EXPECT_NEAR(x, y, 1e-10 * std::max(1.0, std::fabs(y))) << c.id << " row " << i + 1 << " " << h;
        }
    }
    for (size_t i = 0; i < r.size(); ++i) {
        const double p = scored.num(i, "P_y"), want = r.num(i, "p");
        EXPECT_NEAR(p, want, 1e-9 * std::max(1.0, std::fabs(want))) << c.id << " row " << i + 1;
    }
    // The unseen level and the missing input are marked as the dummy form marks them.
    EXPECT_EQ(trimmed(scored.text(60, "_WARN_")), " U") << c.id;
    EXPECT_EQ(trimmed(scored.text(61, "_WARN_")), "M") << c.id;
    EXPECT_EQ(trimmed(scored.text(62, "_WARN_")), "M") << c.id;
}

// A nominal target (three levels, two linear predictors) on a class input of 70 levels
// (make_manylevels_nominal.R): the looked-up code gives the dummy form's outputs to the bit,
// OUT='s to 1e-10 and nnet's multinom probabilities to 1e-6.
TEST(ManyLevelsCodeNominal, LookupCodeGivesOutAndR) {
    e2e::Scratch s;
    s.write("nom.csv", oracleText("nominal_manylevels.csv"));
    const std::string code = s.dir() + "/code.zav", dums = s.dir() + "/dums.zav";
    const e2e::ZavRun run = e2e::runZav(
        s, "proc tirn data=t.nom catalog=work.cat; class t c; var x1; target t; run;\n"
           "proc korva data=t.nom tirncat=work.cat; class t(ref=last); class c; model t = c x1 / link=glogit;\n"
           "  nloptions absgconv=1e-10 gconv=1e-30; score data=t.nom out=t.out;\n"
           "  code file='" + code + "' residual; code file='" + dums + "' residual dummies; run;\n"
           "data t.scored; set t.nom; %include '" + code + "'; run;\n"
           "data t.dummies; set t.nom; %include '" + dums + "'; run;\n");
    ASSERT_LE(run.status, 1) << run.log;
    ASSERT_TRUE(e2e::errorLines(run.log).empty()) << run.log;
    const std::string text = e2e::readFile(code);
    EXPECT_NE(text.find("array _qmlt1[70] $ "), std::string::npos);
    EXPECT_NE(text.find("_LP1 = _LP1 + (_qmlb1_1[_qmk])"), std::string::npos);

    const lstest::Table out = e2e::outData(s, "out"), scored = e2e::outData(s, "scored"),
                        dummies = e2e::outData(s, "dummies");
    ASSERT_EQ(scored.size(), out.size());
    ASSERT_EQ(dummies.size(), out.size());
    int compared = 0;
    for (const std::string& h : out.header) {
        if (h.rfind("P_", 0) != 0 && h.rfind("R_", 0) != 0 && h.rfind("I_", 0) != 0 && h != "_WARN_") continue;
        ASSERT_GE(scored.col(h), 0) << "the code sets no " << h;
        ++compared;
        for (size_t i = 0; i < out.size(); ++i) {
            const std::string a = trimmed(scored.text(i, h)), b = trimmed(out.text(i, h));
            EXPECT_EQ(a, trimmed(dummies.text(i, h))) << "row " << i + 1 << " " << h;
            char* end = nullptr;
            const double x = std::strtod(a.c_str(), &end);
            if (a.empty() || *end || a == "." || b == ".") {
                EXPECT_EQ(a, b) << "row " << i + 1 << " " << h;
                continue;
            }
            EXPECT_NEAR(x, std::stod(b), 1e-10 * std::max(1.0, std::fabs(x))) << "row " << i + 1 << " " << h;
        }
    }
    EXPECT_GE(compared, 4);
    const lstest::Table r = lstest::readTable("korva_manylevels/probs_nominal_manylevels.csv");
    for (size_t i = 0; i < r.size(); ++i)
        for (const char* l : {"A", "B", "C"})
            EXPECT_NEAR(scored.num(i, std::string("P_t") + l), r.num(i, l), 1e-6) << "row " << i + 1 << " level " << l;
}

INSTANTIATE_TEST_SUITE_P(Cases, ManyLevelsCode, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.id); });

}  // namespace
