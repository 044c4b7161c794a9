// The code that the CODE statement writes for models fitted by maximum likelihood (binary logit,
// probit and complementary log-log, cumulative ordinal, generalized logit), run by the DATA step
// on the training data and on new data with unseen levels and missing inputs, gives every value
// that the SCORE statement's OUT= has: the probabilities, residuals, error function to 1e-12
// relative, the from, into and unformatted levels and the warning letters exactly.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/korva_code/codecompare.h"

namespace {

// New observations: race 4 was never seen, then missing inputs of each kind, a missing target.
const char* kNewData =
    "low,age,lwt,race,smoke,ptl,ht,ui,ftv,bwt,f\n"
    "0,19,182,4,0,0,0,1,0,2523,2\n"
    "0,,155,3,0,0,0,0,3,2551,3\n"
    "0,20,105,,1,0,0,0,1,2557,1\n"
    "1,21,,1,,0,0,1,2,2394,2\n"
    "0,,107,4,1,0,0,1,0,3600,3\n"
    ",19,182,2,0,0,0,1,0,,2\n"
    "1,25,130,1,1,0,1,1,0,2000,1\n"
    "0,35,170,3,1,1,0,0,2,3900,1\n";

// The ordinal target: birth weight in three classes, made by the DATA step.
const char* kClasses =
    "length bwc $ 2; if bwt = . then bwc = ' '; else if bwt < 2500 then bwc = 'c1';"
    " else if bwt < 3000 then bwc = 'c2'; else bwc = 'c3';";

struct MlCase {
    const char* id;
    const char* target;   // low (binary) or bwc (ordinal)
    const char* cls;      // CLASS list besides the target
    const char* model;    // MODEL right side and options
    const char* proc = "";   // further PROC options
};
const MlCase kCases[] = {
    {"logit-effect", "low", "race smoke ht ui", "race smoke race*smoke age age*race lwt / coding=effect"},
    {"probit-glm-nested", "low", "race smoke ht ui", "race smoke(race) lwt ht*ui / coding=glm link=probit"},
    {"cll-reference", "low", "race(param=ref) smoke(param=ref ref=first) ht ui",
     "race smoke race*smoke lwt*smoke / link=cloglog"},
    {"logit-orthogonal", "low", "race(param=orthref) smoke(param=ortheffect) ht ui", "race smoke age*race"},
    {"logit-descending", "low", "race smoke ht ui", "race smoke lwt", " descending"},
    {"logit-noint", "low", "race smoke ht ui", "age lwt race / noint"},
    {"ordinal-logit", "bwc", "race smoke ht ui", "age lwt race smoke race*smoke"},
    {"ordinal-probit", "bwc", "race smoke ht ui", "lwt race smoke(race) / link=probit coding=glm"},
    {"ordinal-cll", "bwc", "race(param=ref) smoke ht ui", "age race*smoke*ht / link=cloglog"},
    {"nominal-effect", "bwc", "race smoke ht ui", "age lwt race smoke race*smoke / link=glogit"},
    {"nominal-glm-nested", "bwc", "race smoke ht ui", "lwt race smoke(race) / link=glogit coding=glm"},
};

using codetest::compareTables;

class MlCodeE2E : public DataStepTest {
public:
    void SetUp() override {
        DataStepTest::SetUp();
        std::filesystem::copy_file(std::string(ZAV_SOURCE_DIR) + "/tests/oracles/korva_ls/birthwt.csv", path("bw0.csv"));
        write("new0.csv", kNewData);
    }
    // Fit, score both data sets, write the code and run it on both.
    int fitAndRun(const MlCase& m, const std::string& codeopts, const std::string& more = "") {
        const std::string code = path("code.zav");
        const std::string tgt = m.target;
        return run("data t.birthwt; set t.bw0; " + std::string(kClasses) + " run;\n"
                   "data t.newdata; set t.new0; " + std::string(kClasses) + " run;\n"
                   "proc tirn data=t.birthwt catalog=work.bw; class " + tgt + " race smoke ht ui; var age lwt;"
                   " target " + tgt + "; run;\n"
                   "proc korva data=t.birthwt tirncat=work.bw noprint" + m.proc + "; class " + tgt + " " + m.cls +
                   "; model " + tgt + " = " + m.model + ";\n" + more +
                   " score data=t.birthwt role=train out=t.outtrain;\n"
                   " score data=t.newdata role=test out=t.outnew;\n"
                   " code file='" + code + "' " + codeopts + ";\nrun;\n"
                   "data t.codetrain; set t.birthwt; %include '" + code + "'; run;\n"
                   "data t.codenew; set t.newdata; %include '" + code + "'; run;\n");
    }
};

TEST_F(MlCodeE2E, CodeGivesTheScorePredictions) {
    for (const MlCase& m : kCases) {
        ASSERT_LE(fitAndRun(m, "residual error linesize=80"), 4) << m.id << "\n" << allLog();
        const std::string t = std::string(m.target).substr(0, 3);
        std::vector<std::string> names = {"I_" + t, "U_" + t, "_WARN_"};
        compareTables(*this, m.id, "OUTTRAIN", "CODETRAIN", names);
        names.push_back("F_" + t);
        names.push_back("E_" + t);
        compareTables(*this, m.id, "OUTNEW", "CODENEW", names);
    }
}

// The saved code of a binary and an ordinal model: a change of the generated text shows here.
// Regenerate on purpose only, with ZAV_UPDATE_GOLDEN=1, and review the difference like code.
TEST_F(MlCodeE2E, GoldenCode) {
    struct Golden {
        const MlCase* model;
        const char* file;
    };
    for (Golden g : {Golden{&kCases[0], "logit_effect.zav"}, Golden{&kCases[6], "ordinal_logit.zav"}}) {
        ASSERT_LE(fitAndRun(*g.model, "residual error"), 4) << allLog();
        codetest::expectGolden(path("code.zav"), g.file);
    }
}

}  // namespace

