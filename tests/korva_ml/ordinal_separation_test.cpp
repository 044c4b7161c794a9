// Separation of an ordinal target over the whole training data (tests/oracles/korva_ml/make_ordsep.R,
// datasets::airquality and datasets::iris). An ordinal target whose levels an input (or a
// combination of inputs) orders without overlap used to be fitted without a word: the fit stopped
// on ABSCONV with slopes running off, printed Wald tests and p-values and ended with code 0,
// while the same data with a binary target warned. Now the ordinal fit gets the binary fit's
// WARNING (complete or quasi-complete separation) and completion code 4, for every link, with
// and without a catalog, in either order of the levels and per BY group. R agrees on each: polr
// cannot start on these data and clm runs its estimates off with a singular Hessian (a
// log-likelihood near 0 under complete separation). Levels that overlap somewhere are not
// separated even where one cut of them is (iris: setosa below the others): no warning, and the
// estimates are clm's.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>

#include "mlrun.h"

namespace {

const lstest::Table& oracle() {
    static const lstest::Table t = lstest::readTable("korva_ml/ordsep_expected.csv");
    return t;
}

double want(const std::string& c, const std::string& kind, const std::string& key) {
    const lstest::Table& t = oracle();
    for (size_t r = 0; r < t.size(); ++r)
        if (t.text(r, "case") == c && t.text(r, "kind") == kind && t.text(r, "key") == key) return t.num(r, "value");
    ADD_FAILURE() << "no oracle value " << c << " " << kind << " " << key;
    return NAN;
}

size_t count(const std::string& s, const std::string& what) {
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
}

struct Lib : e2e::Scratch {
    Lib() {
        for (const char* f : {"ordsep_airquality.csv", "ordsep_iris.csv"})
            write(f, mltest::oracleText(f));
    }
};

const char* const kComplete =
    "WARNING: The training data are completely separated: the target levels are predicted without error. The "
    "likelihood has no maximum; the estimates and their tests are not valid.";
const char* const kQuasi =
    "WARNING: The training data are quasi-completely separated: some observations are predicted with probability 1. "
    "The likelihood has no maximum; the estimates and their tests are not valid.";

enum Sep { kNone, kCompleteSep, kQuasiSep };

struct Case {
    const char* id;
    const char* rcase;       // the oracle's case: R's verdict on the same data
    const char* link;        // LINK= (logit, probit, cloglog)
    const char* program;     // the steps; %L is the link
    Sep sep;
};

const Case kCases[] = {
    {"three-levels-logit", "t3", "logit",
     "proc korva data=t.ordsep_airquality; class t3; model t3 = Temp Wind / link=%L; run;", kCompleteSep},
    {"three-levels-probit", "t3", "probit",
     "proc korva data=t.ordsep_airquality; class t3; model t3 = Temp Wind / link=%L; run;", kCompleteSep},
    {"three-levels-cloglog", "t3", "cloglog",
     "proc korva data=t.ordsep_airquality; class t3; model t3 = Temp Wind / link=%L; run;", kCompleteSep},
    {"three-levels-catalog", "t3", "logit",
     "proc tirn data=t.ordsep_airquality catalog=work.c; class t3; var Temp Wind; target t3; run;\n"
     "proc korva data=t.ordsep_airquality tirncat=work.c; class t3; model t3 = Temp Wind / link=%L; run;",
     kCompleteSep},
    {"three-levels-descending", "t3", "probit",
     "proc korva data=t.ordsep_airquality descending; class t3; model t3 = Temp Wind / link=%L; run;", kCompleteSep},
    {"four-levels-logit", "t4", "logit",
     "proc korva data=t.ordsep_airquality; class t4; model t4 = Temp Wind / link=%L; run;", kCompleteSep},
    {"four-levels-probit-catalog", "t4", "probit",
     "proc tirn data=t.ordsep_airquality catalog=work.c; class t4; var Temp Wind; target t4; run;\n"
     "proc korva data=t.ordsep_airquality tirncat=work.c; class t4; model t4 = Temp Wind / link=%L; run;",
     kCompleteSep},
    {"four-levels-cloglog", "t4", "cloglog",
     "proc korva data=t.ordsep_airquality; class t4; model t4 = Wind Temp / link=%L; run;", kCompleteSep},
    // Two days of Temp 72 are cool and one is mild: the levels touch there.
    {"tie-logit", "t3q", "logit", "proc korva data=t.ordsep_airquality; class t3q; model t3q = Temp / link=%L; run;",
     kQuasiSep},
    {"tie-probit-catalog", "t3q", "probit",
     "proc tirn data=t.ordsep_airquality catalog=work.c; class t3q; var Temp; target t3q; run;\n"
     "proc korva data=t.ordsep_airquality tirncat=work.c; class t3q; model t3q = Temp / link=%L; run;",
     kQuasiSep},
    {"tie-cloglog-descending", "t3q", "cloglog",
     "proc korva data=t.ordsep_airquality descending; class t3q; model t3q = Temp / link=%L; run;", kQuasiSep},
    // Neither input alone separates the levels of Temp - 2 Wind; the two together do.
    {"combination-logit", "t3c", "logit",
     "proc korva data=t.ordsep_airquality; class t3c; model t3c = Temp Wind / link=%L; run;", kCompleteSep},
    {"combination-cloglog-catalog", "t3c", "cloglog",
     "proc tirn data=t.ordsep_airquality catalog=work.c; class t3c; var Temp Wind; target t3c; run;\n"
     "proc korva data=t.ordsep_airquality tirncat=work.c; class t3c; model t3c = Temp Wind / link=%L; run;",
     kCompleteSep},
    {"iris-logit", "iris", "logit", "proc korva data=t.ordsep_iris; class sp; model sp = pl / link=%L; run;", kNone},
    {"iris-probit-catalog", "iris", "probit",
     "proc tirn data=t.ordsep_iris catalog=work.c; class sp; var pl; target sp; run;\n"
     "proc korva data=t.ordsep_iris tirncat=work.c; class sp; model sp = pl / link=%L; run;",
     kNone},
    {"iris-cloglog", "iris", "cloglog", "proc korva data=t.ordsep_iris; class sp; model sp = pl / link=%L; run;", kNone},
};

class OrdinalSeparation : public testing::TestWithParam<Case> {};

TEST_P(OrdinalSeparation, WarnedAsTheBinaryFitIs) {
    const Case& c = GetParam();
    // R's verdict on the same data.
    if (c.sep == kNone) {
        EXPECT_EQ(want(c.rcase, "clm_code", c.link), 0) << c.id;
        EXPECT_EQ(want(c.rcase, "clm_singular", c.link), 0) << c.id;
    } else {
        EXPECT_EQ(want(c.rcase, "polr_failed", c.link), 1) << c.id;
        EXPECT_NE(want(c.rcase, "clm_code", c.link), 0) << c.id;
        EXPECT_EQ(want(c.rcase, "clm_singular", c.link), 1) << c.id;
        EXPECT_GT(want(c.rcase, "clm_maxabs", c.link), 1000) << c.id;
        if (c.sep == kCompleteSep)
            EXPECT_GT(want(c.rcase, "clm_loglik", c.link), -1e-6) << c.id;
        else
            EXPECT_LT(want(c.rcase, "clm_loglik", c.link), -1) << c.id;
    }
    Lib lib;
    const std::string program = std::regex_replace(c.program, std::regex("%L"), c.link);
    const e2e::ZavRun run = e2e::runZav(lib, program + "\n");
    EXPECT_TRUE(e2e::errorLines(run.log).empty()) << c.id << "\n" << run.log;
    EXPECT_EQ(e2e::korvaCode(run.log), c.sep == kNone ? 0 : 4) << c.id << "\n" << run.log;
    EXPECT_EQ(count(run.log, kComplete), c.sep == kCompleteSep ? 1u : 0u) << c.id << "\n" << run.log;
    EXPECT_EQ(count(run.log, kQuasi), c.sep == kQuasiSep ? 1u : 0u) << c.id << "\n" << run.log;
    EXPECT_EQ(count(run.log, "separated"), c.sep == kNone ? 0u : 1u) << c.id << "\n" << run.log;
    const auto pe = run.all("Pelto.Korva.ParameterEstimates");
    ASSERT_EQ(pe.size(), 1u) << c.id << "\n" << run.log;
    if (c.sep != kNone) return;
    // The overlapping levels: clm's estimates (the slope's sign is the other way round).
    const std::string l = c.link;
    const double se = want("iris", "se", l + ":pl");
    EXPECT_NEAR(pe[0]->num(0, "Estimate"), want("iris", "est", l + ":cut1"), 1e-3 * se) << c.id;
    EXPECT_NEAR(pe[0]->num(1, "Estimate"), want("iris", "est", l + ":cut2"), 1e-3 * se) << c.id;
    EXPECT_NEAR(pe[0]->num(2, "Estimate"), want("iris", "est", l + ":pl"), 1e-3 * se) << c.id;
    EXPECT_NEAR(pe[0]->num(2, "StdErr"), se, 1e-3 * se) << c.id;
}

std::string caseName(const testing::TestParamInfo<Case>& i) {
    std::string s = i.param.id;
    for (char& ch : s)
        if (ch == '-') ch = '_';
    return s;
}

INSTANTIATE_TEST_SUITE_P(Airquality, OrdinalSeparation, testing::ValuesIn(kCases), caseName);

// BY groups: May to July is separated by Temp, August and September are not. The first group
// warns, the second is fitted as clm fits it, and the step ends with code 4; with a catalog too.
TEST(OrdinalSeparationBy, OnlyTheSeparatedGroupWarns) {
    for (const char* link : {"logit", "probit", "cloglog"})
        for (const bool catalog : {false, true}) {
            const std::string id = std::string(link) + (catalog ? " catalog" : "");
            EXPECT_EQ(want("ga", "polr_failed", link), 1) << id;
            EXPECT_GT(want("ga", "clm_maxabs", link), 1000) << id;
            EXPECT_EQ(want("gb", "clm_code", link), 0) << id;
            Lib lib;
            std::string program;
            if (catalog) program = "proc tirn data=t.ordsep_airquality catalog=work.c; class tb; var Temp; target tb; run;\n";
            program += std::string("proc korva data=t.ordsep_airquality") + (catalog ? " tirncat=work.c" : "") +
                       "; by g; class tb; model tb = Temp / link=" + link + "; run;\n";
            const e2e::ZavRun run = e2e::runZav(lib, program);
            EXPECT_TRUE(e2e::errorLines(run.log).empty()) << id << "\n" << run.log;
            EXPECT_EQ(e2e::korvaCode(run.log), 4) << id << "\n" << run.log;
            EXPECT_EQ(count(run.log, kComplete), 1u) << id << "\n" << run.log;
            EXPECT_EQ(count(run.log, "separated"), 1u) << id << "\n" << run.log;
            // The warning belongs to the first group: it comes before the second group's fit.
            EXPECT_LT(run.log.find(kComplete), run.log.rfind("Convergence criterion")) << id << "\n" << run.log;
            const auto pe = run.all("Pelto.Korva.ParameterEstimates");
            ASSERT_EQ(pe.size(), 2u) << id << "\n" << run.log;
            const std::string l = link;
            const double se = want("gb", "se", l + ":Temp");
            EXPECT_NEAR(pe[1]->num(0, "Estimate"), want("gb", "est", l + ":cut1"), 1e-3 * se) << id;
            EXPECT_NEAR(pe[1]->num(1, "Estimate"), want("gb", "est", l + ":cut2"), 1e-3 * se) << id;
            EXPECT_NEAR(pe[1]->num(2, "Estimate"), want("gb", "est", l + ":Temp"), 1e-3 * se) << id;
            EXPECT_NEAR(pe[1]->num(2, "StdErr"), se, 1e-3 * se) << id;
        }
}

}  // namespace
