// The training pass of a binary logit fit on a data set not coded by PROC TIRN, its class values
// stored as texts and found in the summary catalog, read in blocks on threads through the zav
// runner: over thread counts 1, 2, 3 and 8 every result table equals the one-thread line read
// within 1e-12 relative and to the bit on a repeated run; the values the line read leaves out (a
// blank target, a value the catalog does not hold) are left out of the block read too, and
// values that differ only in case reach one level in both.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "../korva_e2e/zavrun.h"
#include "passcheck.h"

namespace {

using namespace passcheck;

const std::vector<int> kThreads = {1, 2, 3, 8};

// The data of csv() with the target as texts ("e", "E" for 1, "n" for 0, blank for missing), and
// every seventh "b" of the class input written "B"; with unseen, every 500th observation's class
// value is "z". Without the rows of "z" when drop.
std::string textCsv(int n, int p, uint32_t seed, bool unseen, bool drop) {
    std::istringstream in(csv(n, p, seed));
    std::string line, out;
    std::getline(in, line);
    out = line + "\n";
    for (int i = 0; std::getline(in, line); ++i) {
        const size_t a = line.find(','), b = line.find(',', a + 1);
        const std::string y = line.substr(0, a);
        std::string c = line.substr(a + 1, b - a - 1);
        const std::string yt = y == "1" ? (i % 2 ? "E" : "e") : y == "0" ? "n" : "";
        if (c == "b" && i % 7 == 0) c = "B";
        if (unseen && i % 500 == 7) {
            if (drop) continue;
            c = "z";
        }
        out += yt + "," + c + line.substr(b) + "\n";
    }
    return out;
}

// The data set work.plain of d.csv, the catalog work.cat of s.csv, then one KORVA step on
// work.plain per PERFORMANCE statement.
std::string program(int p, const std::vector<std::string>& performance) {
    std::string s = "options cpucount=8;\ndata work.plain; set t.d; run;\ndata work.sub; set t.s; run;\n"
                    "proc tirn data=work.sub catalog=work.cat; class y c; var f" +
                    inputs(p) + "; target y; run;\n";
    for (const auto& perf : performance)
        s += "proc korva data=work.plain tirncat=work.cat;\n  class y c;\n  freq f;\n  model y =" + inputs(p) +
             " c;\n  performance " + perf + ";\nrun;\n";
    return s;
}

// Text class values are read on every thread count as the line read reads them (the data:
// 3,000 observations, 48 inputs and c: the cut-offs are met); before, such a data set was read on
// the calling thread alone whatever the threads.
TEST(TextPass, EqualsTheLineReadOnEveryThreadCount) {
    e2e::Scratch s;
    s.write("d.csv", textCsv(3000, 48, 29, false, false));
    s.write("s.csv", textCsv(3000, 48, 29, false, false));
    const auto perf = threadSteps("threads cpucount=8 iomode=line details", "details", kThreads);
    expectThreadSteps(e2e::runZav(s, program(48, perf)), kThreads, true, 1);
}

// A class value the catalog does not hold ("z", six observations) leaves the observation out of
// the block read as it does of the line read.
TEST(TextPass, ValuesTheCatalogLacksAreLeftOutOfBothReads) {
    e2e::Scratch s;
    s.write("d.csv", textCsv(3000, 48, 31, true, false));
    s.write("s.csv", textCsv(3000, 48, 31, true, true));
    const std::vector<std::string> perf = {"threads cpucount=3 details iomode=line", "threads cpucount=3 details",
                                           "threads cpucount=8 details"};
    const e2e::ZavRun run = e2e::runZav(s, program(48, perf));
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_EQ(blockThreads(run, 0), 0);
    EXPECT_EQ(blockThreads(run, 1), 3);
    EXPECT_EQ(blockThreads(run, 2), 8);
    // The five of the data (frequencies -2, 0 and missing, a blank target, a missing input) and
    // the six values "z".
    EXPECT_EQ(count(run.log, "NOTE: 11 observations were not used"), perf.size()) << run.log;
    const StepTables line = stepTables(run, 0, perf.size());
    for (size_t k = 1; k < perf.size(); ++k) expectNear(stepTables(run, k, perf.size()), line, 1e-12);
}

}  // namespace