// RESIDUAL and ERROR each write their own columns: RESIDUAL the residuals (and of a class target
// the observed level F_), ERROR the error function E_; checked by hand from the code's own
// predictions: a level's residual is [level = observed] - P, the error function -ln P of the
// observed level, and a least-squares model's E_ is its residual squared.
TEST_F(MlCodeE2E, ResidualAndErrorWriteTheirOwnColumns) {
    const MlCase& logit = kCases[0];
    ASSERT_LE(fitAndRun(logit, "residual"), 4) << allLog();
    const Table r = table("CODETRAIN");
    EXPECT_GE(r.col("F_low"), 0);
    ASSERT_GE(r.col("R_low0"), 0);
    ASSERT_GE(r.col("R_low1"), 0);
    EXPECT_LT(r.col("E_low"), 0);
    for (size_t i = 0; i < r.rows.size(); ++i)
        for (int lev = 0; lev < 2; ++lev) {
            const std::string l = std::to_string(lev);
            const double want = (r.at(i, "low").num == lev) - r.at(i, "P_low" + l).num;
            EXPECT_NEAR(r.at(i, "R_low" + l).num, want, 1e-15) << i;
        }

    ASSERT_LE(fitAndRun(logit, "error"), 4) << allLog();
    const Table e = table("CODETRAIN");
    ASSERT_GE(e.col("E_low"), 0);
    EXPECT_LT(e.col("F_low"), 0);
    EXPECT_LT(e.col("R_low0"), 0);
    for (size_t i = 0; i < e.rows.size(); ++i) {
        const double p = e.at(i, "P_low" + std::to_string((int)e.at(i, "low").num)).num;
        ASSERT_GT(p, 1e-10) << i;
        EXPECT_NEAR(e.at(i, "E_low").num, -std::log(p), 1e-14) << i;
    }

    const std::string code = path("lscode.zav");
    for (const char* opt : {"residual", "error"}) {
        ASSERT_LE(run("proc tirn data=t.bw0 catalog=work.ls; class race; var age lwt bwt; target bwt; run;\n"
                      "proc korva data=t.bw0 tirncat=work.ls noprint; class race; model bwt = age lwt race;\n"
                      " code file='" + code + "' " + opt + ";\nrun;\n"
                      "data t.lscode; set t.bw0; %include '" + code + "'; run;\n"),
                  4)
            << allLog();
        const Table ls = table("LSCODE");
        const bool residual = std::string(opt) == "residual";
        EXPECT_EQ(ls.col("R_bwt") >= 0, residual) << opt;
        EXPECT_EQ(ls.col("E_bwt") >= 0, !residual) << opt;
        if (!residual)
            for (size_t i = 0; i < ls.rows.size(); ++i) {
                const double res = ls.at(i, "bwt").num - ls.at(i, "P_bwt").num;
                EXPECT_NEAR(ls.at(i, "E_bwt").num, res * res, 1e-9 * (1 + res * res)) << i;
            }
    }
}
