// Where a step ends: RUN and QUIT alone end it; the same words, and DATA, PROC, LIBNAME and
// OPTIONS, as names of DATA-step variables are statements of the step. Statements outside steps
// that the reader cannot take say why.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "tests/host_text/zav_process.h"

namespace {

const char kPrecip[] = "city,precip\nMobile,67\nJuneau,54.7\nPhoenix,7\nBoston,43.8\n";

}  // namespace

// A running total named run (and variables named quit, data, proc, libname and options): the
// step used to end at "run = run + precip;", writing run = 0 on every row with exit status 0.
// The totals are the cumulative sums of the column.
TEST(StepBoundaries, KeywordsAsVariableNames) {
    ZavFolder f("keywords");
    f.write("precip.csv", kPrecip);
    ZavResult r = f.run(
        "libname d \"&progdir\";\n"
        "data d.out;\n"
        "  set d.precip;\n"
        "  retain run 0;\n"
        "  run = run + precip;\n"
        "  quit = 2 * precip;\n"
        "  data = 1; proc = 2;\n"
        "  libname = 3; options=4;\n"
        "  data + 1;\n"
        "  run /* the step ends here */ ;\n"
        "data d.after; x = 1; quit;\n");
    ASSERT_EQ(r.status, 0) << r.log;
    ZavResult e = f.zav("export d.out -");
    ASSERT_EQ(e.status, 0) << e.log;
    auto rows = csvCells(e.out);
    ASSERT_EQ(rows.size(), 5u) << e.out;
    EXPECT_EQ(rows[0], (std::vector<std::string>{"city", "precip", "run", "quit", "data", "proc", "libname", "options"}));
    const double precip[] = {67, 54.7, 7, 43.8};
    double total = 0;
    for (size_t i = 0; i < 4; ++i) {
        total += precip[i];
        EXPECT_EQ(std::stod(rows[i + 1][2]), total) << "row " << i;
        EXPECT_EQ(std::stod(rows[i + 1][3]), 2 * precip[i]) << "row " << i;
        EXPECT_EQ(rows[i + 1][4], "2") << "data = 1 then data + 1";
        EXPECT_EQ(rows[i + 1][5] + rows[i + 1][6] + rows[i + 1][7], "234");
    }
    EXPECT_TRUE(f.exists("after.zds")) << r.log;
}

// RUN or QUIT followed by other text is no step boundary: in a procedure step it is a statement
// the procedure refuses, outside a step an ERROR says what RUN is; a statement that begins with
// a macro reference names the keyword it gives. Each of these used to be taken in silence (or
// with "Statement (empty) is not valid").
TEST(StepBoundaries, RunWithOtherTextAndKeywordsFromMacros) {
    ZavFolder f("runtext");
    f.write("precip.csv", kPrecip);
    struct {
        const char* id;
        const char* program;
        int status;
        const char* error;
    } cases[] = {
        {"run-after-proc", "libname d \"&progdir\";\nproc sort data=d.precip out=d.s;\n  by city;\nrun xyz;\n", 4,
         "ERROR: line 4, column 1: the statement RUN is not known to PROC SORT (BY)."},
        {"run-assign-after-proc", "libname d \"&progdir\";\nproc sort data=d.precip out=d.s;\n  by city;\nrun = 5;\nrun;\n",
         4, "ERROR: line 4, column 1: the statement RUN is not known to PROC SORT (BY)."},
        {"run-outside", "run = 5;\n", 4,
         "ERROR: line 1, column 1: RUN ends a step when it stands alone (RUN;); here it is followed by other text."},
        {"quit-outside", "  quit now;\n", 4,
         "ERROR: line 1, column 3: QUIT ends a step when it stands alone (QUIT;); here it is followed by other text."},
        {"macro-keyword", "%let g = options;\n&g linesize=100;\n", 4,
         "ERROR: line 2, column 1: The statement begins with the macro variable reference &g, which gives OPTIONS: "
         "the keyword of a statement cannot come from a macro variable (the program is cut into steps and "
         "statements before references are resolved); write OPTIONS itself."},
        {"not-a-statement", "= 5;\n", 4, "ERROR: line 1, column 1: The statement \"= 5\" is not valid outside a procedure step."},
        {"run-in-datastep", "libname d \"&progdir\";\ndata d.o;\n  set d.precip;\n  run xyz;\nrun;\n", 4,
         "ERROR: line 4, column 3: RUN; ends a step in the program itself, standing alone; it cannot stand in an "
         "included file or be followed by other text."},
    };
    for (const auto& c : cases) {
        ZavResult r = f.run(c.program);
        EXPECT_EQ(r.status, c.status) << c.id << "\n" << r.log;
        auto errors = r.lines("ERROR: line");
        ASSERT_FALSE(errors.empty()) << c.id << "\n" << r.log;
        EXPECT_EQ(errors[0], c.error) << c.id;
        EXPECT_FALSE(f.exists("s.zds")) << c.id << ": the step ran";
        EXPECT_FALSE(f.exists("o.zds")) << c.id << ": the step ran";
    }
}

// A statement of nothing but its semicolon (after the references in it are resolved) is a null
// statement wherever it stands: between global statements, doubled after one, and from a macro
// variable that is empty.
TEST(StepBoundaries, NullStatementsAreTakenInSilence) {
    ZavFolder f("nullstmt");
    ZavResult r = f.run("libname d \"&progdir\";;\n;\n%let v=;\n&v;\n  ;  \noptions linesize=100;;\ndata d.o; x = 1;; run;\n");
    EXPECT_EQ(r.status, 0) << r.log;
    EXPECT_TRUE(r.lines("ERROR").empty()) << r.log;
    EXPECT_TRUE(f.exists("o.zds")) << r.log;
}
