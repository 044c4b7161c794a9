// What MORVEN does with DATA= and PARAM= tables that cannot be binned as they stand: every case
// is refused or warned with a message that names the table, the column, the variable or the
// row, and the step's completion code says so. Each case used to pass silently (wrong bins
// marked OPTIMAL, a column dropped, a cryptic host or KALDERA code, completion code 0).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "program_run.h"
#include "tests/support/error_status.h"

namespace {

// A CSV table as lines of fields (no quoted commas in these fixtures).
struct Table {
    std::vector<std::vector<std::string>> rows;   // rows[0] is the header

    explicit Table(const std::string& text) {
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            std::vector<std::string> f;
            std::string cell;
            std::istringstream l(line);
            while (std::getline(l, cell, ',')) f.push_back(cell);
            if (!line.empty() && line.back() == ',') f.push_back("");
            rows.push_back(f);
        }
    }
    int column(const std::string& name) const {
        for (size_t c = 0; c < rows[0].size(); ++c)
            if (rows[0][c] == name) return (int)c;
        ADD_FAILURE() << "no column " << name;
        return 0;
    }
    // Set the cell of data row r (1-based) in the column.
    Table& set(int r, const std::string& col, const std::string& value) {
        rows[(size_t)r][(size_t)column(col)] = value;
        return *this;
    }
    // The data rows in the order given (1-based numbers).
    Table& order(const std::vector<int>& rs) {
        std::vector<std::vector<std::string>> out{rows[0]};
        for (int r : rs) out.push_back(rows[(size_t)r]);
        rows = out;
        return *this;
    }
    // Every data row's cell in the column, through f.
    template <class F>
    Table& each(const std::string& col, F f) {
        const int c = column(col);
        for (size_t r = 1; r < rows.size(); ++r) rows[r][(size_t)c] = f(rows[r][(size_t)c]);
        return *this;
    }
    std::string text() const {
        std::string t;
        for (auto& r : rows) {
            for (size_t c = 0; c < r.size(); ++c) t += (c ? "," : "") + r[c];
            t += "\n";
        }
        return t;
    }
};

// DATA= of x (rows 1 to 5) and y (rows 6 to 8), PARAM= with a row for each.
Table fineXY() { return Table(fineTable({kX, kY})); }
Table paramXY() { return Table(paramTable({{"x"}, {"y"}})); }

// A number of the table negated, or rounded to two decimals.
std::string negated(const std::string& s) {
    std::ostringstream o;
    o.precision(17);
    o << -std::stod(s);
    return o.str();
}
std::string rounded(const std::string& s) {
    char b[32];
    std::snprintf(b, sizeof b, "%.2f", std::stod(s));
    return b;
}

const std::string kLong40 = "applicant_monthly_income_after_tax_eur_a";   // 40 characters
const std::string kLong40b = "applicant_monthly_income_after_tax_eur_b";  // the same 33 first

struct Case {
    const char* id;
    std::string fine, param;
    int rc;                                  // the step's completion code
    std::vector<std::string> messages;       // lines the log holds once each
    std::vector<std::pair<std::string, std::string>> statuses = {};   // STATUS= rows expected
};

void runCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        LogLines log;
        ProgramRun r = runProgram(c.fine, c.param, kStep, log);
        EXPECT_EQ(r.highest, c.rc) << c.id << "\n" << log.all();
        for (const std::string& m : c.messages) EXPECT_EQ(log.count(m), 1) << c.id << ": " << m << "\n" << log.all();
        if (c.rc >= 1008) {
            EXPECT_TRUE(r.bins.empty() && r.status.empty()) << c.id << ": nothing is written";
            EXPECT_EQ(log.count("unknown return code"), 0) << c.id;
            continue;
        }
        EXPECT_EQ(r.status.size(), c.statuses.size()) << c.id;
        for (auto& [name, status] : c.statuses) {
            EXPECT_EQ(statusOf(r, name), status) << c.id << ": " << name;
            if (status != "OPTIMAL") {
                EXPECT_EQ(binsOf(r, name), 0) << c.id << ": " << name;
            }
        }
    }
}

}  // namespace

