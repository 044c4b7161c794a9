// Frequencies below 1 and the levels of observations of weight 0: a frequency of 0.5 counts half
// an observation in the fits (they were dropped, the docs saying only non-positive ones are); an
// observation of weight 0 still makes its class level (frequency 0), which the fit then reports
// as empty; and the model kind of class variables that are only nested.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "mlrun.h"

namespace {

// lowbw.csv with a frequency f: rows of the first half get a, the others b.
std::string withFreq(double a, double b) {
    std::istringstream in(mltest::oracleText("lowbw.csv"));
    std::string line, out;
    std::getline(in, line);
    out = line + ",f\n";
    int i = 0;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::ostringstream f;
        f << (i++ < 94 ? a : b);
        out += line + "," + f.str() + "\n";
    }
    return out;
}

// Scaling every frequency by 2 leaves the estimates of a likelihood or least-squares fit alone:
// frequencies (0.5, 1) and (1, 2) give the same estimates. With the halves dropped the first set
// fitted the second half alone.
TEST(Frequencies, BelowOneCountTheirShare) {
    mltest::Lib lib;
    lib.write("half.csv", withFreq(0.5, 1));
    lib.write("twice.csv", withFreq(1, 2));
    for (const char* model : {"low = age lwt race smoke", "lwt = age race smoke"}) {
        auto run = [&](const char* data, const char* out) {
            return e2e::runZav(lib, std::string("proc korva data=t.") + data + " outest=t." + out +
                                        ";\n  class low race smoke;\n  freq f;\n  model " + model +
                                        ";\n  nloptions gconv=1e-12;\nrun;\n");
        };
        const e2e::ZavRun h = run("half", "eh"), t = run("twice", "et");
        ASSERT_TRUE(e2e::errorLines(h.log).empty()) << model << "\n" << h.log;
        const lstest::Table eh = e2e::outData(lib, "eh"), et = e2e::outData(lib, "et");
        ASSERT_GE(eh.size(), 1u);
        ASSERT_GE(et.size(), 1u);
        int parms = 0;
        for (const std::string& col : et.header) {
            if (col.empty() || col[0] == '_') continue;   // the fit statistics scale with the frequencies
            EXPECT_NEAR(eh.num(0, col), et.num(0, col), 1e-6 * (1 + std::fabs(et.num(0, col)))) << model << " " << col;
            ++parms;
        }
        EXPECT_GE(parms, 5) << model;
        // No observation was left out for its frequency.
        EXPECT_EQ(h.log.find("were not used"), std::string::npos) << model << "\n" << h.log;
    }
}

// An observation of weight 0 makes the level z of g (frequency 0): the fit reports it as a level
// without training observations. The level did not exist.
TEST(Frequencies, WeightZeroMakesALevel) {
    e2e::Scratch lib;
    lib.write("d.csv", "y,x,g,f\na,1,p,1\nb,2,q,1\na,3,p,1\nb,4,q,1\na,5,q,1\nb,6,p,1\nb,2,z,0\na,7,p,1\n");
    const e2e::ZavRun run = e2e::runZav(lib, "proc korva data=t.d; class y g; freq f; model y = x g;\nrun;\n");
    EXPECT_NE(run.log.find("NOTE: Class variable g has no training observations at level z."), std::string::npos)
        << run.log;
    EXPECT_TRUE(e2e::errorLines(run.log).empty()) << run.log;
}

// A class variable that is only nested (x(g)) leaves the model kind at 0: no Type 3 table, as for
// a model of continuous effects; a class main effect makes one.
TEST(ModelKind, NestedOnlyClassIsKindZero) {
    e2e::Scratch lib;
    lib.write("d.csv", "y,x,g\na,1,p\nb,2,q\na,3,p\nb,4,q\na,5,q\nb,6,p\nb,2,q\na,7,p\na,3,q\nb,5,p\n");
    const e2e::ZavRun nested = e2e::runZav(lib, "proc korva data=t.d; class y g; model y = x(g);\nrun;\n");
    const e2e::ZavRun main = e2e::runZav(lib, "proc korva data=t.d; class y g; model y = x g;\nrun;\n");
    ASSERT_TRUE(e2e::errorLines(nested.log).empty()) << nested.log;
    EXPECT_EQ(nested.all("Pelto.Korva.Type3Analysis").size(), 0u) << nested.listing;
    EXPECT_EQ(main.all("Pelto.Korva.Type3Analysis").size(), 1u) << main.listing;
}

}  // namespace
