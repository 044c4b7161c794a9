// The training pass of a data set not coded by PROC TIRN whose class values the threads format,
// read in blocks on threads through the zav runner: without a summary catalog (no TIRNCAT=) each
// thread formats the class values itself and finds them among the levels the step counted; with
// one, numbers and formatted texts are found in the catalog as the line read finds them. Over
// thread counts 1, 2, 3 and 8, for binary, ordinal and nominal targets and least squares, every
// result table equals the one-thread line read within 1e-12 relative and a repeated run to the
// bit, with the same observations left out: formatted
// numeric and text class values (raw values that format alike reach one level, a format that cuts
// texts joins them), case kept (no catalog upper-cases the values), blank and missing class values
// and blank targets left out, values that are no level (seen only beside a missing input) left out
// and counted as the line read counts them.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "../korva_e2e/zavrun.h"
#include "passcheck.h"

namespace {

using namespace passcheck;

const std::vector<int> kThreads = {1, 2, 3, 8};

// Calls fn(i, y, c, rest) for row i of csv(n, p, seed): y its target, c its class value with "B"
// for every seventh "b" (a level of its own without a catalog, one with "b" in a catalog) and ""
// for every 97th, rest the row from the comma after c. Gives the names after c (from their comma).
std::string eachRow(int n, int p, uint32_t seed,
                    const std::function<void(int, const std::string&, const std::string&, const std::string&)>& fn) {
    std::istringstream in(csv(n, p, seed));
    std::string line;
    std::getline(in, line);
    const std::string names = line.substr(line.find(",c") + 2);
    for (int i = 0; std::getline(in, line); ++i) {
        const size_t a = line.find(','), b = line.find(',', a + 1);
        std::string c = line.substr(a + 1, b - a - 1);
        if (c == "b" && i % 7 == 0) c = "B";
        if (i % 97 == 50) c = "";
        fn(i, line.substr(0, a), c, line.substr(b));
    }
    return names;
}

// The data of csv() (3 levels of c) with three more class inputs and the target as texts:
// y "e"/"E" for 1 (both cases: two levels without a catalog), "n" for 0, blank for missing; with
// three levels, y3 of "a", "b", "c" by the linear predictor's thirds instead. c gets "B" for
// every seventh "b" (a level of its own) and "" for every 97th value; g a number formatted 4.1
// whose raw values 1.01 and 1.04 both format " 1.0" (one level), missing for every 89th; h a
// text formatted $1. ("ab" and "ax" both "a"); and every 400th observation has an input missing
// and the value "zz" of h, which therefore is no level of h (no observation that counts had it).
std::string formattedCsv(int n, int p, uint32_t seed, bool three) {
    std::string out;
    auto row = [&](int i, const std::string& y, const std::string& c, std::string rest) {
        std::string yt = y == "1" ? (i % 2 ? "E" : "e") : y == "0" ? "n" : "";
        if (three && !yt.empty()) yt = i % 5 == 0 ? "c" : y == "1" ? "a" : "b";
        const char* gs[] = {"1.01", "1.04", "2.5", "3"};
        std::string g = i % 89 == 20 ? "." : gs[i % 4];
        const char* hs[] = {"ab", "ax", "b", "cd"};
        std::string h = hs[(i / 3) % 4];
        if (i % 400 == 123) {
            h = "zz";
            const size_t x = rest.find(',', 1);   // f, then x1: x1 missing
            const size_t x2 = rest.find(',', x + 1);
            rest = rest.substr(0, x + 1) + "." + rest.substr(x2);
        }
        out += yt + "," + c + "," + g + "," + h + rest + "\n";
    };
    const std::string names = eachRow(n, p, seed, row);
    return "y,c,g,h" + names + "\n" + out;
}

// The fields of each row of a CSV text (its first line, the names, left out).
std::vector<std::vector<std::string>> rows(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    std::vector<std::vector<std::string>> all;
    while (std::getline(in, line)) {
        std::vector<std::string>& v = all.emplace_back();
        std::stringstream fields(line);
        for (std::string f; std::getline(fields, f, ',');) v.push_back(f);
    }
    return all;
}

// The observations of formattedCsv() text that every read leaves out, counted from the text: a
// blank y (when it is the target), a blank c, a missing g, a frequency that is missing or not
// above 0, a missing x.
size_t leftOut(const std::string& text, bool yTarget = true) {
    size_t n = 0;
    for (const auto& v : rows(text)) {
        bool out = (yTarget && v[0].empty()) || v[1].empty() || v[2] == "." || v[4] == "." || !(std::stod(v[4]) > 0);
        for (size_t j = 5; j < v.size(); ++j) out |= v[j] == ".";
        n += out;
    }
    return n;
}

// The data set work.d of d.csv with g formatted 4.1 and h $1., then one KORVA step on it per
// PERFORMANCE statement (model options opts).
std::string program(int p, const std::vector<std::string>& performance, const std::string& opts) {
    std::string s = "options cpucount=8;\ndata work.d; set t.d; format g 4.1 h $1.; run;\n";
    for (const auto& perf : performance)
        s += "proc korva data=work.d;\n  class y c g h;\n  freq f;\n  model y =" + inputs(p) + " c g h" + opts +
             ";\n  performance " + perf + ";\nrun;\n";
    return s;
}

struct TargetCase {
    const char* id;
    bool three;          // a target of three levels
    const char* opts;    // model options
};

const TargetCase kTargets[] = {
    {"binary", false, ""},
    {"ordinal", true, ""},
    {"nominal", true, " / link=mlogit"},
};

class FormattedPass : public testing::TestWithParam<TargetCase> {};

// Every thread count reads in blocks (before, the data were read on the calling thread alone)
// and gives the line read's results; the same observations are left out in every step.
TEST_P(FormattedPass, EqualsTheLineReadOnEveryThreadCount) {
    const TargetCase& c = GetParam();
    e2e::Scratch s;
    const std::string data = formattedCsv(3000, 48, 37, c.three);
    s.write("d.csv", data);
    const auto perf = threadSteps("threads cpucount=8 iomode=line details", "details", kThreads);
    // Left out alike: the five of csv() (frequencies -2, 0 and missing, a missing target, a
    // missing input), the blank values of c, the missing values of g and the missing inputs
    // beside "zz".
    const size_t out = leftOut(data);
    ASSERT_GT(out, 60u);
    expectThreadSteps(e2e::runZav(s, program(48, perf, c.opts)), kThreads, true, 1, out);
}

INSTANTIATE_TEST_SUITE_P(Targets, FormattedPass, testing::ValuesIn(kTargets), CaseName());

// Least squares of x48 on the other inputs and the class inputs reads in blocks alike.
TEST(FormattedPass, LeastSquaresEqualsTheLineRead) {
    e2e::Scratch s;
    const std::string data = formattedCsv(3000, 48, 47, false);
    s.write("d.csv", data);
    const auto perf = threadSteps("threads cpucount=8 iomode=line details", "details", kThreads);
    std::string prog = "options cpucount=8;\ndata work.d; set t.d; format g 4.1 h $1.; run;\n";
    for (const auto& p : perf)
        prog += "proc korva data=work.d;\n  class c g h;\n  freq f;\n  model x48 =" + inputs(47) +
                " c g h;\n  performance " + p + ";\nrun;\n";
    expectThreadSteps(e2e::runZav(s, prog), kThreads, true, 1, leftOut(data, false));
}

// The threads read with the levels the line read reads with: both steps list "B" beside "b"
// (case kept), one level 1.0 for 1.01 and 1.04, one level "a" for "ab" and "ax", and no level
// "zz" (seen only beside a missing input), and give the same results.
TEST(FormattedPass, FindsTheLevelsOfTheLineRead) {
    e2e::Scratch s;
    s.write("d.csv", formattedCsv(3000, 48, 41, false));
    const std::vector<std::string> perf = {"threads cpucount=3 iomode=line details", "threads cpucount=3 details"};
    const e2e::ZavRun run = e2e::runZav(s, program(48, perf, ""));
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_EQ(blockThreads(run, 0), 0);
    EXPECT_EQ(blockThreads(run, 1), 3);
    expectNear(stepTables(run, 1, perf.size()), stepTables(run, 0, perf.size()), 1e-12);
    // Both steps list the same class levels.
    const size_t first = run.listing.find("Class Level Information");
    const size_t second = run.listing.find("Class Level Information", first + 1);
    ASSERT_NE(second, std::string::npos) << run.listing;
    const auto table = [&](size_t at) { return run.listing.substr(at, run.listing.find("\n\n\n", at) - at); };
    const std::string levels = table(first);
    EXPECT_EQ(table(second), levels);
    // c has "B" beside "b"; g one level 1.0 for 1.01 and 1.04; h one level "a" for "ab" and "ax"
    // and none for "zz".
    EXPECT_NE(levels.find("\n       B "), std::string::npos) << levels;
    EXPECT_NE(levels.find("\ng      1.0 "), std::string::npos) << levels;
    EXPECT_EQ(count(levels, "1.0 "), 1u) << levels;
    EXPECT_NE(levels.find("\nh      a "), std::string::npos) << levels;
    EXPECT_EQ(levels.find(" zz "), std::string::npos) << levels;
    EXPECT_EQ(levels.find(" ab "), std::string::npos) << levels;
}

// Formatters or per-thread arrays the threads cannot have leave the group to the line read (same
// results); a value they cannot format ends the step with completion code 1008, as a read
// failure.
TEST(FormattedPass, FormatterFailures) {
    e2e::Scratch s;
    s.write("d.csv", formattedCsv(3000, 48, 43, false));
    const std::vector<std::string> perf = {"threads cpucount=3 iomode=line details", "threads cpucount=3 details"};
    const e2e::ZavRun open = runWithFaults(s, program(48, perf, ""), "korvamod.formatopen");
    ASSERT_EQ(open.status, 0) << open.log;
    EXPECT_EQ(blockThreads(open, 1), 0);
    expectNear(stepTables(open, 1, perf.size()), stepTables(open, 0, perf.size()), 0.0);

    // Per-thread arrays not to be had after the formatters were made: the formatters are
    // released before the arrays' pool, and the line read reads the group.
    const e2e::ZavRun arrays = runWithFaults(s, program(48, perf, ""), "korvamod.blockalloc");
    ASSERT_EQ(arrays.status, 0) << arrays.log;
    EXPECT_EQ(blockThreads(arrays, 1), 0);
    expectNear(stepTables(arrays, 1, perf.size()), stepTables(arrays, 0, perf.size()), 0.0);

    const e2e::ZavRun value = runWithFaults(s, program(48, {"threads cpucount=3 details"}, ""), "korvamod.formatvalue");
    EXPECT_NE(value.log.find("A design thread failed."), std::string::npos) << value.log;
    EXPECT_NE(value.log.find("completion code 1008"), std::string::npos) << value.log;
}

// The data of csv() (3 levels of c) for a fit with a summary catalog, its class values numbers
// or formatted texts: y a number (1, 0, missing); c a text with "B" for every seventh "b" (one
// level with "b": the catalog upper-cases) and "" for every 97th value; g a number formatted 4.1
// with values too wide for it (123.456, -12.345) and 1.01 and 1.04 that format alike, missing for
// every 89th; k a number without a format whose values 0.12345678901234 and 0.12345678901239
// are one level in its format's width (BEST12.: ".12345678901") and two in a wider one; h a text
// formatted $1.
// With unseen every 500th observation has g 9; without those observations when drop.
std::string catalogCsv(int n, int p, uint32_t seed, bool unseen, bool drop) {
    std::string out;
    auto row = [&](int i, const std::string& y, const std::string& c, const std::string& rest) {
        const char* gs[] = {"1.01", "1.04", "2.5", "3", "123.456", "-12.345"};
        std::string g = i % 89 == 20 ? "." : gs[i % 6];
        const char* ks[] = {"0.12345678901234", "0.12345678901239", "7", "-2.5"};
        const char* hs[] = {"ab", "ax", "b", "cd"};
        if (unseen && i % 500 == 7) {
            if (drop) return;
            g = "9";
        }
        out += (y == "1" || y == "0" ? y : ".") + "," + c + "," + g + "," + ks[(i / 5) % 4] + "," + hs[(i / 3) % 4] +
               rest + "\n";
    };
    const std::string names = eachRow(n, p, seed, row);
    return "y,c,g,k,h" + names + "\n" + out;
}

// The observations of catalogCsv() text that every read leaves out: a missing y, a blank c, a
// missing g, a frequency that is missing or not above 0, a missing x.
size_t catalogLeftOut(const std::string& text) {
    size_t n = 0;
    for (const auto& v : rows(text)) {
        bool out = v[0] == "." || v[1].empty() || v[2] == "." || v[5] == "." || !(std::stod(v[5]) > 0);
        for (size_t j = 6; j < v.size(); ++j) out |= v[j] == ".";
        n += out;
    }
    return n;
}

// The data set work.d of d.csv (and work.s of s.csv when CATALOGED is "s") with g formatted 4.1
// and h $1., the catalog work.cat of work.CATALOGED, then one KORVA step on work.d with it per
// PERFORMANCE statement.
std::string catalogProgram(const std::string& cataloged, const std::vector<std::string>& performance) {
    std::string s = "options cpucount=8;\ndata work.d; set t.d; format g 4.1 h $1.; run;\n";
    if (cataloged == "s") s += "data work.s; set t.s; format g 4.1 h $1.; run;\n";
    s += "proc tirn data=work." + cataloged + " catalog=work.cat; class y c g k h; var f" + inputs(48) +
         "; target y; run;\n";
    for (const auto& perf : performance)
        s += "proc korva data=work.d tirncat=work.cat;\n  class y c g k h;\n  freq f;\n  model y =" + inputs(48) +
             " c g k h;\n  performance " + perf + ";\nrun;\n";
    return s;
}

// With a summary catalog (TIRNCAT=) of the data set's class values that are numbers or formatted
// texts, the threads format them as the host's reader does for the line read and find them in
// the catalog: over thread counts 1, 2, 3 and 8, every result equals the line read's (before,
// such a data set was read on the calling thread alone), the same observations left out.
TEST(FormattedPass, WithACatalogEqualsTheLineReadOnEveryThreadCount) {
    e2e::Scratch s;
    s.write("d.csv", catalogCsv(3000, 48, 53, false, false));
    const auto perf = threadSteps("threads cpucount=8 iomode=line details", "details", kThreads);
    const std::string prog = catalogProgram("d", perf);
    const size_t out = catalogLeftOut(catalogCsv(3000, 48, 53, false, false));
    ASSERT_GT(out, 60u);
    expectThreadSteps(e2e::runZav(s, prog), kThreads, true, 1, out);
}

// A value the catalog does not hold (g 9, six observations) leaves the observation out of the
// threads' read as it does of the line read; both list one level of k for its two values.
TEST(FormattedPass, WithACatalogValuesItLacksAreLeftOutOfBothReads) {
    e2e::Scratch s;
    s.write("d.csv", catalogCsv(3000, 48, 59, true, false));
    s.write("s.csv", catalogCsv(3000, 48, 59, true, true));
    const std::vector<std::string> perf = {"threads cpucount=3 details iomode=line", "threads cpucount=3 details",
                                           "threads cpucount=8 details"};
    const e2e::ZavRun run = e2e::runZav(s, catalogProgram("s", perf));
    ASSERT_EQ(run.status, 0) << run.log;
    expectGroupThreads(run, 1, {0, 3, 8});
    // The observations catalogCsv() leaves out and the six values 9, in every step.
    const std::string note = "NOTE: " + std::to_string(catalogLeftOut(catalogCsv(3000, 48, 59, true, false)) + 6) +
                             " observations were not used";
    EXPECT_EQ(count(run.log, note), perf.size()) << note << "\n" << run.log;
    expectLikeTheFirstStep(run, perf.size(), 20);
    const size_t first = run.listing.find("Class Level Information");
    ASSERT_NE(first, std::string::npos) << run.listing;
    const std::string levels = run.listing.substr(first, run.listing.find("\n\n\n", first) - first);
    EXPECT_EQ(count(levels, ".12345678901 "), 1u) << levels;
}

}  // namespace
