// The scoring code of a class input of many levels (450, tests/oracles/korva_manylevels) looks
// its level up instead of setting a dummy per level: run in the DATA step it gives the
// predictions, residuals and warnings of the dummy form (the code with DUMMIES) to the bit,
// OUT='s to 1e-10 (OUT= adds the intercept first, the code last), and R's predictions of the
// same least-squares fit (make_manylevels_pred.R), over the codings whose levels have one term,
// none (the reference level) or many (the last level under effect coding); a level the fit
// never had and a missing input are scored with the mean and marked, as the dummy form does.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "../korva_e2e/zavrun.h"

namespace {

namespace fs = std::filesystem;

std::string oracleText(const std::string& file) {
    std::ifstream f(fs::path(ZAV_SOURCE_DIR) / "tests/oracles/korva_manylevels" / file, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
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
    {"ref-first", " / param=ref ref=first", ""},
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

INSTANTIATE_TEST_SUITE_P(Cases, ManyLevelsCode, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& i) {
                             std::string n = i.param.id;
                             for (char& ch : n)
                                 if (ch == '-') ch = '_';
                             return n;
                         });

}  // namespace
