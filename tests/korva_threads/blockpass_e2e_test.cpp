// The training pass of a binary logit fit on a coded (pre-indexed) data set read in blocks on
// threads, through the zav runner: over thread counts 1, 2, 3 and 8 and data sizes around the
// observation and column cut-offs, every result table equals the one-thread line read within
// 1e-12 relative and to the bit on a repeated run; the cut-offs and FORCE choose the path (the
// ScalableTiming table shows the block read and its threads); and observations the line read
// leaves out (a negative, zero, missing frequency; a missing input or target; a level code that
// is not a whole number or lies outside the catalog's levels) are left out of the block read too.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "../korva_e2e/zavrun.h"
#include "passcheck.h"

namespace {

using namespace passcheck;

// The summary and the coded data set of t.d, then the KORVA steps.
std::string program(int p, const std::vector<std::string>& performance, const char* data = "work.coded",
                    const char* prep = "", bool groups = false, bool withc = true) {
    std::string s = std::string("options cpucount=8;\nproc tirn data=t.d catalog=work.cat out=work.coded; class y c; var ") +
                    (groups ? "g " : "") + "f" + inputs(p) + "; target y; run;\n" + prep;
    for (const auto& perf : performance)
        s += std::string("proc korva data=") + data + " tirncat=work.cat;\n" + (groups ? "  by g;\n" : "") +
             "  class y c;\n  freq f;\n  model y =" + inputs(p) + (withc ? " c" : "") + ";\n  performance " + perf +
             ";\nrun;\n";
    return s;
}

struct SizeCase {
    const char* id;
    int n;           // observations of the data set
    int p;           // continuous inputs (design columns: p + 2 for c)
    bool block;      // the cut-offs leave the block read on
};

const SizeCase kSizes[] = {
    {"obs-below", 499, 48, false},    // 499 observations: below OBSCUTOFF=500
    {"obs-at", 500, 48, true},        // 500 observations and 50 design columns: both cut-offs met
    {"obs-above", 501, 48, true},
    {"cols-below", 600, 47, false},   // 49 design columns: below PARMSCUTOFF=50
    {"cols-above", 600, 49, true},
    {"blocks", 6000, 48, true},       // several blocks per thread
};

const std::vector<int> kThreads = {1, 2, 3, 8};

class BlockPass : public testing::TestWithParam<SizeCase> {};

// Every result of the block read on T threads equals the line read's within 1e-12 relative and
// a second run on T threads to the bit; the timing table says which path ran.
TEST_P(BlockPass, EqualsTheLineReadOnEveryThreadCount) {
    const SizeCase& c = GetParam();
    SCOPED_TRACE(c.id);
    e2e::Scratch s;
    s.write("d.csv", csv(c.n, c.p, 11));
    const auto perf = threadSteps("threads cpucount=8 iomode=line details", "details", kThreads);
    expectThreadSteps(e2e::runZav(s, program(c.p, perf)), kThreads, c.block, 1);
}

INSTANTIATE_TEST_SUITE_P(Sizes, BlockPass, testing::ValuesIn(kSizes), CaseName());

// FORCE keeps the block read on below both cut-offs; OBSCUTOFF= and PARMSCUTOFF= move them.
TEST(BlockPassChoice, ForceAndTheCutoffsChooseThePath) {
    const std::vector<PathCase> cases = {
        {"default", "threads cpucount=3 details", 0},
        {"force", "threads cpucount=3 details force", 3},
        {"cutoffs-lowered", "threads cpucount=3 details obscutoff=10 parmscutoff=5", 3},
        {"obscutoff-raised", "threads cpucount=3 details obscutoff=100 parmscutoff=5", 0},
        {"line-forced", "threads cpucount=3 details force iomode=line", 0},
        {"no-threads", "nothreads details force", 0},
    };
    e2e::Scratch s;
    s.write("d.csv", csv(40, 6, 5));
    expectPaths(e2e::runZav(s, program(6, pathSteps(cases))), cases);
}

// Level codes of a coded data set outside the catalog's levels (99, -1) leave the observation out
// of both reads, as a missing code does, and never index the level map; a code within them (1.5,
// the target's 0.5) is truncated to its level by both.
TEST(BlockPassCodes, CodesWithoutALevelAreLeftOutOfBothReads) {
    e2e::Scratch s;
    s.write("d.csv", csv(60, 6, 3));
    const char* prep =
        "data work.bad(type=tirn); set work.coded;\n"
        "  if _n_ = 21 then c = 1.5; if _n_ = 22 then c = 99; if _n_ = 23 then c = -1; if _n_ = 24 then c = .;\n"
        "  if _n_ = 25 then y = 0.5;\nrun;\n";
    const std::vector<std::string> perf = {"threads cpucount=2 details force iomode=line", "threads cpucount=2 details force",
                                           "threads cpucount=2 details force"};
    const e2e::ZavRun run = e2e::runZav(s, program(6, perf, "work.bad", prep));
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_EQ(blockThreads(run, 0), 0);
    EXPECT_EQ(blockThreads(run, 1), 2);
    // The five of the data (frequencies -2, 0 and missing, a missing target, a missing input)
    // and the three class codes without a level.
    EXPECT_EQ(count(run.log, "NOTE: 8 observations were not used"), perf.size()) << run.log;
    const StepTables line = stepTables(run, 0, perf.size());
    for (size_t k = 1; k < perf.size(); ++k) {
        expectNear(stepTables(run, k, perf.size()), line, 1e-12);
    }
}

// Least squares of y (0/1 taken as an interval target) is read in blocks on threads like the
// logit: on the coded data set with the class input c, and on a data set not coded by PROC TIRN
// when the model has no class input or its class input's texts are found in the catalog; the results equal the line read's within 1e-12 relative
// and to the bit on a repeated run, the same observations left out (a missing target among them).
TEST(BlockPassLeastSquares, EqualsTheLineReadOnEveryThreadCount) {
    struct Case {
        const char* id;
        const char* data;    // the data set the step reads
        const char* model;   // the MODEL statement's effects after the inputs
        const char* cls;     // the CLASS statement, or ""
        int p;               // continuous inputs
    };
    const Case cases[] = {
        {"coded-with-class", "work.coded", " c", "  class c;\n", 49},
        {"plain-data-set", "work.plain", "", "", 50},
        {"plain-with-text-class", "work.plain", " c", "  class c;\n", 49},   // c's texts found in the catalog
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        e2e::Scratch s;
        s.write("d.csv", csv(3000, c.p, 23));
        std::string prog = "options cpucount=8;\ndata work.plain; set t.d; run;\n"
                           "proc tirn data=t.d catalog=work.cat out=work.coded; class c; var f y" +
                           inputs(c.p) + "; target y; run;\n";
        const auto perf = threadSteps("threads cpucount=8 iomode=line details", "details", kThreads);
        for (const auto& pf : perf)
            prog += std::string("proc korva data=") + c.data + " tirncat=work.cat;\n" + c.cls + "  freq f;\n  model y =" +
                    inputs(c.p) + c.model + ";\n  performance " + pf + ";\nrun;\n";
        expectThreadSteps(e2e::runZav(s, prog), kThreads, true, 1);
    }
}

// A model of the continuous inputs alone: its design rows are the coded records' stored values,
// which the row cache takes as they are when no observation is left out, and copies on the
// threads (on the calling thread when the positions cannot be had) when some are.
TEST(BlockPassRows, RowsTakenFromTheRecordsOrCopied) {
    struct Case {
        const char* id;
        bool specials;        // observations left out
        const char* faults;   // ZAV_TEST_FAULTS
    };
    const Case cases[] = {
        {"borrowed", false, ""},
        {"copied", true, ""},
        {"copied-here", true, "korvamod.rowsalloc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        e2e::Scratch s;
        s.write("d.csv", csv(900, 5, 17, false, c.specials));
        const std::vector<std::string> perf = {"threads cpucount=3 details force iomode=line", "threads cpucount=1 details force",
                                               "threads cpucount=3 details force", "threads cpucount=8 details force"};
        const e2e::ZavRun run = runWithFaults(s, program(5, perf, "work.coded", "", false, false), c.faults);
        ASSERT_EQ(run.status, 0) << run.log;
        ASSERT_TRUE(e2e::errorLines(run.log).empty()) << run.log;
        EXPECT_EQ(count(run.log, "NOTE: 5 observations were not used"), c.specials ? perf.size() : 0u) << run.log;
        const StepTables line = stepTables(run, 0, perf.size());
        ASSERT_GT(line.values.size(), 10u);
        for (size_t k = 1; k < perf.size(); ++k) {
            EXPECT_EQ(blockThreads(run, k), k == 1 ? 1 : k == 2 ? 3 : 8);
            expectNear(stepTables(run, k, perf.size()), line, 1e-12);
        }
    }
}

// The block read of each BY group reads that group's records alone: every group's results
// equal the line read's.
TEST(BlockPassGroups, EachGroupIsReadInBlocks) {
    e2e::Scratch s;
    s.write("d.csv", csv(1200, 6, 21, true));
    const std::vector<std::string> perf = {"threads cpucount=3 details force iomode=line", "threads cpucount=3 details force",
                                           "threads cpucount=8 details force"};
    const e2e::ZavRun run = e2e::runZav(s, program(6, perf, "work.coded", "", true));
    ASSERT_EQ(run.status, 0) << run.log;
    ASSERT_TRUE(e2e::errorLines(run.log).empty()) << run.log;
    EXPECT_EQ(run.all("Pelto.Korva.ParameterEstimates").size(), 2 * perf.size());
    expectGroupThreads(run, 2, {0, 3, 8});
    // The first group holds the five observations left out.
    EXPECT_EQ(count(run.log, "NOTE: 5 observations were not used"), perf.size()) << run.log;
    expectLikeTheFirstStep(run, perf.size(), 20);
}

// A block read the host refuses, or per-thread arrays the utility pool refuses, leave the
// group to the line read: the same results, with the note of the allocation failure.
TEST(BlockPassFaults, AFailureBeforeTheReadFallsBackToTheLineRead) {
    struct Case {
        const char* id;
        const char* faults;    // ZAV_TEST_FAULTS
        const char* note;      // the note written, or null
    };
    const Case cases[] = {
        {"open", "korvamod.blockopen", nullptr},
        {"alloc", "korvamod.blockalloc", "NOTE: The fit runs on one thread instead of with 3 utility files."},
    };
    e2e::Scratch s;
    s.write("d.csv", csv(40, 6, 9));
    const std::vector<std::string> perf = {"threads cpucount=3 details force iomode=line", "threads cpucount=3 details force"};
    const e2e::ZavRun ok = e2e::runZav(s, program(6, perf));
    ASSERT_EQ(ok.status, 0) << ok.log;
    ASSERT_EQ(blockThreads(ok, 1), 3);
    const StepTables line = stepTables(ok, 0, perf.size());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const e2e::ZavRun run = runWithFaults(s, program(6, perf), c.faults);
        ASSERT_EQ(run.status, 0) << run.log;
        EXPECT_TRUE(e2e::errorLines(run.log).empty()) << run.log;
        EXPECT_EQ(blockThreads(run, 1), 0);
        if (c.note) {
            EXPECT_EQ(count(run.log, c.note), 1u) << run.log;
        }
        EXPECT_EQ(count(run.log, "NOTE: 5 observations were not used"), perf.size()) << run.log;
        expectNear(stepTables(run, 1, perf.size()), line, 0.0);
    }
}

}  // namespace
