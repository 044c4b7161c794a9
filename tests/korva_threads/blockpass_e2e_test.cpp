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
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "../korva_e2e/zavrun.h"

namespace {

// A data set of n observations: y (0/1) from a logistic model of the p inputs x1..xp and the
// class input c (a, b, c), a frequency f of 1 to 3; for n of 20 or more some observations have
// a frequency of -2, 0, missing or 2.7, a missing input or a missing target (unless not
// specials). With groups, a first variable g splits them into two BY groups.
std::string csv(int n, int p, uint32_t seed, bool groups = false, bool specials = true) {
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::string t = groups ? "g,y,c,f" : "y,c,f";
    for (int j = 1; j <= p; ++j) t += ",x" + std::to_string(j);
    t += "\n";
    char buf[32];
    for (int i = 0; i < n; ++i) {
        std::vector<double> x((size_t)p);
        double eta = 0.2;
        for (int j = 0; j < p; ++j) {
            x[(size_t)j] = std::round(u(gen) * 1e4) / 1e4;
            eta += (j % 3 == 0 ? 0.4 : -0.25) * x[(size_t)j];
        }
        const char* c = i % 3 == 0 ? "a" : i % 3 == 1 ? "b" : "c";
        eta += i % 3 == 1 ? 0.3 : 0.0;
        const int y = (u(gen) + 1.0) / 2.0 < 1.0 / (1.0 + std::exp(-eta)) ? 1 : 0;
        std::string f = std::to_string(1 + i % 3), ys = std::to_string(y);
        if (n >= 20 && specials) {
            if (i == 3) f = "-2";
            if (i == 5) f = "0";
            if (i == 8) f = ".";
            if (i == 17) f = "2.7";
            if (i == 13) ys = ".";
        }
        if (groups) t += std::string(i < n / 2 ? "1" : "2") + ",";
        t += ys + "," + c + "," + f;
        for (int j = 0; j < p; ++j) {
            if (n >= 20 && specials && i == 11 && j == 0) {
                t += ",.";
                continue;
            }
            std::snprintf(buf, sizeof buf, ",%.4f", x[(size_t)j]);
            t += buf;
        }
        t += "\n";
    }
    return t;
}

std::string inputs(int p) {
    std::string s;
    for (int j = 1; j <= p; ++j) s += " x" + std::to_string(j);
    return s;
}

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

// How often text occurs in log.
size_t count(const std::string& log, const std::string& text) {
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
}

double rel(double a, double b) { return std::fabs(a - b) / std::max({std::fabs(a), std::fabs(b), 1e-300}); }

// The difference of two results at where: relative, and for a probability (a "Prob" column)
// that of its logarithm, since a tail probability exp(-x/2) turns the rounding of x into x/2
// times as large a relative difference.
double differ(const std::string& where, double a, double b) {
    const bool prob = where.find(" Prob") != std::string::npos;
    if (prob && a > 0 && b > 0 && a < 1 && b < 1) return rel(std::log(a), std::log(b));
    return rel(a, b);
}

// The numeric cells of the tables of step k (of steps steps) that do not depend on the threads
// or the clock: every table but the timing and the settings tables; without iter, the iteration
// history and the stopping criteria are left out too (their gradients and changes near zero are
// the rounding of sums whose order the threads set, and have no relative digits to compare).
struct StepTables {
    std::vector<std::string> where;   // template, row and column of each value
    std::vector<double> values;
};

StepTables stepTables(const e2e::ZavRun& run, size_t k, size_t steps, bool iter = false) {
    StepTables out;
    std::vector<std::string> seen;
    for (const auto& t : run.tables) {
        const std::string& name = t.template_;
        if (name.find("ScalableTiming") != std::string::npos || name.find("Factoid") != std::string::npos) continue;
        if (!iter && name.find(".Iter") != std::string::npos) continue;
        bool done = false;
        for (const auto& s : seen) done = done || s == name;
        if (done) continue;
        seen.push_back(name);
        const auto all = run.all(name);
        if (all.empty() || all.size() % steps != 0) continue;   // a table of the summary step
        const size_t groups = all.size() / steps;   // one per BY group of each step
        for (size_t g = 0; g < groups; ++g) {
            const auto& tab = *all[k * groups + g];
            for (size_t r = 0; r < tab.rows.size(); ++r)
                for (size_t c = 0; c < tab.columns.size(); ++c)
                    if (tab.rows[r][c].kind == lstest::Cell::Number) {
                        out.where.push_back(name + " group " + std::to_string(g) + " row " + std::to_string(r) + " " +
                                            tab.columns[c]);
                        out.values.push_back(tab.rows[r][c].num);
                    }
        }
    }
    return out;
}

// Every result of got equals want's within tol (differ), a missing one missing in both.
void expectNear(const StepTables& got, const StepTables& want, double tol) {
    ASSERT_EQ(got.values.size(), want.values.size());
    for (size_t i = 0; i < got.values.size(); ++i) {
        const double a = got.values[i], b = want.values[i];
        if (std::isnan(a) || std::isnan(b)) {
            EXPECT_EQ(std::isnan(a), std::isnan(b)) << got.where[i];
            continue;
        }
        EXPECT_LE(differ(got.where[i], a, b), tol) << got.where[i] << ": " << a << " against " << b;
    }
}

// The threads of the block read shown in the ScalableTiming table of BY group g of step k, of
// groups groups per step (0: read on one thread).
int blockThreads(const e2e::ZavRun& run, size_t k, size_t groups = 1, size_t g = 0) {
    const auto timing = run.all("PELTO.KORVA.ScalableTiming");
    if (k * groups + g >= timing.size()) return -1;
    const auto& t = *timing[k * groups + g];
    for (size_t r = 0; r < t.rows.size(); ++r)
        if (t.text(r, "CodeSection") == "Training data read") return (int)t.num(r, "Threads");
    return 0;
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

const int kThreads[] = {1, 2, 3, 8};

class BlockPass : public testing::TestWithParam<SizeCase> {};

// Every result of the block read on T threads equals the line read's within 1e-12 relative and
// a second run on T threads to the bit; the timing table says which path ran.
TEST_P(BlockPass, EqualsTheLineReadOnEveryThreadCount) {
    const SizeCase& c = GetParam();
    e2e::Scratch s;
    s.write("d.csv", csv(c.n, c.p, 11));
    std::vector<std::string> perf = {"threads cpucount=8 iomode=line details"};
    for (int t : kThreads) {
        perf.push_back("threads cpucount=" + std::to_string(t) + " details");
        perf.push_back("threads cpucount=" + std::to_string(t) + " details");
    }
    const e2e::ZavRun run = e2e::runZav(s, program(c.p, perf));
    ASSERT_EQ(run.status, 0) << run.log;
    ASSERT_TRUE(e2e::errorLines(run.log).empty()) << run.log;
    const size_t steps = perf.size();
    EXPECT_EQ(blockThreads(run, 0), 0);
    const StepTables line = stepTables(run, 0, steps);
    ASSERT_GT(line.values.size(), 50u);
    for (size_t k = 1; k < steps; ++k) {
        const int T = kThreads[(k - 1) / 2];
        SCOPED_TRACE(std::string(c.id) + " threads " + std::to_string(T) + (k % 2 ? "" : " (again)"));
        EXPECT_EQ(blockThreads(run, k), c.block ? T : 0);
        expectNear(stepTables(run, k, steps), line, 1e-12);
        // A second run on as many threads gives the same bits, the iterations included.
        if (k % 2 == 0) expectNear(stepTables(run, k, steps, true), stepTables(run, k - 1, steps, true), 0.0);
    }
    // The observations left out, in every step alike: frequencies -2, 0 and missing, a missing
    // target and a missing input.
    EXPECT_EQ(count(run.log, "NOTE: 5 observations were not used"), steps) << run.log;
}

INSTANTIATE_TEST_SUITE_P(Sizes, BlockPass, testing::ValuesIn(kSizes),
                         [](const testing::TestParamInfo<SizeCase>& i) {
                             std::string s = i.param.id;
                             for (char& ch : s)
                                 if (ch == '-') ch = '_';
                             return s;
                         });

// FORCE keeps the block read on below both cut-offs; OBSCUTOFF= and PARMSCUTOFF= move them.
TEST(BlockPassChoice, ForceAndTheCutoffsChooseThePath) {
    struct Case {
        const char* id;
        const char* perf;
        int threads;   // threads of the block read, 0 for the line read
    };
    const Case cases[] = {
        {"default", "threads cpucount=3 details", 0},
        {"force", "threads cpucount=3 details force", 3},
        {"cutoffs-lowered", "threads cpucount=3 details obscutoff=10 parmscutoff=5", 3},
        {"obscutoff-raised", "threads cpucount=3 details obscutoff=100 parmscutoff=5", 0},
        {"line-forced", "threads cpucount=3 details force iomode=line", 0},
        {"no-threads", "nothreads details force", 0},
    };
    e2e::Scratch s;
    s.write("d.csv", csv(40, 6, 5));
    std::vector<std::string> perf;
    for (const auto& c : cases) perf.push_back(c.perf);
    const e2e::ZavRun run = e2e::runZav(s, program(6, perf));
    ASSERT_EQ(run.status, 0) << run.log;
    const StepTables line = stepTables(run, 0, perf.size());
    for (size_t k = 0; k < perf.size(); ++k) {
        SCOPED_TRACE(cases[k].id);
        EXPECT_EQ(blockThreads(run, k), cases[k].threads);
        expectNear(stepTables(run, k, perf.size()), line, 1e-12);
    }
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
        setenv("ZAV_TEST_FAULTS", c.faults, 1);
        const e2e::ZavRun run = e2e::runZav(s, program(5, perf, "work.coded", "", false, false));
        unsetenv("ZAV_TEST_FAULTS");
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
    for (size_t g = 0; g < 2; ++g) {
        EXPECT_EQ(blockThreads(run, 0, 2, g), 0);
        EXPECT_EQ(blockThreads(run, 1, 2, g), 3);
        EXPECT_EQ(blockThreads(run, 2, 2, g), 8);
    }
    // The first group holds the five observations left out.
    EXPECT_EQ(count(run.log, "NOTE: 5 observations were not used"), perf.size()) << run.log;
    const StepTables line = stepTables(run, 0, perf.size());
    ASSERT_GT(line.values.size(), 20u);
    for (size_t k = 1; k < perf.size(); ++k) {
        expectNear(stepTables(run, k, perf.size()), line, 1e-12);
    }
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
        setenv("ZAV_TEST_FAULTS", c.faults, 1);
        const e2e::ZavRun run = e2e::runZav(s, program(6, perf));
        unsetenv("ZAV_TEST_FAULTS");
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
