// The descriptive tables of a BY group through the real output delivery: ClassLevelInfo under
// both codings, ClassLevelFreq, and SimpleStatistics with its guards (one observation, constant
// values, no weight).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../results_tables/tables_fixture.h"
#include "fitting/fitwork.h"
#include "ls_fixture.h"
#include "results/report.h"
#include "zav/calls.h"

using namespace lstest;

namespace {

// ClassLevelInfo: effect coding shows the coding rows (the reference level -1), GLM coding the
// indicators, with blank cells beyond a variable's levels.
TEST(DescriptiveTables, ClassLevelInfoByCoding) {
    for (bool glm : {false, true}) {
        Delivered d = deliver([&](ZOUTOBJ* mgr) {
            LsRun run;
            run.build(mainModel(glm), mgr);
            ztablevinfo(run.st.get(), &run.des, glm ? 2 : 0, 1, "1100", nullptr);
        });
        ASSERT_EQ(d.code, 0);
        JsonTable t = tableOf(d, "Pelto.Korva.ClassLevelInfo");
        ASSERT_EQ(t.rows.size(), 5u) << glm;   // race 3 levels, smoke 2
        EXPECT_EQ(t.text(0, "Class"), "race");
        EXPECT_EQ(t.text(1, "Class"), "");
        EXPECT_EQ(t.text(3, "Class"), "smoke");
        EXPECT_EQ(t.text(3, "control_var"), "1");
        if (!glm) {
            EXPECT_EQ(t.columns.size(), 5u);   // Class, control, Value, X1, X2
            EXPECT_EQ(t.num(2, "X1"), -1);
            EXPECT_EQ(t.num(2, "X2"), -1);
            EXPECT_EQ(t.num(4, "X1"), -1);
            EXPECT_TRUE(t.at(4, "X2").missing());
        } else {
            EXPECT_EQ(t.num(2, "X3"), 1);
            EXPECT_EQ(t.num(2, "X1"), 0);
            EXPECT_EQ(t.num(4, "X2"), 1);
            EXPECT_TRUE(t.at(4, "X3").missing());
        }
    }
}

struct SimpleCase {
    const char* id;
    double n, w;                      // observations and their weight
    std::vector<double> sums;         // S0, S1, min, max of age (centre 0)
    double mean, sd;                  // NaN: missing
};
const SimpleCase kSimple[] = {
    {"usual", 4, 4, {100, 2600, 20, 30}, 25, std::sqrt(100.0 / 3)},
    {"constant-values", 3, 3, {60, 1200, 20, 20}, 20, 0.0},
    {"one-observation", 1, 1, {20, 400, 20, 20}, 20, NAN},
    {"no-weight", 2, 0, {0, 0, 0, 0}, NAN, NAN},
};

TEST(DescriptiveTables, SimpleStatisticsGuards) {
    for (const SimpleCase& c : kSimple) {
        Delivered d = deliver([&](ZOUTOBJ* mgr) {
            LsRun run;
            run.build(mainModel(false), mgr);
            ZSTATE* st = run.st.get();
            st->sumfreq = c.n;
            st->sumwfreq = c.w;
            std::vector<double> stats(8, 0.0);
            std::copy(c.sums.begin(), c.sums.end(), stats.begin());
            std::vector<double> race = {10, 20, 30};
            double* freq[4] = {race.data(), nullptr, nullptr, nullptr};
            ZLEVSTAT ls{stats.data(), freq, nullptr};
            ztabsimple(st);
            ztablevfreq(st, &ls, 1, "1000");
            const double sd = zfitwork(st)->stdsd[0];
            EXPECT_EQ(std::isnan(sd), std::isnan(c.sd)) << c.id;
        });
        ASSERT_EQ(d.code, 0) << c.id;
        JsonTable f = tableOf(d, "Pelto.Korva.ClassLevelFreq");
        ASSERT_EQ(f.rows.size(), 3u) << c.id;
        EXPECT_EQ(f.num(2, "Total"), 30) << c.id;
        JsonTable s = tableOf(d, "Pelto.Korva.SimpleStatistics");
        ASSERT_EQ(s.rows.size(), 2u) << c.id;
        EXPECT_EQ(s.text(0, "Variable"), "age");
        const Cell& mean = s.at(0, "Mean");
        const Cell& sd = s.at(0, "StdDev");
        if (std::isnan(c.mean)) {
            EXPECT_EQ(mean.kind, Cell::Null) << c.id;
        } else {
            EXPECT_DOUBLE_EQ(mean.num, c.mean) << c.id;
        }
        if (std::isnan(c.sd)) {
            EXPECT_EQ(sd.kind, Cell::Null) << c.id;
        } else {
            EXPECT_DOUBLE_EQ(sd.num, c.sd) << c.id;
        }
    }
}

}  // namespace
