// The training statistics of OUTEST= when no OUT= rows are written (taken from the rows the fit
// keeps) against those of the pass that writes the training data's OUT= rows (a second read of
// the data set): binary, ordinal and nominal targets, links, FREQ, observations left out of the
// fit, class inputs, BY groups, a selection's steps, ESTITER= rows, threads and rows in the page
// files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>

#include "../korva_e2e/zavrun.h"
#include "../korva_threads/passcheck.h"

namespace {

// A data set of n observations sorted by g (1 the first half, 2 the second): y2 (0/1) and y3
// (1, 2, 3) from the inputs x1..x4 and the class input c (a to d), the frequency f (1 to 3).
// Every 17th observation has its target and x1 missing, every 23rd a zero frequency and x2
// missing, every 29th a missing frequency: the fit leaves them out and no pass counts them.
// With lost, every 31st observation has x3 missing and its target and frequency: the fit leaves
// it out and the prediction passes count it (with the training shares of the levels).
std::string data(int n, bool lost) {
    std::ostringstream o;
    o.precision(17);
    o << "g,y2,y3,x1,x2,x3,x4,c,f\n";
    uint64_t s = 0x9e3779b97f4a7c15ull;
    auto unif = [&s]() {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return (double)(s >> 11) * (1.0 / 9007199254740992.0);
    };
    for (int i = 0; i < n; ++i) {
        double x[4];
        for (double& v : x) v = std::round((unif() * 4.0 - 2.0) * 1000.0) / 1000.0;
        const int c = (int)(unif() * 4.0);
        const double eta = 0.3 + 0.8 * x[0] - 0.5 * x[1] + 0.3 * x[2] - 0.2 * x[3] + 0.4 * c - 0.6;
        const double u = unif();
        const int y2 = u < 1.0 / (1.0 + std::exp(-eta)) ? 1 : 0;
        const double u3 = std::log(u / (1.0 - u)) + eta;
        const int y3 = u3 < -0.5 ? 1 : u3 < 1.0 ? 2 : 3;
        const int f = 1 + (int)(unif() * 3.0);
        std::string sy2 = std::to_string(y2), sy3 = std::to_string(y3), sf = std::to_string(f);
        std::string sx[4];
        for (int j = 0; j < 4; ++j) {
            std::ostringstream v;
            v << x[j];
            sx[j] = v.str();
        }
        if (i % 17 == 5) sy2 = sy3 = sx[0] = ".";
        if (i % 23 == 7) sf = "0", sx[1] = ".";
        if (i % 29 == 11) sf = ".";
        if (lost && i % 31 == 13) sx[2] = ".";
        o << (i < n / 2 ? 1 : 2) << ',' << sy2 << ',' << sy3 << ',' << sx[0] << ',' << sx[1] << ',' << sx[2] << ','
          << sx[3] << ',' << "abcd"[c] << ',' << sf << '\n';
    }
    return o.str();
}

struct Case {
    const char* id;
    int n;                 // observations
    bool lost;             // observations the fit leaves out and the statistics count
    const char* target;    // y2 or y3
    const char* proc;      // options of the procedure statement
    const char* body;      // statements before MODEL
    const char* model;     // options of MODEL
    const char* after;     // statements after MODEL
    const char* coding = "";   // options of CLASS
};

const Case kCases[] = {
    {"binary", 300, false, "y2", "", "", "", ""},
    {"binary-freq", 300, false, "y2", "", "freq f;", "", ""},
    {"binary-probit", 300, false, "y2", "", "freq f;", "link=probit", ""},
    {"binary-cloglog-noint", 300, false, "y2", "", "freq f;", "link=cloglog noint", "", "/ coding=glm"},
    {"ordinal-freq", 300, false, "y3", "", "freq f;", "", ""},
    {"ordinal-probit", 300, false, "y3", "", "", "link=probit", ""},
    {"nominal-freq", 300, false, "y3", "", "freq f;", "link=mlogit", ""},
    {"by-groups", 400, false, "y3", "", "by g; freq f;", "", ""},
    {"by-groups-nominal", 400, false, "y3", "", "by g; freq f;", "link=mlogit", ""},
    {"missing-input-counted", 300, true, "y2", "", "freq f;", "", ""},
    {"missing-input-counted-nominal", 300, true, "y3", "", "freq f;", "link=mlogit", ""},
    {"missing-input-counted-threads", 3000, true, "y3", "", "freq f;", "", "performance threads cpucount=3 force;"},
    {"forward", 300, false, "y2", "", "freq f;", "selection=forward slentry=0.5", ""},
    {"stepwise-ordinal", 300, false, "y3", "", "freq f;", "selection=stepwise slentry=0.5 slstay=0.4", ""},
    {"backward-nominal", 300, false, "y3", "", "", "selection=backward slstay=0.2 link=mlogit", ""},
    // A step's model without x3 predicts an observation whose x3 is missing from its inputs.
    {"missing-input-forward", 300, true, "y2", "", "freq f;", "selection=forward slentry=0.5", ""},
    {"estiter", 300, false, "y2", "estiter=1", "freq f;", "", ""},
    {"threads", 3000, false, "y3", "", "freq f;", "", "performance threads cpucount=4 force;"},
    {"threads-nominal", 3000, false, "y3", "", "freq f;", "link=mlogit", "performance threads cpucount=3 force;"},
    // BUFNO=2 BUFSIZE=4096 hold 8192 bytes of rows: the rest go to the page files.
    {"page-files", 1500, false, "y2", "", "freq f;", "",
     "performance threads cpucount=2 details force iomode=line bufno=2 bufsize=4096;"},
};

// The step of case c writing OUTEST= to t.<est>, with score (a SCORE statement) or without.
std::string step(const Case& c, const std::string& est, const std::string& score) {
    const bool select = std::string(c.model).find("selection=") != std::string::npos;
    return std::string("proc korva data=t.d outest=t.") + est + " noprint " + c.proc + ";\n  " + c.body +
           "\n  class " + c.target + " c " + c.coding + ";\n  model " + c.target + " = x1 x2 x3 x4 c" +
           (*c.model ? std::string(" / ") + c.model : "") + ";\n  " + c.after + "\n" +
           (score.empty() ? "" : "  score data=t.d " + score + (select ? " outstep" : "") + ";\n") + "run;\n";
}

class OutestStats : public testing::TestWithParam<Case> {};

// Every OUTEST= value equals the one of the step whose training pass writes OUT= rows, within
// 1e-12 relative (the sums are added in another order), every text the same.
TEST_P(OutestStats, EqualThoseOfThePassOverTheData) {
    const Case& c = GetParam();
    e2e::Scratch s;
    s.write("d.csv", data(c.n, c.lost));
    const e2e::ZavRun run = e2e::runZav(s, step(c, "rows", "") + step(c, "read", "out=t.o"));
    ASSERT_EQ(run.status, 0) << run.log;
    ASSERT_TRUE(e2e::errorLines(run.log).empty()) << run.log;
    if (std::string(c.id) == "page-files") {
        EXPECT_GE(passcheck::count(run.log, "For thread number"), 2u) << run.log;
    }
    const lstest::Table rows = e2e::outData(s, "rows"), read = e2e::outData(s, "read");
    ASSERT_EQ(rows.header, read.header);
    ASSERT_EQ(rows.size(), read.size());
    ASSERT_GE(rows.size(), 1u);
    ASSERT_GE(rows.col("_NOBS_"), 0);
    size_t parms = 0, counted = 0;
    for (size_t r = 0; r < rows.size(); ++r) {
        if (rows.text(r, "_TYPE_") == "PARMS") {
            const double n = rows.num(r, "_NOBS_");
            ++parms;
            counted += std::isfinite(n) && n > 0;
        }
        for (const std::string& col : rows.header) {
            const std::string a = rows.text(r, col), b = read.text(r, col);
            if (a == b) continue;
            const double x = rows.num(r, col), y = read.num(r, col);
            EXPECT_NEAR(x, y, 1e-12 * std::max(1.0, std::fabs(y))) << c.id << " row " << r << " " << col;
        }
    }
    EXPECT_GE(parms, 1u);
    EXPECT_EQ(counted, parms) << c.id << ": every PARMS row has training statistics";
}

INSTANTIATE_TEST_SUITE_P(Cases, OutestStats, testing::ValuesIn(kCases), passcheck::CaseName());

}  // namespace