// Tables that cannot be used at all: one ERROR each, completion code 1012, nothing written.
TEST(MorvenInput, UnusableTablesEndTheStep) {
    const std::string p = paramXY().text(), f = fineXY().text();
    const std::string dataHeader = "display_var,low,high,varG,varB,woe,woetrend\n";
    runCases({
        // A text cell made the column text and every variable ended ERROR ("no goods or no
        // bads") with completion code 0.
        {"data-count-text", fineXY().set(7, "varB", "ten").text(), p, 1012,
         {"ERROR: Column varB of the DATA= table T.FINE is not numeric: row 7 holds \"ten\"."}},
        // The column was dropped for every variable and glu came back OPTIMAL unconstrained.
        {"param-constraint-text", f, paramXY().set(2, "minBinG", "ten").text(), 1012,
         {"ERROR: Column minBinG of the PARAM= table T.PARAM is not numeric: row 2 holds \"ten\"."}},
        {"data-count-quoted-numbers", fineXY().each("varG", [](const std::string& s) { return "\"" + s + "\""; }).text(),
         p, 1012,
         {"ERROR: Column varG of the DATA= table T.FINE is character, although its values look like numbers: it must "
          "be a numeric column."}},
        // These ended with "in xvgetd with unknown return code = -2147450878".
        {"data-no-rows", dataHeader, p, 1012, {"ERROR: The DATA= table T.FINE has no rows."}},
        {"param-no-rows", f, paramTable({}), 1012, {"ERROR: The PARAM= table T.PARAM has no rows."}},
        {"data-name-numeric", fineXY().each("display_var", [](const std::string& s) { return s == "\"x\"" ? "1" : "2"; }).text(),
         p, 1012,
         {"ERROR: Column display_var of the DATA= table T.FINE is numeric: it must hold the names of the variables as "
          "text."}},
        {"data-name-empty", fineXY().each("display_var", [](const std::string&) { return ""; }).text(), p, 1012,
         {"ERROR: Column display_var of the DATA= table T.FINE is blank in every row: it must hold the names of the "
          "variables."}},
        {"data-name-blank", fineXY().each("display_var", [](const std::string&) { return "\" \""; }).text(), p, 1012,
         {"ERROR: Column display_var of the DATA= table T.FINE is blank in every row: it must hold the names of the "
          "variables."}},
        {"data-name-blank-row", fineXY().set(3, "display_var", "\"\"").text(), p, 1012,
         {"ERROR: Row 3 of the DATA= table T.FINE has a blank display_var: every row must name its variable."}},
        {"param-name-blank-row", f, paramXY().set(2, "display_var", "\"\"").text(), 1012,
         {"ERROR: Row 2 of the PARAM= table T.PARAM has a blank display_var: every row must name its variable."}},
        // Two long names were one variable: compared on their first 33 characters.
        {"data-name-too-long",
         fineXY()
             .each("display_var", [](const std::string& s) { return s == "\"x\"" ? kLong40 : kLong40b; })
             .text(),
         paramTable({{kLong40}}), 1012,
         {"ERROR: The display_var of row 1 of the DATA= table T.FINE has 40 characters: names of variables have at "
          "most 32."}},
        {"param-name-too-long", f, paramTable({{"x"}, {kLong40}}), 1012,
         {"ERROR: The display_var of row 2 of the PARAM= table T.PARAM has 40 characters: names of variables have at "
          "most 32."}},
    });
}

