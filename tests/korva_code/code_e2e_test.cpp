// The code that PROC KORVA's CODE statement writes, run by the DATA step on the training data
// and on new data (unseen levels, missing inputs, a missing target), gives the SCORE statement's
// OUT= values: predictions and residuals to 1e-12 relative, the same warning letters.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/host_datastep/datastep_fixture.h"
#include "tests/korva_code/birthwt_newdata.h"

namespace {

struct ModelCase {
    const char* id;
    const char* cls;      // the CLASS statement's list
    const char* model;    // the MODEL statement after "bwt ="
};
const ModelCase kModels[] = {
    {"effect-crossed", "race smoke ht ui", "race smoke race*smoke age age*race lwt / coding=effect"},
    {"glm-nested", "race smoke ht ui", "race smoke(race) lwt ht*ui*race / coding=glm"},
    {"reference", "race(param=ref) smoke(param=ref ref=first) ht ui", "race smoke race*smoke lwt*smoke"},
    {"four-crossed", "race smoke ht ui", "race*smoke*ht*ui age"},
    {"five-crossed", "race smoke ht ui ptl", "race*smoke*ht*ui*ptl age"},
    {"five-nested", "race smoke ht ui ptl", "race smoke ptl ht*ui(race smoke ptl)"},
    {"orthogonal", "race(param=orthref) smoke(param=ortheffect) ht ui", "race smoke age*race"},
    {"no-intercept", "race smoke ht ui", "age lwt / noint"},
};

bool close(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return std::fabs(a - b) <= 1e-12 * std::max(1.0, std::fabs(b));
}

class CodeE2E : public DataStepTest {
public:
    void SetUp() override {
        DataStepTest::SetUp();
        std::filesystem::copy_file(std::string(ZAV_SOURCE_DIR) + "/tests/oracles/korva_ls/birthwt.csv", path("birthwt.csv"));
        write("newdata.csv", kBirthwtNewData);
    }
    // Fit, score both data sets, write the code and run it on both.
    int fitAndRun(const ModelCase& m, const std::string& codeopts) {
        const std::string code = path("code.zav");
        return run("proc tirn data=t.birthwt catalog=work.bw; class race smoke ht ui ptl; var bwt age lwt; target bwt; run;\n"
                   "proc korva data=t.birthwt tirncat=work.bw noprint; class " + std::string(m.cls) +
                   "; model bwt = " + m.model + ";\n"
                   " score data=t.birthwt role=train out=t.outtrain;\n"
                   " score data=t.newdata role=score out=t.outnew;\n"
                   " code file='" + code + "' " + codeopts + ";\nrun;\n"
                   "data t.codetrain; set t.birthwt; %include '" + code + "'; run;\n"
                   "data t.codenew; set t.newdata; %include '" + code + "'; run;\n");
    }
    void compare(const std::string& id, const std::string& out, const std::string& coded,
                 std::initializer_list<const char*> vars) {
        const Table a = table(out), b = table(coded);
        ASSERT_EQ(a.rows.size(), b.rows.size()) << id;
        for (size_t r = 0; r < a.rows.size(); ++r) {
            for (const char* v : vars)
                EXPECT_TRUE(close(b.at(r, v).num, a.at(r, v).num))
                    << id << " " << coded << " row " << r + 1 << " " << v << ": code " << b.at(r, v).num << ", OUT= "
                    << a.at(r, v).num;
            std::string wa = a.at(r, "_WARN_").str, wb = b.at(r, "_WARN_").str;
            while (!wa.empty() && wa.back() == ' ') wa.pop_back();
            while (!wb.empty() && wb.back() == ' ') wb.pop_back();
            EXPECT_EQ(wb, wa) << id << " " << coded << " row " << r + 1 << " _WARN_";
        }
    }
};

TEST_F(CodeE2E, LeastSquaresCodeGivesTheScorePredictions) {
    for (const ModelCase& m : kModels) {
        // The narrowest lines: long terms are continued on the next line.
        ASSERT_LE(fitAndRun(m, "residual error linesize=64"), 4) << m.id << "\n" << allLog();
        compare(m.id, "OUTTRAIN", "CODETRAIN", {"P_bwt", "R_bwt", "E_bwt"});
        compare(m.id, "OUTNEW", "CODENEW", {"P_bwt"});
    }
}

// A class target fitted by least squares: the observed level (F_), the predicted level (I_) and
// its unformatted value (U_) as OUT= has them.
TEST_F(CodeE2E, ClassTargetByLeastSquares) {
    const std::string code = path("c.zav");
    ASSERT_EQ(run("proc tirn data=t.birthwt catalog=work.bw; class low race smoke; var lwt; target low; run;\n"
                  "proc korva data=t.birthwt tirncat=work.bw noprint; class low race smoke;\n"
                  " model low = race smoke lwt / error=normal;\n"
                  " score data=t.birthwt role=train out=t.o; code file='" + code + "' residual error; run;\n"
                  "data t.c; set t.birthwt; %include '" + code + "'; run;\n"),
              0)
        << allLog();
    const Table a = table("O"), b = table("C");
    ASSERT_EQ(a.rows.size(), 189u);
    for (size_t r = 0; r < a.rows.size(); ++r) {
        for (const char* v : {"P_low", "E_low", "R_low", "U_low"})
            EXPECT_TRUE(close(b.at(r, v).num, a.at(r, v).num)) << r << " " << v;
        for (const char* v : {"F_low", "I_low"}) EXPECT_EQ(b.at(r, v).str, a.at(r, v).str) << r << " " << v;
    }
}

// The unseen level and the missing inputs of the new data take the training mean, as OUT= does.
TEST_F(CodeE2E, MissingAndUnseenInputsTakeTheMean) {
    ASSERT_LE(fitAndRun(kModels[0], ""), 4) << allLog();
    const Table t = table("CODENEW");
    const double mean = 2944.5873015873017;   // mean of bwt over the 189 births
    struct Row {
        size_t row;
        const char* warn;
    };
    for (Row r : {Row{0, " U"}, Row{1, "M"}, Row{2, "M"}, Row{3, "M"}, Row{4, "MU"}}) {
        EXPECT_NEAR(t.at(r.row, "P_bwt").num, mean, 1e-9) << r.row;
        EXPECT_EQ(t.at(r.row, "_WARN_").str.substr(0, 2), std::string(r.warn).append(2 - std::strlen(r.warn), ' '))
            << r.row;
    }
    EXPECT_NE(t.at(6, "P_bwt").num, mean);
}

// Labels and level texts with quotes, semicolons, comment marks and bytes outside ASCII reach the
// code only quoted: the code still runs and finds every level.
TEST_F(CodeE2E, LevelTextsAreQuoted) {
    std::filesystem::copy_file(std::string(ZAV_SOURCE_DIR) + "/tests/oracles/korva_ls/birthwt.csv", path("bw.csv"));
    const std::string code = path("q.zav");
    ASSERT_LE(run("data t.bw2; set t.bw; length grp $ 12;\n"
                  "  if race = 1 then grp = \"O'Br;ien */\"; else if race = 2 then grp = 'b\"x;'; else grp = '\xc3\x89t\xc3\xa9';\n"
                  "run;\n"
                  "proc tirn data=t.bw2 catalog=work.bw; class grp smoke; var bwt lwt; target bwt; run;\n"
                  "proc korva data=t.bw2 tirncat=work.bw noprint; class grp smoke; model bwt = grp grp*smoke lwt;\n"
                  " score data=t.bw2 role=train out=t.o; code file='" + code + "' lookup=select; run;\n"
                  "data t.c; set t.bw2; %include '" + code + "'; run;\n"),
              4)
        << allLog();
    const Table a = table("O"), b = table("C");
    ASSERT_EQ(a.rows.size(), 189u);
    for (size_t r = 0; r < a.rows.size(); ++r) {
        EXPECT_TRUE(close(b.at(r, "P_bwt").num, a.at(r, "P_bwt").num)) << r;
        EXPECT_EQ(b.at(r, "_WARN_").str.substr(0, 2), "  ") << r;
    }
    std::ifstream in(code);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_NE(s.str().find("when ('O''BR;IEN */')"), std::string::npos) << s.str();
    EXPECT_NE(s.str().find("'c38954c3a9'x"), std::string::npos);
}

// The saved code of one model: a change of the generated text shows here. Regenerate on purpose
// only, with ZAV_UPDATE_GOLDEN=1, and review the difference like code.
TEST_F(CodeE2E, GoldenCode) {
    ASSERT_LE(fitAndRun(kModels[0], "residual error group=g1"), 4) << allLog();
    std::ifstream in(path("code.zav"));
    std::stringstream got;
    got << in.rdbuf();
    const std::string golden = std::string(ZAV_SOURCE_DIR) + "/tests/korva_code/expected/effect_crossed.zav";
    if (std::getenv("ZAV_UPDATE_GOLDEN")) {
        std::ofstream(golden) << got.str();
    }
    std::ifstream want(golden);
    std::stringstream w;
    w << want.rdbuf();
    EXPECT_EQ(got.str(), w.str());
}

}  // namespace
