// INEST= for likelihood models: the start values are the last PARMS row of the data set (found
// also by the short names of the intercepts), and the data set's faults end the fit or the step
// with their messages. MAXITER=0 keeps the start values as the estimates, which shows them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mlrun.h"

using mltest::kEstCols;

namespace {

// OUTEST= rows of start values in the binary model's columns (after the intercept's own name).
std::string binaryRows(const char* intercept, const std::vector<std::string>& rows) {
    std::string s = std::string("_TYPE_,") + intercept + ",age,lwt,raceBLACK,raceOTHER,smokeNO\n";
    for (const std::string& r : rows) s += r + "\n";
    return s;
}

const char* const kStart = "PARMS,1.25,-0.02,0.01,-0.5,0.25,0.4";
const double kStartValues[6] = {1.25, -0.02, 0.01, -0.5, 0.25, 0.4};

struct Case {
    const char* id;
    std::string inest;                   // t.inest (CSV)
    const char* target;                  // low (binary) or bwc (ordinal)
    std::vector<const char*> log;        // lines the log must hold
    const char* completion;              // the step's completion-code line
    bool startKept;                      // the estimates are kStartValues
};

class Inest : public testing::TestWithParam<Case> {};

TEST_P(Inest, StartValues) {
    const Case& c = GetParam();
    mltest::Lib lib;
    lib.write("inest.csv", c.inest);
    const std::string t = c.target;
    const e2e::ZavRun run = e2e::runZav(
        lib, "proc tirn data=t.lowbw catalog=work.bw; class " + t + " race smoke; var age lwt; target " + t +
                 "; run;\nproc korva data=t.lowbw tirncat=work.bw inest=t.inest outest=t.est;\n  class " + t +
                 " race smoke;\n  model " + t + " = age lwt race smoke;\n  nloptions maxiter=0;\nrun;\n");
    for (const char* line : c.log) EXPECT_NE(run.log.find(line), std::string::npos) << c.id << ": " << line << "\n" << run.log;
    EXPECT_NE(run.log.find(c.completion), std::string::npos) << c.id << "\n" << run.log;
    if (!c.startKept) return;
    const lstest::Table est = e2e::outData(lib, "est");
    ASSERT_GE(est.size(), 1u) << c.id;
    for (int j = 0; j < 6; ++j) EXPECT_EQ(est.num(0, kEstCols[j]), kStartValues[j]) << c.id << " " << kEstCols[j];
}

const char* const kMaxIter = "WARNING: The iteration limit (MAXITER=0) was reached";

INSTANTIATE_TEST_SUITE_P(
    Cases, Inest,
    testing::Values(
        Case{"last-parms-row", binaryRows("Intercept", {"PARMS,9,9,9,9,9,9", "COV,1,1,1,1,1,1", kStart, "T,0,0,0,0,0,0"}),
             "low", {kMaxIter}, "WARNING: PROCEDURE KORVA ended with completion code 4", true},
        Case{"short-intercept-name", binaryRows("INTERCEP", {kStart}), "low", {kMaxIter},
             "WARNING: PROCEDURE KORVA ended with completion code 4", true},
        // A step without BY used to be told of "this BY group".
        Case{"no-parms-row", binaryRows("Intercept", {"COV,1,1,1,1,1,1"}), "low",
             {"ERROR: The INEST= data set has no parameter row (_TYPE_=PARMS)."},
             "ERROR: PROCEDURE KORVA ended with completion code 112", false},
        Case{"missing-intercept", binaryRows("Intercept", {"PARMS,.,-0.02,0.01,-0.5,0.25,0.4"}), "low",
             {"ERROR: Some start values are missing."}, "ERROR: PROCEDURE KORVA ended with completion code 112", false},
        // A slope the row leaves missing became 0 and the fit went on.
        Case{"missing-slope", binaryRows("Intercept", {"PARMS,1,-0.02,.,-0.5,0.25,0.4"}), "low",
             {"ERROR: Some start values are missing."}, "ERROR: PROCEDURE KORVA ended with completion code 112", false},
        Case{"missing-variable", "_TYPE_,Intercept,age,raceBLACK,raceOTHER,smokeNO\nPARMS,1,1,1,1,1\n", "low",
             {"ERROR: Variable lwt is not in the INEST= data set."},
             "ERROR: PROCEDURE KORVA ended with completion code 1012", false},
        Case{"ordinal-intercepts-not-increasing",
             "_TYPE_,Intercept_C1,Intercept_C2,age,lwt,raceBLACK,raceOTHER,smokeNO\nPARMS,1,1,0,0,0,0,0\n", "bwc",
             {"ERROR: The intercepts of INEST= must increase strictly."},
             "ERROR: PROCEDURE KORVA ended with completion code 1012", false}),
    [](const testing::TestParamInfo<Case>& i) {
        std::string s = i.param.id;
        for (char& ch : s)
            if (ch == '-') ch = '_';
        return s;
    });

}  // namespace

namespace {

// The OUTEST= of a BY-group step is the INEST= of the next: it leads with the BY variable, so each
// group starts from its own PARMS row (MAXITER=0 keeps them). It had no BY variable: the groups
// could not be matched (414, code 112).
TEST(InestBy, OutestOfGroupsStartsEachGroup) {
    mltest::Lib lib;
    const e2e::ZavRun run = e2e::runZav(
        lib, "proc sort data=t.lowbw out=t.bw; by smoke; run;\n"
             "proc tirn data=t.bw catalog=work.bw; class low race; var age lwt; target low; run;\n"
             "proc korva data=t.bw tirncat=work.bw outest=t.e1 noprint;\n  by smoke;\n  class low race;\n"
             "  model low = age lwt race;\n  nloptions gconv=1e-12;\nrun;\n"
             "proc korva data=t.bw tirncat=work.bw inest=t.e1 outest=t.e2 noprint;\n  by smoke;\n  class low race;\n"
             "  model low = age lwt race;\n  nloptions maxiter=0;\nrun;\n");
    EXPECT_TRUE(e2e::errorLines(run.log).empty()) << run.log;
    const lstest::Table e1 = e2e::outData(lib, "e1"), e2 = e2e::outData(lib, "e2");
    ASSERT_EQ(e1.size(), 6u) << run.log;
    ASSERT_EQ(e2.size(), e1.size()) << run.log;
    ASSERT_EQ(e1.header[0], "smoke");
    for (size_t r = 0; r < e1.size(); r += 3) {
        ASSERT_EQ(e2.text(r, "smoke"), e1.text(r, "smoke"));
        ASSERT_EQ(e2.text(r, "_TYPE_"), "PARMS");
        for (const char* col : {"Intercept", "age", "lwt", "raceBLACK", "raceOTHER"})
            EXPECT_EQ(e2.num(r, col), e1.num(r, col)) << "group " << e1.text(r, "smoke") << " " << col;
    }
    EXPECT_NE(e1.num(0, "age"), e1.num(3, "age"));   // the groups' own estimates
}

}  // namespace
