// The training pass of a binary logit fit on data whose class values are formatted values (not
// coded by PROC TIRN, or without a summary catalog), through the coded-observation store on
// threads (which IOMODE=BLOCK asks for), by the zav runner: over thread counts 1, 2, 3 and 8, data sizes around the cut-offs
// and around the store's block size, every result table equals the line read's within 1e-12
// relative and a repeated run's to the bit; the observations the line read leaves out are left
// out alike; a store or per-thread arrays that cannot be had leave the group to the line read,
// and a store that cannot be written ends the step with 1020.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../korva_e2e/zavrun.h"
#include "passcheck.h"

namespace {

using namespace passcheck;

// The summary catalog of t.d (unless nocat), then the KORVA steps on t.d itself.
std::string program(int p, const std::vector<std::string>& performance, bool nocat = false, bool groups = false) {
    std::string s = "options cpucount=8;\n";
    if (!nocat)
        s += std::string("proc tirn data=t.d catalog=work.cat; class y c; var ") + (groups ? "g " : "") + "f" + inputs(p) +
             "; target y; run;\n";
    for (const auto& perf : performance)
        s += std::string("proc korva data=t.d") + (nocat ? "" : " tirncat=work.cat") + ";\n" + (groups ? "  by g;\n" : "") +
             "  class y c;\n  freq f;\n  model y =" + inputs(p) + " c;\n  performance " + perf + ";\nrun;\n";
    return s;
}

struct SizeCase {
    const char* id;
    int n;               // observations of the data set
    int p;               // continuous inputs (design columns: p + 2 for c)
    const char* extra;   // further PERFORMANCE options
    bool threaded;       // the cut-offs leave the threaded read on (for two threads and more)
};

// A record of the store is 4 x 2 + 8 x p + 8 bytes: 400 bytes for p = 48, so the default
// buffer of 131072 bytes holds 327 records; BUFSIZE=4000 holds 10.
const SizeCase kSizes[] = {
    {"obs-below", 499, 48, "", false},             // below OBSCUTOFF=500
    {"obs-at", 500, 48, "", true},                 // both cut-offs met: two blocks
    {"cols-below", 600, 47, "", false},            // 49 design columns: below PARMSCUTOFF=50
    {"one-block", 320, 48, "force", true},         // fewer blocks than threads
    {"block-edge", 332, 48, "force", true},        // 327 records used: one full block
    {"block-edge-next", 333, 48, "force", true},   // 328: a full block and one record
    {"many-blocks", 2000, 48, "bufsize=4000", true},   // many rounds of blocks
    {"big", 6000, 48, "", true},
};

const std::vector<int> kThreads = {1, 2, 3, 8};

class CodedPass : public testing::TestWithParam<SizeCase> {};

// Every result of the coded pass on T threads equals the line read's within 1e-12 relative and
// a second run on T threads to the bit; the timing table says which path ran (one thread reads
// the line).
TEST_P(CodedPass, EqualsTheLineReadOnEveryThreadCount) {
    const SizeCase& c = GetParam();
    SCOPED_TRACE(c.id);
    e2e::Scratch s;
    s.write("d.csv", csv(c.n, c.p, 29));
    const auto perf = threadSteps(std::string("threads cpucount=8 iomode=line details ") + c.extra,
                                  std::string("iomode=block details ") + c.extra, kThreads);
    expectThreadSteps(e2e::runZav(s, program(c.p, perf)), kThreads, c.threaded, 2);
}

INSTANTIATE_TEST_SUITE_P(Sizes, CodedPass, testing::ValuesIn(kSizes), CaseName());

// The coded pass runs only when IOMODE=BLOCK asks for it: without it the threads read the
// records in blocks, with IOMODE=LINE the line read reads the group, with the same results.
TEST(CodedPassChoice, OnlyIomodeBlockChoosesIt) {
    const std::vector<PathCase> cases = {
        {"line", "threads cpucount=3 details force iomode=line", 0},
        {"default", "threads cpucount=3 details force", 3},
        {"block", "threads cpucount=3 details force iomode=block", 3},
    };
    e2e::Scratch s;
    s.write("d.csv", csv(700, 6, 37));
    expectPaths(e2e::runZav(s, program(6, pathSteps(cases))), cases);
}

// Without a summary catalog (levels counted by the step itself) and with BY groups, each
// group's coded pass gives the line read's results.
TEST(CodedPassKinds, WithoutACatalogAndByGroups) {
    struct Case {
        const char* id;
        bool nocat;
        bool groups;
    };
    const Case cases[] = {{"no-catalog", true, false}, {"by-groups", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        e2e::Scratch s;
        s.write("d.csv", csv(1400, 6, 31, c.groups));
        const std::vector<std::string> perf = {"threads cpucount=3 details force iomode=line",
                                               "threads cpucount=3 details force iomode=block",
                                               "threads cpucount=8 details force iomode=block bufsize=600"};
        const e2e::ZavRun run = e2e::runZav(s, program(6, perf, c.nocat, c.groups));
        ASSERT_EQ(run.status, 0) << run.log;
        ASSERT_TRUE(e2e::errorLines(run.log).empty()) << run.log;
        expectGroupThreads(run, c.groups ? 2 : 1, {0, 3, 8});
        EXPECT_EQ(count(run.log, "NOTE: 5 observations were not used"), perf.size()) << run.log;
        expectLikeTheFirstStep(run, perf.size(), 20);
    }
}

// A store or per-thread arrays that cannot be had turn threading off and leave the group to the
// line read (the same results, a note, no error); a store whose block cannot be written ends the
// step with 1020 after the host's message.
TEST(CodedPassFaults, FailuresFallBackOrEndTheStep) {
    struct Case {
        const char* id;
        const char* faults;   // ZAV_TEST_FAULTS
        bool fails;           // the step ends with 1020
    };
    const Case cases[] = {
        {"store-open", "korvamod.storeopen", false},
        {"store-alloc", "korvamod.storealloc", false},
        {"store-write", "korvamod.storewrite", true},
    };
    e2e::Scratch s;
    s.write("d.csv", csv(900, 6, 9));
    const std::vector<std::string> perf = {"threads cpucount=3 details force iomode=line",
                                           "threads cpucount=3 details force iomode=block bufsize=600"};
    const e2e::ZavRun ok = e2e::runZav(s, program(6, perf));
    ASSERT_EQ(ok.status, 0) << ok.log;
    ASSERT_EQ(blockThreads(ok, 1), 3);
    const StepTables line = stepTables(ok, 0, perf.size());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const e2e::ZavRun run = runWithFaults(s, program(6, perf), c.faults);
        if (c.fails) {
            const auto errors = e2e::errorLines(run.log);
            ASSERT_EQ(errors.size(), 2u) << run.log;
            EXPECT_EQ(errors[0], "ERROR: A record store or utility file could not be read or written.");
            EXPECT_EQ(errors[1].rfind("ERROR: PROCEDURE KORVA ended with completion code 1020 (", 0), 0u) << errors[1];
            continue;
        }
        ASSERT_EQ(run.status, 0) << run.log;
        EXPECT_TRUE(e2e::errorLines(run.log).empty()) << run.log;
        EXPECT_EQ(blockThreads(run, 1), 0);
        EXPECT_EQ(count(run.log, "NOTE: The fit runs on one thread instead of with 3 utility files."), 1u) << run.log;
        expectNear(stepTables(run, 1, perf.size()), line, 0.0);
    }
}

// The pool failing at its creation, at a queued item or at a wait leaves the blocks to the
// calling thread: a warning names the failure and the results are the threads' own.
TEST(CodedPassFaults, PoolFailuresRunTheBlocksHere) {
    struct Case {
        const char* id;
        const char* faults;    // ZAV_TEST_FAULTS
        const char* warning;   // the warning written
    };
    const Case cases[] = {
        {"create", "vqepdl.create", "WARNING: tpdlCreate failed in zpudi: the work of the threaded pass runs on the procedure's thread."},
        {"enqueue", "vqepdl.enqueue=5", "the work of the threaded pass runs on the procedure's thread."},
        {"wait", "vqepdl.wait=2", "the work of the threaded pass runs on the procedure's thread."},
    };
    e2e::Scratch s;
    s.write("d.csv", csv(900, 6, 13));
    const std::vector<std::string> perf = {"threads cpucount=3 details force iomode=line",
                                           "threads cpucount=3 details force iomode=block bufsize=600"};
    const e2e::ZavRun ok = e2e::runZav(s, program(6, perf));
    ASSERT_EQ(ok.status, 0) << ok.log;
    const StepTables line = stepTables(ok, 0, perf.size());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // The coded step alone: its pass is the first user of the pool.
        const e2e::ZavRun run = runWithFaults(s, program(6, {perf[1]}), c.faults);
        EXPECT_TRUE(e2e::errorLines(run.log).empty()) << run.log;
        EXPECT_GE(count(run.log, c.warning), 1u) << run.log;
        EXPECT_EQ(blockThreads(run, 0), 3);
        expectNear(stepTables(run, 0, 1), line, 1e-12);
    }
}

}  // namespace
