// DECISION statements and decision data that cannot be used end the step with their message and
// completion code; the warnings of usable ones leave the step running.
#include <filesystem>
#include <string>

#include "tests/host_datastep/datastep_fixture.h"

namespace {

// Runs whole programs whose decision data or DECISION statement is wrong or merely odd, and
// compares the return code and the log text. fit writes the decision data, gives it TYPE= and
// labels in a DATA step, fits a logit model and scores into t.o; whether table O exists afterwards
// tells if scoring took place. The knot test builds its own program, because its target is an
// interval variable while fit declares low as a class target.
class DecisionErrors : public DataStepTest {
public:
    void SetUp() override {
        DataStepTest::SetUp();
        // fit reads this copy as t.lowbw, so the file name must stay lowbw.csv.
        std::filesystem::copy_file(std::string(ZAV_SOURCE_DIR) + "/tests/oracles/korva_ml/lowbw.csv", path("lowbw.csv"));
    }
    // A binary logit fit with the decision data set made from csv with the options opts and the
    // LABEL statement labels.
    int fit(const std::string& csv, const std::string& opts, const std::string& stmt, const std::string& labels = "") {
        // Overwritten on every call, so a case sees only its own decision rows.
        write("dec0.csv", csv);
        // opts is glued to the data set name, giving for example "data work.dec(type=profit);", so
        // it must bring its own parentheses. An empty stmt leaves a DECISION statement with
        // DECDATA= alone.
        return run("data work.dec" + opts + "; set t.dec0; " + labels + " run;\n"
                   "proc tirn data=t.lowbw catalog=work.bw; class low race smoke; var age lwt; target low; run;\n"
                   "proc korva data=t.lowbw tirncat=work.bw noprint; class low race smoke;\n"
                   " model low = age lwt race smoke;\n decision decdata=work.dec " + stmt +
                   ";\n score data=t.lowbw out=t.o;\nrun;\n");
    }
};

TEST_F(DecisionErrors, BadDecisionsEndTheStep) {
    // One row for each of the two levels of low and two numeric columns, so a case using it can
    // fail only through its options, statement or labels.
    const std::string ok = "low,a,b\nno,1,2\nyes,3,4\n";
    struct Case {
        const char* id;
        std::string csv, opts, stmt, labels;
        int rc;
        std::string error;
    };
    // Each case is built to reach one check. cost-count uses TYPE=REVENUE because the other types
    // refuse COST= altogether, and gives one cost for two variables. level-missing has two rows
    // for two levels, so the row count passes and only the absent yes is left to report.
    // level-twice relies on no and NO being the same level.
    const Case cases[] = {
        {"unknown-type", ok, "(type=gain)", "decvars=a b", "", 1008,
         "ERROR: TYPE=GAIN of the decision data set is not PROFIT, REVENUE or LOSS."},
        {"no-decisions", ok, "(type=profit)", "", "", 2000, "ERROR: The DECISION statement needs DECVARS= or PRIORVAR=."},
        {"unknown-variable", ok, "(type=profit)", "decvars=a c", "", 2000,
         "ERROR: Variable c is not in the decision data set."},
        {"no-target", "y,a,b\nno,1,2\nyes,3,4\n", "(type=profit)", "decvars=a b", "", 1012,
         "ERROR: Variable low is not in the decision data set."},
        {"character-cell", "low,a,b\nno,1,x\nyes,3,4\n", "(type=profit)", "decvars=a b", "", 1008,
         "ERROR: Variable b of the decision data set is not numeric."},
        {"cost-count", ok, "(type=revenue)", "decvars=a b cost=1", "", 1012,
         "ERROR: The number of COST= entries differs from the number of decision variables."},
        {"cost-not-revenue", ok, "(type=loss)", "decvars=a b cost=1 2", "", 2000,
         "ERROR: COST= cannot be used with a decision data set of TYPE=LOSS."},
        {"cost-profit", ok, "(type=profit)", "decvars=a b cost=1 2", "", 2000,
         "ERROR: COST= cannot be used with a decision data set of TYPE=PROFIT."},
        {"same-labels", ok, "(type=profit)", "decvars=a b", "label a = 'x' b = 'x';", 1008,
         "ERROR: Two decision variables, a and b, have the same label \"x\"."},
        {"same-name", ok, "(type=profit)", "decvars=a a b", "label b = 'x';", 1008,
         "ERROR: There are two decision variables with the same name a."},
        {"label-is-name", ok, "(type=profit)", "decvars=a b", "label b = 'a';", 1008,
         "ERROR: The name of the decision variable a, which has no label, is the same as the label of the decision "
         "variable b."},
        {"level-twice", "low,a,b\nno,1,2\nyes,3,4\nNO,5,6\n", "(type=profit)", "decvars=a b", "", 1012,
         "ERROR: A target level appears in more than one row of the decision data set."},
        {"level-missing", "low,a,b\nno,1,2\nmaybe,3,4\n", "(type=profit)", "decvars=a b", "", 1012,
         "ERROR: The decision data set lacks rows for some levels of the target."},
        {"too-few-rows", "low,a,b\nno,1,2\n", "(type=profit)", "decvars=a b", "", 1012,
         "ERROR: The decision data set has fewer observations than the target has levels."},
        {"negative-prior", "low,a,b,p\nno,1,2,-1\nyes,3,4,1\n", "(type=profit)", "decvars=a b priorvar=p", "", 1012,
         "ERROR: The prior of level NO is negative (-1)."},
        {"no-positive-prior", "low,a,b,p\nno,1,2,0\nyes,3,4,0\n", "(type=profit)", "decvars=a b priorvar=p", "", 1012,
         "ERROR: No prior is positive."},
    };
    for (const Case& c : cases) {
        // The log is printed with a mismatch because the return code alone does not tell which
        // message ended the step.
        EXPECT_EQ(fit(c.csv, c.opts, c.stmt, c.labels), c.rc) << c.id << "\n" << allLog();
        const std::vector<std::string> e = errors();
        // Guards e[0] below; a case without any error ends the whole test here.
        ASSERT_FALSE(e.empty()) << c.id << "\n" << allLog();
        // Only the first error is compared, so further messages after it do not matter.
        EXPECT_EQ(e[0], c.error) << c.id;
        EXPECT_FALSE(exists("O")) << c.id;
    }
}

// Usable decision data with something to say: a blank TYPE is taken as PROFIT, a row of an
// unknown level is skipped, costs of a type other than REVENUE are refused only at the statement.
TEST_F(DecisionErrors, WarningsKeepTheStep) {
    struct Case {
        const char* id;
        std::string csv, opts, stmt;
        std::string warning;
    };
    // In unknown-level, yess begins with the three letters of yes, so a comparison cut to that
    // length would take it for a second yes row. Only the warning about maybe is looked for.
    const Case cases[] = {
        {"blank-type", "low,a,b\nno,1,2\nyes,3,4\n", "", "decvars=a b",
         "WARNING: The decision data set has no TYPE attribute; TYPE=PROFIT is assumed."},
        {"unknown-level", "low,a,b\nno,1,2\nmaybe,5,6\nyes,3,4\nyess,7,8\n", "(type=profit)", "decvars=a b",
         "WARNING: The value maybe of the decision data set is not a level of the target; its row is skipped."},
        {"revenue-without-cost", "low,a,b\nno,1,2\nyes,3,4\n", "(type=revenue)", "decvars=a b",
         "WARNING: The decision data set is of TYPE=REVENUE but the DECISION statement gives no COST=."},
    };
    for (const Case& c : cases) {
        // A return code up to 4 is accepted, since these cases are expected to warn.
        EXPECT_LE(fit(c.csv, c.opts, c.stmt), 4) << c.id << "\n" << allLog();
        EXPECT_TRUE(logHas(c.warning)) << c.id << "\n" << allLog();
        // One WARNING says it; the blank TYPE was warned about twice, once more when the rows were read.
        size_t warnings = 0;
        // rfind with position 0 tests whether the line starts with the text, and the result adds 0
        // or 1. The unknown-level message starts differently and is not counted.
        for (const std::string& line : log) warnings += line.rfind("WARNING: The decision data set", 0) == 0;
        // The id is a char pointer, so it is made a string to compare text and not addresses.
        if (std::string(c.id) == "blank-type") {
            EXPECT_EQ(warnings, 1u) << allLog();
        }
        const Table t = table("O");
        // Skipping a row of the decision data must not drop a scored observation, so the row count
        // is the same in all three cases.
        EXPECT_EQ(t.rows.size(), 189u) << c.id;
        EXPECT_GE(t.col("D_low"), 0) << c.id;
    }
}

// Knots of an interval target that cannot be interpolated, and PRIORVAR= of a least-squares
// model, end the step.
TEST_F(DecisionErrors, BadKnotsEndTheStep) {
    std::filesystem::copy_file(std::string(ZAV_SOURCE_DIR) + "/tests/oracles/korva_ls/birthwt.csv", path("bw.csv"));
    struct Case {
        const char* id;
        std::string csv, stmt;
        int rc;
        std::string error;
    };
    // Knots 1, 2, 2, 2, 3 differ at both ends, so three-equal can fail only on the triple.
    // unsorted-ties holds 3, 1, 3, 2, which sorts to 1, 2, 3, 3: the last two are equal, yet the
    // message expected is the one on equal values, not the one on end knots.
    // priors-of-least-squares has two distinct knots, leaving PRIORVAR= as the only fault.
    const Case cases[] = {
        {"one-knot", "bwt,a,b\n2000,1,2\n", "decvars=a b", 1012,
         "ERROR: The decision data set needs at least two observations for an interval target."},
        {"first-two-equal", "bwt,a,b\n1000,1,2\n1000,3,4\n2000,5,6\n", "decvars=a b", 1012,
         "ERROR: The first two knots or the last two knots of the decision data set are equal."},
        {"three-equal", "bwt,a,b\n1,1,2\n2,3,4\n2,5,6\n2,7,8\n3,9,9\n", "decvars=a b", 1012,
         "ERROR: Three or more knots of the decision data set are equal."},
        {"unsorted-ties", "bwt,a,b\n3,1,2\n1,3,4\n3,5,6\n2,7,8\n", "decvars=a b", 1012,
         "ERROR: The decision data set holds knots of equal value."},
        {"priors-of-least-squares", "bwt,a,b,p\n1,1,2,1\n2,3,4,1\n", "decvars=a b priorvar=p", 2000,
         "ERROR: PRIORVAR= cannot be used in this DECISION statement."},
    };
    for (const Case& c : cases) {
        write("dec0.csv", c.csv);
        // TYPE=PROFIT is fixed here, so the cases vary only the knots and the statement.
        EXPECT_EQ(run("data work.dec(type=profit); set t.dec0; run;\n"
                      "proc tirn data=t.bw catalog=work.c; class race smoke; var bwt lwt; target bwt; run;\n"
                      "proc korva data=t.bw tirncat=work.c noprint; class race smoke; model bwt = race smoke lwt;\n"
                      " decision decdata=work.dec " + c.stmt + ";\n score data=t.bw out=t.o;\nrun;\n"),
                  c.rc)
            << c.id << "\n" << allLog();
        const std::vector<std::string> e = errors();
        ASSERT_FALSE(e.empty()) << c.id;
        EXPECT_EQ(e[0], c.error) << c.id;
        // The SCORE statement follows DECISION in the same step, so a missing O shows that the
        // step ended without scoring.
        EXPECT_FALSE(exists("O")) << c.id;
    }
}

}  // namespace