// A variable whose rows cannot be binned is refused with status ERROR and a message naming the
// fine bin and the row; the other variables are binned; completion code 8.
TEST(MorvenInput, FineBinsThatCannotBeBinnedRefuseTheirVariable) {
    const std::string p = paramXY().text();
    auto xError = [](const std::string& m) {
        return std::vector<std::string>{m, "ERROR: Variables by status: 1 OPTIMAL, 0 INFEASIBLE, 0 NO TIME, 1 ERROR."};
    };
    const std::vector<std::pair<std::string, std::string>> xe = {{"x", "ERROR"}, {"y", "OPTIMAL"}};
    runCases({
        // A missing count used to count as 0 (and x came out OPTIMAL).
        {"count-missing", fineXY().set(3, "varB", "").text(), p, 8,
         xError("ERROR: Variable x, fine bin 3 (row 3 of the DATA= table T.FINE): its varB is missing."), xe},
        {"count-missing-dot", fineXY().set(2, "varG", ".").text(), p, 8,
         xError("ERROR: Variable x, fine bin 2 (row 2 of the DATA= table T.FINE): its varG is missing."), xe},
        // R's write.csv writes NA: the column stays numeric and the count is missing.
        {"count-missing-NA", fineXY().set(2, "varG", "NA").text(), p, 8,
         xError("ERROR: Variable x, fine bin 2 (row 2 of the DATA= table T.FINE): its varG is missing."), xe},
        {"count-negative", fineXY().set(4, "varG", "-5").text(), p, 8,
         xError("ERROR: Variable x, fine bin 4 (row 4 of the DATA= table T.FINE): its varG is negative (-5)."), xe},
        // Counts beyond 2^31 are binned; beyond 2^53 they are no longer counted exactly.
        {"count-too-large", fineXY().set(1, "varB", "1e16").text(), p, 8,
         xError("ERROR: Variable x, fine bin 1 (row 1 of the DATA= table T.FINE): its counts bring the observations of "
                "the variable above 9007199254740992, the most that are counted exactly."),
         xe},
        {"count-negative-fraction", fineXY().set(2, "varB", "-0.5").text(), p, 8,
         xError("ERROR: Variable x, fine bin 2 (row 2 of the DATA= table T.FINE): its varB is negative (-0.5)."), xe},
        {"low-missing", fineXY().set(1, "low", "").text(), p, 8,
         xError("ERROR: Variable x, fine bin 1 (row 1 of the DATA= table T.FINE): its low is missing."), xe},
        {"high-infinite", fineXY().set(5, "high", "inf").text(), p, 8,
         xError("ERROR: Variable x, fine bin 5 (row 5 of the DATA= table T.FINE): its high is infinite."), xe},
        {"low-above-high", fineXY().set(2, "low", "3").text(), p, 8,
         xError("ERROR: Variable x, fine bin 2 (row 2 of the DATA= table T.FINE): its low (3) is above its high (2)."),
         xe},
        // This one reached KALDERA as an arc of cost "." ("unknown return code = -2143301373").
        {"woe-missing", fineXY().set(3, "woe", "").text(), p, 8,
         xError("ERROR: Variable x, fine bin 3 (row 3 of the DATA= table T.FINE): its woe is missing."), xe},
        {"woe-infinite", fineXY().set(3, "woe", "-inf").text(), p, 8,
         xError("ERROR: Variable x, fine bin 3 (row 3 of the DATA= table T.FINE): its woe is infinite."), xe},
        // Rows sorted high to low gave OPTIMAL bins with gaps.
        {"out-of-order", fineXY().order({5, 4, 3, 2, 1, 6, 7, 8}).text(), p, 8,
         xError("ERROR: Variable x, fine bin 2 (row 2 of the DATA= table T.FINE): its low (3) is below the low (4) of "
                "fine bin 1: the fine bins are out of order."),
         xe},
        {"overlap", fineXY().set(3, "low", "1.5").text(), p, 8,
         xError("ERROR: Variable x, fine bin 3 (row 3 of the DATA= table T.FINE): its low (1.5) is below the high (2) of "
                "fine bin 2: the fine bins overlap."),
         xe},
        // x, y, x, y split each variable in two and binned only the first part; shuffled rows
        // gave "not processed because of no constraints" for every later part.
        {"interleaved", fineXY().order({1, 2, 3, 6, 7, 4, 5, 8}).text(), p, 8,
         {"ERROR: Variable x: its rows of the DATA= table T.FINE are not together: rows 1 to 3, then rows 6 to 7 after "
          "another variable. The rows of a variable must follow each other, its fine bins in order.",
          "ERROR: Variable y: its rows of the DATA= table T.FINE are not together: rows 4 to 5, then row 8 after "
          "another variable. The rows of a variable must follow each other, its fine bins in order.",
          "ERROR: Variables by status: 0 OPTIMAL, 0 INFEASIBLE, 0 NO TIME, 2 ERROR."},
         {{"x", "ERROR"}, {"y", "ERROR"}}},
        {"shuffled", fineXY().order({6, 1, 4, 7, 2, 5, 3, 8}).text(), p, 8,
         {"ERROR: Variable y: its rows of the DATA= table T.FINE are not together: row 1, then row 4 after "
          "another variable. The rows of a variable must follow each other, its fine bins in order.",
          "ERROR: Variable x: its rows of the DATA= table T.FINE are not together: rows 2 to 3, then rows 5 to 7 after "
          "another variable. The rows of a variable must follow each other, its fine bins in order."},
         {{"y", "ERROR"}, {"x", "ERROR"}}},
    });
}

