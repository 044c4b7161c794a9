// What the tests of the threaded training pass share.
#include "passcheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace passcheck {

namespace {

double rel(double a, double b) { return std::fabs(a - b) / std::max({std::fabs(a), std::fabs(b), 1e-300}); }

// The difference of two results at where: relative, and for a probability (a "Prob" column)
// that of its logarithm, since a tail probability exp(-x/2) turns the rounding of x into x/2
// times as large a relative difference.
double differ(const std::string& where, double a, double b) {
    const bool prob = where.find(" Prob") != std::string::npos;
    if (prob && a > 0 && b > 0 && a < 1 && b < 1) return rel(std::log(a), std::log(b));
    return rel(a, b);
}

}  // namespace


std::string csv(int n, int p, uint32_t seed, bool groups, bool specials) {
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

// How often text occurs in log.
size_t count(const std::string& log, const std::string& text) {
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
}

e2e::ZavRun runWithFaults(const e2e::Scratch& s, const std::string& program, const char* faults) {
    setenv("ZAV_TEST_FAULTS", faults, 1);
    e2e::ZavRun run = e2e::runZav(s, program);
    unsetenv("ZAV_TEST_FAULTS");
    return run;
}

StepTables stepTables(const e2e::ZavRun& run, size_t k, size_t steps, bool iter) {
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
int blockThreads(const e2e::ZavRun& run, size_t k, size_t groups, size_t g) {
    const auto timing = run.all("PELTO.KORVA.ScalableTiming");
    if (k * groups + g >= timing.size()) return -1;
    const auto& t = *timing[k * groups + g];
    for (size_t r = 0; r < t.rows.size(); ++r)
        if (t.text(r, "CodeSection") == "Training data read") return (int)t.num(r, "Threads");
    return 0;
}

void expectGroupThreads(const e2e::ZavRun& run, size_t groups, const std::vector<int>& threads) {
    for (size_t g = 0; g < groups; ++g)
        for (size_t k = 0; k < threads.size(); ++k) EXPECT_EQ(blockThreads(run, k, groups, g), threads[k]);
}

void expectLikeTheFirstStep(const e2e::ZavRun& run, size_t steps, size_t least) {
    const StepTables line = stepTables(run, 0, steps);
    ASSERT_GT(line.values.size(), least);
    for (size_t k = 1; k < steps; ++k) expectNear(stepTables(run, k, steps), line, 1e-12);
}

std::vector<std::string> threadSteps(const std::string& line, const std::string& each, const std::vector<int>& threads) {
    std::vector<std::string> perf = {line};
    for (int t : threads)
        for (int again = 0; again < 2; ++again) perf.push_back("threads cpucount=" + std::to_string(t) + " " + each);
    return perf;
}

void expectThreadSteps(const e2e::ZavRun& run, const std::vector<int>& threads, bool threaded, int least,
                       size_t leftout) {
    ASSERT_EQ(run.status, 0) << run.log;
    ASSERT_TRUE(e2e::errorLines(run.log).empty()) << run.log;
    const size_t steps = 1 + 2 * threads.size();
    EXPECT_EQ(blockThreads(run, 0), 0);
    const StepTables line = stepTables(run, 0, steps);
    ASSERT_GT(line.values.size(), 50u);
    for (size_t k = 1; k < steps; ++k) {
        const int T = threads[(k - 1) / 2];
        SCOPED_TRACE("threads " + std::to_string(T) + (k % 2 ? "" : " (again)"));
        EXPECT_EQ(blockThreads(run, k), threaded && T >= least ? T : 0);
        expectNear(stepTables(run, k, steps), line, 1e-12);
        // A second run on as many threads gives the same bits, the iterations included.
        if (k % 2 == 0) expectNear(stepTables(run, k, steps, true), stepTables(run, k - 1, steps, true), 0.0);
    }
    // The observations left out, in every step alike (those of csv(): frequencies -2, 0 and
    // missing, a missing target and a missing input).
    EXPECT_EQ(count(run.log, "NOTE: " + std::to_string(leftout) + " observations were not used"), steps) << run.log;
}

std::vector<std::string> pathSteps(const std::vector<PathCase>& cases) {
    std::vector<std::string> perf;
    for (const auto& c : cases) perf.push_back(c.perf);
    return perf;
}

void expectPaths(const e2e::ZavRun& run, const std::vector<PathCase>& cases) {
    ASSERT_EQ(run.status, 0) << run.log;
    const StepTables line = stepTables(run, 0, cases.size());
    for (size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(cases[k].id);
        EXPECT_EQ(blockThreads(run, k), cases[k].threads);
        expectNear(stepTables(run, k, cases.size()), line, 1e-12);
    }
}

}  // namespace passcheck
