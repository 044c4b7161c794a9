// Edge cases of the binary (and nominal) likelihood fit on small data sets that show them: separation, a
// constant input, a target with one level or with one level used, a class input with an empty
// level, and a run that reaches MAXITER=. Each ends cleanly with its notes and completion code,
// never with estimates presented as valid.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mlrun.h"

namespace {

// y by x: a for x <= 4, b above (complete separation).
const char* const kSeparated = "y,x,c\na,1,5\na,2,5\na,3,5\na,4,5\nb,5,5\nb,6,5\nb,7,5\nb,8,5\n";
// As above with both levels at x = 4 (quasi-complete separation).
const char* const kQuasi = "y,x,c\na,1,5\na,2,5\na,3,5\na,4,5\nb,4,5\nb,5,5\nb,6,5\nb,7,5\n";
// Overlapping levels, c constant.
const char* const kOverlap = "y,x,c\na,1,5\nb,2,5\na,3,5\nb,4,5\na,5,5\nb,6,5\na,7,5\nb,2,5\nb,5,5\na,4,5\n";
// A target with a single level.
const char* const kOneLevel = "y,x,c\na,1,5\na,2,5\na,3,5\n";
// BY groups: A lacks level r of g (its reference level), C has only level a of y.
const char* const kGroups =
    "grp,y,x,g\nA,a,1,p\nA,b,2,q\nA,a,3,p\nA,b,4,q\nA,a,5,q\nA,b,6,p\nA,a,7,p\nA,b,2,q\n"
    "C,a,1,p\nC,a,2,q\nC,a,3,r\n";

struct Case {
    const char* id;
    const char* data;                    // d.csv
    const char* model;                   // the KORVA statements after PROC KORVA
    std::vector<const char*> log;        // lines the log must hold, in this order
    const char* completion;              // the step's completion-code line (its start)
    int estimateTables;                  // ParameterEstimates tables delivered (a model that is
                                         // not fitted lists its start values, without tests)
};

const Case kCases[] = {
    {"complete-separation", kSeparated, "class y; model y = x;",
     {"WARNING: The training data are completely separated: the target levels are predicted without error. The "
      "likelihood has no maximum; the estimates and their tests are not valid."},
     "WARNING: PROCEDURE KORVA ended with completion code 4", 1},
    {"quasi-separation", kQuasi, "class y; model y = x;",
     {"WARNING: The training data are quasi-completely separated: some observations are predicted with probability "
      "1. The likelihood has no maximum; the estimates and their tests are not valid."},
     "WARNING: PROCEDURE KORVA ended with completion code 4", 1},
    {"overlap-is-not-separation", kOverlap, "class y; model y = x;",
     {"NOTE: The probability modeled is y='a', against y='b'."}, "NOTE: PROCEDURE KORVA ended with completion code 0",
     1},
    {"one-level", kOneLevel, "class y; model y = x;",
     {"WARNING: The target has a single level; the model is not fitted."},
     "WARNING: PROCEDURE KORVA ended with completion code 4", 1},
    {"maxiter", kOverlap, "class y; model y = x c; nloptions maxiter=1;",
     {"WARNING: The iteration limit (MAXITER=1) was reached before a convergence criterion was satisfied. The "
      "estimates are those of the last iteration."},
     "WARNING: PROCEDURE KORVA ended with completion code 4", 1},
    {"empty-level-and-one-level-used", kGroups, "by grp; class y g; model y = x g;",
     {"NOTE: Class variable g has no training observations at level r.",
      "WARNING: Class variable g has no training observations at its reference level r; the parameters of g under "
      "effect coding are not estimable as coded.",
      "WARNING: Target y has no observations at level b.",
      "WARNING: Every usable observation falls in one level of the target; the model is not fitted."},
     "WARNING: PROCEDURE KORVA ended with completion code 4", 2},
};

// Nominal targets (generalized logit).
// y by x: a and b overlap for x <= 6, c only above 10 (its response function is separated).
const char* const kNomSeparated =
    "y,x\na,1\nb,2\na,3\nb,4\na,5\nb,6\na,2\nb,5\na,4\nb,1\nc,11\nc,12\nc,13\nc,14\n";
// BY groups: A has all three levels, C only level a.
const char* const kNomGroups =
    "grp,y,x\nA,a,1\nA,b,2\nA,d,3\nA,a,4\nA,b,5\nA,d,6\nA,a,2\nA,b,6\nA,d,1\nA,b,3\nC,a,1\nC,a,2\nC,a,3\n";

const Case kNominalCases[] = {
    {"separated-response-function", kNomSeparated, "class y; model y = x / link=mlogit;",
     {"WARNING: The training data separate the target level y=c from the other levels completely: the likelihood "
      "has no maximum; the estimates and their tests are not valid."},
     "WARNING: PROCEDURE KORVA ended with completion code 4", 1},
    {"one-level", kOneLevel, "class y; model y = x / link=mlogit;",
     {"WARNING: The target has a single level; the model is not fitted."},
     "WARNING: PROCEDURE KORVA ended with completion code 4", 1},
    {"one-level-used-in-a-group", kNomGroups, "by grp; class y; model y = x / link=mlogit;",
     {"WARNING: Target y has no observations at level b.",
      "WARNING: Every usable observation falls in one level of the target; the model is not fitted."},
     "WARNING: PROCEDURE KORVA ended with completion code 4", 2},
};

class Edge : public testing::TestWithParam<Case> {};

TEST_P(Edge, EndsCleanlyWithItsNotes) {
    const Case& c = GetParam();
    e2e::Scratch lib;
    lib.write("d.csv", c.data);
    const std::string text = std::string(c.data);
    const bool g = text.find(",g\n") != std::string::npos;
    const std::string vars = text.find(",c") != std::string::npos ? "x c" : "x";
    const e2e::ZavRun run = e2e::runZav(
        lib, std::string("proc tirn data=t.d catalog=work.c; class y") + (g ? " g" : "") + "; var " + vars +
                 "; target y; run;\nproc korva data=t.d tirncat=work.c; " + c.model + " run;\n");
    size_t at = 0;
    for (const char* line : c.log) {
        const size_t p = run.log.find(line, at);
        ASSERT_NE(p, std::string::npos) << c.id << ": no line \"" << line << "\" in\n" << run.log;
        at = p + 1;
    }
    EXPECT_NE(run.log.find(c.completion), std::string::npos) << c.id << "\n" << run.log;
    EXPECT_TRUE(e2e::errorLines(run.log).empty()) << c.id << "\n" << run.log;
    EXPECT_EQ(run.all("Pelto.Korva.ParameterEstimates").size(), (size_t)c.estimateTables) << c.id;
}

// The test name of a case: its id with underscores.
std::string caseName(const testing::TestParamInfo<Case>& i) {
    std::string s = i.param.id;
    for (char& ch : s)
        if (ch == '-') ch = '_';
    return s;
}

INSTANTIATE_TEST_SUITE_P(Binary, Edge, testing::ValuesIn(kCases), caseName);
INSTANTIATE_TEST_SUITE_P(Nominal, Edge, testing::ValuesIn(kNominalCases), caseName);

// A constant input keeps no column: its row shows DF 0, estimate 0 and no test, and the other
// parameters are those of the model without it.
TEST(EdgeConstant, ConstantInputLeftOut) {
    e2e::Scratch lib;
    lib.write("d.csv", kOverlap);
    const e2e::ZavRun with = e2e::runZav(lib, "proc tirn data=t.d catalog=work.c; class y; var x c; target y; run;\n"
                                              "proc korva data=t.d tirncat=work.c; class y; model y = x c; run;\n"
                                              "proc korva data=t.d tirncat=work.c; class y; model y = x; run;\n");
    const auto pe = with.all("Pelto.Korva.ParameterEstimates");
    ASSERT_EQ(pe.size(), 2u) << with.log;
    ASSERT_EQ(pe[0]->rows.size(), 3u);
    EXPECT_EQ(pe[0]->text(2, "Parameter"), "c");
    EXPECT_EQ(pe[0]->num(2, "DF"), 0);
    EXPECT_EQ(pe[0]->num(2, "Estimate"), 0);
    EXPECT_TRUE(pe[0]->at(2, "StdErr").missing());
    EXPECT_TRUE(pe[0]->at(2, "ProbChiSq").missing());
    for (size_t r = 0; r < 2; ++r) {
        EXPECT_DOUBLE_EQ(pe[0]->num(r, "Estimate"), pe[1]->num(r, "Estimate")) << r;
        EXPECT_DOUBLE_EQ(pe[0]->num(r, "StdErr"), pe[1]->num(r, "StdErr")) << r;
    }
    EXPECT_EQ(with.all("Pelto.Korva.GlobalTest")[0]->num(0, "DF"), 1);
}

}  // namespace