// A negative constraint is refused with an ERROR that names it, its value and the PARAM= row;
// the variable ends ERROR and the others are binned (code 8). They used to be taken: minBinDiff
// -1 let equal weights of evidence be neighbours, maxnumbin -1 was a warning of infeasibility,
// maxBinTol -5 was reported only as "minBinTol (0) is above maxBinTol (-5)".
TEST(MorvenInput, NegativeConstraintsRefuseTheirVariable) {
    auto xError = [](const std::string& col, const std::string& value) {
        return std::vector<std::string>{"ERROR: Variable x (row 1 of the PARAM= table T.PARAM): its " + col +
                                            " is negative (" + value + "): it must be 0 or more.",
                                        "ERROR: Variables by status: 1 OPTIMAL, 0 INFEASIBLE, 0 NO TIME, 1 ERROR."};
    };
    const std::vector<std::pair<std::string, std::string>> xe = {{"x", "ERROR"}, {"y", "OPTIMAL"}};
    const std::string f = fineXY().text();
    runCases({
        {"maxnumbin", f, paramTable({{.name = "x", .maxnumbin = "-1"}, {"y"}}), 8, xError("maxnumbin", "-1"), xe},
        {"minBinDiff", f, paramTable({{.name = "x", .minBinDiff = "-1"}, {"y"}}), 8, xError("minBinDiff", "-1"), xe},
        {"maxBinTol", f, paramTable({{.name = "x", .maxBinTol = "-5"}, {"y"}}), 8, xError("maxBinTol", "-5"), xe},
        {"minBinWidth", f, paramTable({{.name = "x", .minBinWidth = "-0.001"}, {"y"}}), 8,
         xError("minBinWidth", "-0.001"), xe},
        // The first negative one in the order of the columns; a later PARAM= row replaces it.
        {"two", f, paramTable({{.name = "x", .minBinB = "-4", .minnumbin = "-2"}, {"y"}}), 8, xError("minBinB", "-4"),
         xe},
    });
    LogLines log;
    ProgramRun r = runProgram(f, paramTable({{.name = "x", .minBinG = "-1"}, {"y"}, {.name = "x", .minBinG = "2"}}),
                              kStep, log);
    EXPECT_EQ(statusOf(r, "x"), "OPTIMAL") << log.all();
    EXPECT_EQ(log.count("is negative"), 0) << log.all();
}

// The woe and woetrend columns steer the binning while the printed weights of evidence come
// from the counts: when they disagree with the counts the step warns (completion code 4).
TEST(MorvenInput, WoeThatDisagreesWithTheCountsIsWarned) {
    const std::string p = paramXY().text();
    const std::string trendXY = paramTable({{.name = "x", .woeTrend = "1"}, {"y"}});
    const std::vector<std::pair<std::string, std::string>> ok = {{"x", "OPTIMAL"}, {"y", "OPTIMAL"}};
    Table flipped = fineXY();
    for (int r = 1; r <= 5; ++r) flipped.set(r, "woe", negated(flipped.rows[(size_t)r][5]));
    Table against = flipped;   // the trend of ln(%bad/%good) too
    for (int r = 1; r <= 5; ++r) against.set(r, "woetrend", flipped.rows[(size_t)r][5]);
    Table follows = fineXY();   // a trend that is the counts' weights of evidence
    for (int r = 1; r <= 5; ++r) follows.set(r, "woetrend", follows.rows[(size_t)r][5]);
    runCases({
        // With ln(%bad/%good), as some scorecard packages write it, every variable collapsed
        // to two bins, all OPTIMAL, without a word.
        {"woe-opposite-sign", flipped.text(), p, 4,
         {"WARNING: Variable x: its woe has the opposite sign of the weights of evidence of its counts, which are "
          "ln(%good/%bad); woe steers the binning, so its bins may be wrong."},
         ok},
        {"woe-off", fineXY().set(2, "woe", "0.5").text(), p, 4,
         {"WARNING: Variable x: the woe of fine bin 2 (row 2 of the DATA= table T.FINE) is 0.5, but its counts give "
          "1.01523 (ln(%good/%bad), ADJUSTFACTOR 0.5); woe steers the binning, so its bins may be wrong."},
         ok},
        {"woe-rounded-passes", fineXY().each("woe", rounded).text(), p, 0, {}, ok},
        {"woetrend-against", against.text(), trendXY, 4,
         {"WARNING: Variable x: its woetrend runs against the weights of evidence of its counts, which are "
          "ln(%good/%bad) (correlation -1.00); the bins follow woetrend."},
         ok},
        {"woetrend-follows", follows.text(), trendXY, 0, {}, ok},
        {"woetrend-missing", follows.set(4, "woetrend", "").text(), trendXY, 4,
         {"WARNING: Variable x: the woetrend of fine bin 4 (row 4 of the DATA= table T.FINE) is missing, so the trend "
          "is taken as falling on both sides of it."},
         ok},
    });
}

