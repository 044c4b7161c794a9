// The fits whose passes over the data stay on one thread give the same bits on one thread and on
// eight, through the zav runner: below OBSCUTOFF= observations the training pass is the line
// read and the likelihood fit's objective passes run on the calling thread, and what runs on
// threads all the same (the panel sweep of a least-squares model of more than 400 columns)
// splits its work into pieces whose size does not depend on the thread count. The OUTEST= data
// sets (estimates, t values and p-values written to 17 digits) are compared byte for byte and
// the result tables number for number.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "../korva_e2e/zavrun.h"
#include "passcheck.h"

namespace {

// n rows of y, the class inputs a (20 levels) and b (21 levels) and the continuous x1..xp; a
// binary y when binary (a logit of the inputs), else a normal one.
std::string data(int n, int p, bool binary, uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> z;
    std::uniform_int_distribution<int> la(0, 19), lb(0, 20);
    std::uniform_real_distribution<double> u;
    std::string s = "a,b";
    for (int j = 1; j <= p; ++j) s += ",x" + std::to_string(j);
    s += ",y\n";
    char buf[64];
    for (int i = 0; i < n; ++i) {
        const int a = la(rng), b = lb(rng);
        std::string row = "a" + std::to_string(a) + ",b" + std::to_string(b);
        double eta = 0.1 * a - 0.05 * b;
        for (int j = 1; j <= p; ++j) {
            const double x = z(rng);
            eta += j <= 5 ? 0.4 * x : 0.0;
            std::snprintf(buf, sizeof buf, ",%.6f", x);
            row += buf;
        }
        if (binary)
            row += u(rng) < 1 / (1 + std::exp(-eta + 1)) ? ",1" : ",0";
        else
            std::snprintf(buf, sizeof buf, ",%.6f", eta + z(rng)), row += buf;
        s += row + "\n";
    }
    return s;
}

struct Case {
    const char* id;
    int n, p;
    bool binary;
    const char* model;    // the MODEL statement's right side after the inputs x1..xp
    const char* sweeps;   // the ScalableTiming section that must have run on 8 threads
};

const Case kCases[] = {
    // 420 design columns (a*b under the effect coding): the full-model sweep goes in panels.
    {"least-squares-panels", 480, 10, false, " a b a*b", "Threaded sweeps"},
    // 60 design columns (above PARMSCUTOFF=) and 480 rows (below OBSCUTOFF=): the training pass
    // stays on the calling thread, and so do the optimizer's objective passes (28,800 rows times
    // columns, less than two threads' work).
    {"logit-below-obscutoff", 480, 60, true, "", nullptr},
};

TEST(SameBitsOnAnyThreadCount, FitsWhosePassesStayOnOneThread) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.id);
        e2e::Scratch s;
        s.write("d.csv", data(c.n, c.p, c.binary, 20261217));
        std::string prog;
        for (int threads : {1, 8})
            prog += std::string("proc korva data=t.d outest=t.est") + std::to_string(threads) + ";\n" +
                    (c.binary ? "  class y;\n" : "  class a b;\n") + "  model y =" + passcheck::inputs(c.p) +
                    c.model + ";\n  performance threads cpucount=" + std::to_string(threads) + " details;\nrun;\n";
        const e2e::ZavRun run = e2e::runZav(s, prog);
        ASSERT_EQ(run.status, 0) << run.log;
        // Neither step read its training data on threads.
        EXPECT_EQ(passcheck::blockThreads(run, 0), 0);
        EXPECT_EQ(passcheck::blockThreads(run, 1), 0);
        if (c.sweeps) {
            const auto timing = run.all("PELTO.KORVA.ScalableTiming");
            ASSERT_EQ(timing.size(), 2u);
            int threads = 0;
            for (size_t r = 0; r < timing[1]->rows.size(); ++r)
                if (timing[1]->text(r, "CodeSection") == c.sweeps) threads = (int)timing[1]->num(r, "Threads");
            EXPECT_EQ(threads, 8) << run.listing;
        }
        const std::string one = e2e::readFile(s.dir() + "/est1.csv"), eight = e2e::readFile(s.dir() + "/est8.csv");
        ASSERT_GT(one.size(), 1000u);
        EXPECT_EQ(one, eight);
        // The tables of both steps, number for number.
        const passcheck::StepTables a = passcheck::stepTables(run, 0, 2), b = passcheck::stepTables(run, 1, 2);
        ASSERT_GT(a.values.size(), 100u);
        ASSERT_EQ(a.where, b.where);
        for (size_t i = 0; i < a.values.size(); ++i)
            if (!(std::isnan(a.values[i]) && std::isnan(b.values[i]))) {
                EXPECT_EQ(a.values[i], b.values[i]) << a.where[i];
            }
    }
}

}  // namespace
