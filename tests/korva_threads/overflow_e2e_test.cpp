// A binary logit fit whose rows outgrow the memory that the utility files allow (BUFNO= x
// BUFSIZE=): the rows beyond it go to the per-thread page files and the passes read them back,
// with the results of the fit that keeps every row in memory to the bit, on 1, 2, 3 and 8
// threads, dense and sparse, around the allowance; a page that cannot be written or read ends the
// step with 1020 after the message, files that cannot be opened leave the rows in memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../korva_e2e/zavrun.h"
#include "passcheck.h"

namespace {

using namespace passcheck;

// The KORVA steps on t.d (6 inputs and the class input c: 8 design columns), one per
// PERFORMANCE statement.
std::string program(const std::vector<std::string>& performance) {
    std::string s = "options cpucount=8;\n";
    for (const auto& perf : performance)
        s += "proc korva data=t.d;\n  class y c;\n  freq f;\n  model y =" + inputs(6) + " c;\n  performance " + perf +
             ";\nrun;\n";
    return s;
}

// BUFNO=2 BUFSIZE=4096 allow 8192 bytes: 107 rows of 8 design columns (76 bytes each).
constexpr const char* kSmall = " bufno=2 bufsize=4096";

struct SizeCase {
    const char* id;
    int n;              // observations (5 of them left out)
    const char* repr;   // further PERFORMANCE options
    bool spills;        // rows go to the page files
};

const SizeCase kSizes[] = {
    {"at-allowance", 112, "", false},     // 107 rows: all in memory
    {"one-beyond", 113, "", true},        // 108 rows: the last one in a page file
    {"many-pages", 1400, "", true},       // 1395 rows: pages in every file
    {"sparse", 1400, " representation=sparse", true},
};

const int kThreads[] = {1, 2, 3, 8};

class Overflow : public testing::TestWithParam<SizeCase> {};

// Per thread count, the fit whose rows overflow gives the in-memory fit's results to the bit,
// the iterations included; DETAILS notes the page files of each fit that wrote them.
TEST_P(Overflow, EqualsTheInMemoryFitToTheBit) {
    const SizeCase& c = GetParam();
    e2e::Scratch s;
    s.write("d.csv", csv(c.n, 6, 17));
    std::vector<std::string> perf;
    for (int t : kThreads) {
        const std::string base = "threads cpucount=" + std::to_string(t) + " details force iomode=line" + c.repr;
        perf.push_back(base);
        perf.push_back(base + kSmall);
    }
    const e2e::ZavRun run = e2e::runZav(s, program(perf));
    ASSERT_EQ(run.status, 0) << run.log;
    ASSERT_TRUE(e2e::errorLines(run.log).empty()) << run.log;
    const size_t steps = perf.size();
    for (size_t k = 0; k < steps; k += 2) {
        SCOPED_TRACE(std::string(c.id) + " threads " + std::to_string(kThreads[k / 2]));
        const StepTables memory = stepTables(run, k, steps, true);
        ASSERT_GT(memory.values.size(), 20u);
        expectNear(stepTables(run, k + 1, steps, true), memory, 0.0);
    }
    // Every thread count's overflowing fit made its files (the last one, thread T, is noted).
    for (int t : kThreads)
        EXPECT_EQ(count(run.log, "For thread number " + std::to_string(t) + ":"), c.spills ? 1u + (t < 2) + (t < 3) + (t < 8) : 0u)
            << run.log;
    EXPECT_EQ(count(run.log, "NOTE: 5 observations were not used"), steps) << run.log;
}

INSTANTIATE_TEST_SUITE_P(Sizes, Overflow, testing::ValuesIn(kSizes), CaseName());

// A page that cannot be written (the disk full) or read ends the step with 1020 after the
// message; files that cannot be opened, or a UTILPATH folder that does not exist, are reported
// with a WARNING (the step ended with code 0 after an ERROR line before), turn the utility files
// off and leave the rows in memory, with the in-memory fit's results and completion code 4.
TEST(OverflowFaults, AFailedWriteOrReadEndsTheStepAFailedOpenKeepsTheRows) {
    e2e::Scratch s;
    s.write("d.csv", csv(600, 6, 23));
    const std::string perf = "threads cpucount=3 details force iomode=line";
    const e2e::ZavRun ok = e2e::runZav(s, program({perf}));
    ASSERT_EQ(ok.status, 0) << ok.log;
    const StepTables memory = stepTables(ok, 0, 1);

    const e2e::ZavRun full = runWithFaults(s, program({perf + kSmall}), "vqiop.write=3");
    const e2e::ZavRun closed = runWithFaults(s, program({perf + kSmall}), "vqiop.open");
    const e2e::ZavRun unread = runWithFaults(s, program({perf + kSmall}), "vqiop.read=5");
    const e2e::ZavRun nofolder = e2e::runZav(s, "options utilpath='" + s.dir() + "/none';\n" + program({perf + kSmall}));

    // A page that a thread of the passes cannot read ends the step after the threads are done.
    const auto readErrors = e2e::errorLines(unread.log);
    ASSERT_EQ(readErrors.size(), 3u) << unread.log;
    EXPECT_EQ(readErrors[0], "ERROR: A page could not be read from or written to the page file.");
    EXPECT_EQ(readErrors[1].rfind("ERROR: Could not read buffer number ", 0), 0u) << readErrors[1];
    EXPECT_EQ(readErrors[2].rfind("ERROR: PROCEDURE KORVA ended with completion code 1020 (", 0), 0u) << readErrors[2];

    const auto errors = e2e::errorLines(full.log);
    ASSERT_GE(errors.size(), 2u) << full.log;
    EXPECT_EQ(errors.front(), "ERROR: A utility file could not be written: the disk is full.");
    EXPECT_EQ(errors.back().rfind("ERROR: PROCEDURE KORVA ended with completion code 1020 (", 0), 0u) << errors.back();

    struct Fallback {
        const char* id;
        const e2e::ZavRun& run;
        std::string warning;
    };
    const Fallback fallbacks[] = {
        {"open", closed, "WARNING: The utility files cannot be made in the folder of the WORK library: no file can be made in it."},
        {"no-folder", nofolder,
         "WARNING: The utility files cannot be made in the folder " + s.dir() +
             "/none (the UTILPATH option): it does not exist or is not a folder."},
    };
    for (const Fallback& f : fallbacks) {
        SCOPED_TRACE(f.id);
        ASSERT_EQ(f.run.status, 1) << f.run.log;
        EXPECT_TRUE(e2e::errorLines(f.run.log).empty()) << f.run.log;
        EXPECT_EQ(count(f.run.log, f.warning + "\n"), 1u) << f.run.log;
        EXPECT_EQ(count(f.run.log, "NOTE: The fit runs on one thread instead of with 3 utility files."), 1u) << f.run.log;
        EXPECT_EQ(count(f.run.log, "WARNING: PROCEDURE KORVA ended with completion code 4 ("), 1u) << f.run.log;
        expectNear(stepTables(f.run, 0, 1), memory, 1e-12);
    }
}

}  // namespace