// MAXTIME= and ADJUSTFACTOR= are checked where they are written (MAXTIME=-1 used to pass).
TEST(MorvenInput, OptionValuesOutOfRangeAreRefused) {
    struct OptCase {
        const char* id;
        const char* options;
        const char* message;
    } cases[] = {
        {"maxtime-negative", "maxtime=-1", "MAXTIME= must be between 0 and 2147483647 (found -1)"},
        {"adjustfactor-negative", "adjustfactor=-0.5", "ADJUSTFACTOR= must be at least 0 (found -0.5)"},
    };
    for (const OptCase& c : cases) {
        LogLines log;
        ProgramRun r = runProgram(fineXY().text(), paramXY().text(),
                                  std::string("proc morven data=t.fine param=t.param output=o.bins status=o.status ") +
                                      c.options + ";\nrun;\n",
                                  log);
        EXPECT_EQ(r.highest, 3000) << c.id << "\n" << log.all();
        EXPECT_EQ(log.count(c.message), 1) << c.id << "\n" << log.all();
        EXPECT_EQ(log.count("KALDERA"), 0) << c.id;
    }
}

// The run's exit status follows the statuses of the variables: never 0 when one of them did not
// end OPTIMAL.
TEST(MorvenInput, ExitStatusOfTheRunner) {
    struct ExitCase {
        const char* id;
        std::string fine, param, step;
        int exit;
    } cases[] = {
        {"all-optimal", fineXY().text(), paramXY().text(), kStep, 0},
        {"infeasible", fineXY().text(), paramTable({{.name = "x", .minnumbin = "7", .maxnumbin = "3"}, {"y"}}), kStep,
         1},
        {"error", fineXY().set(3, "woe", "").text(), paramXY().text(), kStep, 2},
        {"no-output", fineXY().text(), paramXY().text(), "proc morven data=t.fine param=t.param status=o.status;\nrun;\n",
         3},
        {"maxtime-negative", fineXY().text(), paramXY().text(),
         "proc morven data=t.fine param=t.param output=o.bins status=o.status maxtime=-1;\nrun;\n", 4},
    };
    for (const ExitCase& c : cases) {
        const std::string dir = testDir() + "_" + c.id;
        ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
        std::ofstream(dir + "/fine.csv") << c.fine;
        std::ofstream(dir + "/param.csv") << c.param;
        std::ofstream(dir + "/p.zav") << "libname t csv '" + dir + "';\nlibname o csv '" + dir + "';\n" + c.step;
        const std::string cmd = "'" + std::string(ZAV_BINARY_DIR) + "/bin/zav' run '" + dir + "/p.zav' >'" + dir + "/log.txt' 2>&1";
        const int rc = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(rc)) << c.id;
        EXPECT_EQ(WEXITSTATUS(rc), c.exit) << c.id;
        zavcheck::errorMeansFailure(WEXITSTATUS(rc), readFile(dir + "/log.txt"), "zav run " + dir + "/p.zav");
    }
}
