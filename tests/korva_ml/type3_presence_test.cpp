// Which fits print Type3Analysis, as docs/korva.md says: a fit whose model has a class input, and
// every fit of a nominal target; a model of interval inputs alone prints none (its tests are the
// parameters' own), and neither does MINIMAL=2. The nominal target's tests of interval inputs
// against R (tests/oracles/korva_ml/make_type3_interval.R: nnet::multinom polished by Newton steps).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "mlrun.h"

namespace {

struct Case {
    const char* id;
    const char* proc;    // options of PROC KORVA
    const char* step;    // the statements of the KORVA step
    size_t rows;         // rows of Type3Analysis; 0: no such table
};

const Case kCases[] = {
    {"ls-interval", "", "model lwt = age;", 0},
    {"ls-class", "", "class race; model lwt = age race;", 2},
    {"binary-interval", "", "class low; model low = age lwt;", 0},
    {"binary-class", "", "class low race; model low = age race;", 2},
    {"binary-class-minimal", " minimal=2", "class low race; model low = age race;", 0},
    {"ordinal-interval", "", "class race; model race = age lwt / level=ordinal;", 0},
    {"nominal-interval", "", "class race; model race = age lwt / link=mlogit; nloptions gconv=0 absgconv=1e-10;",
     2},
};

}  // namespace

TEST(Type3Presence, OnlyWhereDocumented) {
    mltest::Lib lib;
    for (const Case& c : kCases) {
        const e2e::ZavRun run = e2e::runZav(
            lib, mltest::withCatalog(std::string("proc korva data=t.lowbw tirncat=work.bw") + c.proc + ";\n  " +
                                     c.step + "\nrun;\n"));
        ASSERT_TRUE(e2e::errorLines(run.log).empty()) << c.id << "\n" << run.log;
        ASSERT_FALSE(run.all("Pelto.Korva.ParameterEstimates").empty()) << c.id << "\n" << run.log;
        const auto t3 = run.all("Pelto.Korva.Type3Analysis");
        if (c.rows == 0) {
            EXPECT_TRUE(t3.empty()) << c.id;
        } else {
            ASSERT_EQ(t3.size(), 1u) << c.id;
            ASSERT_EQ(t3[0]->rows.size(), c.rows) << c.id;
            if (std::string(c.id) != "nominal-interval") continue;
            // Each interval input is tested over both response functions (it printed no table).
            const lstest::Table want = lstest::readTable("korva_ml/expected_type3_interval.csv");
            ASSERT_EQ(want.size(), 2u);
            for (size_t r = 0; r < 2; ++r) {
                EXPECT_EQ(t3[0]->text(r, "Effect"), want.text(r, "effect"));
                EXPECT_NEAR(t3[0]->num(r, "WaldChiSq"), want.num(r, "chisq"), 1e-6 * want.num(r, "chisq"));
                EXPECT_EQ(t3[0]->num(r, "DF"), want.num(r, "df"));
            }
        }
    }
}
