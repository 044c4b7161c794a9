// What the tests of the threaded training pass share: a data set of a binary logit model with
// the observations the reads leave out, and the comparison of the result tables of the steps of
// one run (the line read's against the threads').
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "../korva_e2e/zavrun.h"

namespace passcheck {

// A data set of n observations: y (0/1) from a logistic model of the p inputs x1..xp and the
// class input c (a, b, c), a frequency f of 1 to 3; for n of 20 or more some observations have
// a frequency of -2, 0, missing or 2.7, a missing input or a missing target (unless not
// specials). With groups, a first variable g splits them into two BY groups.
std::string csv(int n, int p, uint32_t seed, bool groups = false, bool specials = true);

// The inputs x1..xp, each after a blank.
std::string inputs(int p);

// How often text occurs in log.
size_t count(const std::string& log, const std::string& text);

// A run of program with ZAV_TEST_FAULTS set to faults for this run alone.
e2e::ZavRun runWithFaults(const e2e::Scratch& s, const std::string& program, const char* faults);

// The name of a parameterised case: its id, with '_' for each '-' (test names take no '-').
struct CaseName {
    template <class Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const {
        std::string name = info.param.id;
        for (char& ch : name)
            if (ch == '-') ch = '_';
        return name;
    }
};

// The numeric results of one step.
struct StepTables {
    std::vector<std::string> where;   // template, row and column of each value
    std::vector<double> values;
};

// The numeric cells of the tables of step k (of steps steps) that do not depend on the threads
// or the clock: every table but the timing and the settings tables; without iter, the iteration
// history and the stopping criteria are left out too (their gradients and changes near zero are
// the rounding of sums whose order the threads set, and have no relative digits to compare).
StepTables stepTables(const e2e::ZavRun& run, size_t k, size_t steps, bool iter = false);

// Every result of got equals want's within tol (relative; for a probability, that of its
// logarithm), a missing one missing in both.
void expectNear(const StepTables& got, const StepTables& want, double tol);

// The threads of the threaded training read shown in the ScalableTiming table of BY group g of
// step k, of groups groups per step (0: read on one thread).
int blockThreads(const e2e::ZavRun& run, size_t k, size_t groups = 1, size_t g = 0);

// In each of the groups BY groups of every step k, the training read ran on threads[k] threads
// (0: the line read).
void expectGroupThreads(const e2e::ZavRun& run, size_t groups, const std::vector<int>& threads);

// The steps after the first of a run of steps steps give the first step's results within 1e-12
// relative; the first step has more than least numeric results.
void expectLikeTheFirstStep(const e2e::ZavRun& run, size_t steps, size_t least);

// The PERFORMANCE statements of a comparison over thread counts: first line (the reference, read
// on one thread), then twice each threads count with the options each ("threads cpucount=T " +
// each).
std::vector<std::string> threadSteps(const std::string& line, const std::string& each, const std::vector<int>& threads);

// The checks of a run of threadSteps(line, each, threads) of one BY group: the run ends cleanly;
// every step after the first equals the first within 1e-12 relative and its repeat to the bit,
// the iterations included; the timing table shows the threaded read with T threads where
// threaded and T is at least least, else the line read; each step leaves leftout observations
// out (those of csv()).
void expectThreadSteps(const e2e::ZavRun& run, const std::vector<int>& threads, bool threaded, int least,
                       size_t leftout = 5);

// A step of a comparison of read paths: its PERFORMANCE statement and the threads of the
// threaded read it must choose (0: the line read).
struct PathCase {
    const char* id;
    const char* perf;
    int threads;
};

// The PERFORMANCE statements of cases, in order.
std::vector<std::string> pathSteps(const std::vector<PathCase>& cases);

// The checks of a run of pathSteps(cases): the run ends cleanly, each step reads with its
// case's threads and gives the first step's results within 1e-12 relative.
void expectPaths(const e2e::ZavRun& run, const std::vector<PathCase>& cases);

}  // namespace passcheck