namespace {

// Two levels equally likely (an intercept-only model of balanced data): the into level is the
// event level, the first in target order, on every row.
TEST(EdgeTie, IntoLevelAtAnExactTieIsTheEventLevel) {
    e2e::Scratch lib;
    lib.write("d.csv", kOverlap);
    const e2e::ZavRun run = e2e::runZav(lib, "proc tirn data=t.d catalog=work.c; class y; var x c; target y; run;\n"
                                             "proc korva data=t.d tirncat=work.c; class y; model y = c;\n"
                                             "  score data=t.d out=t.o; run;\n");
    const lstest::Table o = e2e::outData(lib, "o");
    ASSERT_EQ(o.size(), 10u) << run.log;
    for (size_t r = 0; r < o.size(); ++r) {
        EXPECT_EQ(o.num(r, "P_ya"), 0.5) << r;
        EXPECT_EQ(o.num(r, "P_yb"), 0.5) << r;
        EXPECT_EQ(o.text(r, "I_y"), "A") << r;
    }
}

}  // namespace

namespace {

// A target of three levels cannot be fitted without intercepts: the fit ends with its message.
TEST(EdgeOrdinal, NoInterceptRefused) {
    mltest::Lib lib;
    const e2e::ZavRun run = e2e::runZav(
        lib, "proc tirn data=t.lowbw catalog=work.bw; class bwc race smoke; var age lwt; target bwc; run;\n"
             "proc korva data=t.lowbw tirncat=work.bw; class bwc; model bwc = age lwt / noint; run;\n");
    EXPECT_NE(run.log.find("ERROR: A model without intercepts cannot be fitted for a target of more than two levels."),
              std::string::npos)
        << run.log;
    EXPECT_NE(run.log.find("PROCEDURE KORVA ended with completion code 112"), std::string::npos) << run.log;
    EXPECT_TRUE(run.all("Pelto.Korva.ParameterEstimates").empty());
}

}  // namespace
