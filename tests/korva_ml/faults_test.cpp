// Faults of the likelihood fits that were mended, each on the smallest run that showed it.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "mlrun.h"

namespace {

// The PARMS rows of an OUTEST= data set, in order.
std::vector<size_t> parmsRows(const lstest::Table& t) {
    std::vector<size_t> r;
    for (size_t i = 0; i < t.size(); ++i)
        if (t.text(i, "_TYPE_") == "PARMS") r.push_back(i);
    return r;
}

// MINIMAL=2 with several BY groups: the training pass of each group accumulated into a
// crossproducts matrix that MINIMAL=2 had not made, and the step crashed. Now every group is
// fitted, and the T and P rows of OUTEST= are missing. MINIMAL=2 optimizes by conjugate
// gradients, which stop on their own criteria (the absolute ones turned off here): the fit's -2 log L
// agrees with the Newton fit's to 1e-5 (the estimates of the second group, which is separated
// within a level of race, much less: no black mother of that group smokes, which both steps warn
// of).
TEST(Faults, MinimalTwoWithByGroups) {
    mltest::Lib lib;
    const std::string body = "  by grp;\n  class smoke race;\n  freq f;\n  model smoke = age lwt race / link=logit;\n"
                             "  nloptions gconv=1e-12 absfconv=0 absxconv=0 absgconv=0 maxiter=2000 maxfunc=20000;\nrun;\n";
    const e2e::ZavRun run = e2e::runZav(lib, "proc korva data=t.birthwt_train outest=t.full;\n" + body +
                                                 "proc korva data=t.birthwt_train outest=t.minimal minimal=2;\n" + body);
    EXPECT_TRUE(e2e::errorLines(run.log).empty()) << run.log;
    const std::string sep = "WARNING: The training data are quasi-completely separated within level black of race: "
                            "every observation there has smoke=no.";
    const size_t first = run.log.find(sep);
    ASSERT_NE(first, std::string::npos) << run.log;
    EXPECT_NE(run.log.find(sep, first + 1), std::string::npos) << run.log;
    const lstest::Table full = e2e::outData(lib, "full"), minimal = e2e::outData(lib, "minimal");
    const std::vector<size_t> pf = parmsRows(full), pm = parmsRows(minimal);
    ASSERT_EQ(pf.size(), 2u);
    ASSERT_EQ(pm.size(), 2u);
    for (size_t g = 0; g < 2; ++g) {
        EXPECT_NEAR(minimal.num(pm[g], "_ERR_"), full.num(pf[g], "_ERR_"), 1e-5 * std::fabs(full.num(pf[g], "_ERR_"))) << g;
        if (g == 0) {
            for (const char* col : {"Intercept", "age", "lwt"})
                EXPECT_NEAR(minimal.num(pm[g], col), full.num(pf[g], col), 1e-3 * std::fabs(full.num(pf[g], col)))
                    << g << " " << col;
        }
        // The rows after PARMS: T, then P, both missing.
        for (size_t r = 1; r <= 2; ++r) {
            EXPECT_EQ(minimal.text(pm[g] + r, "_TYPE_"), r == 1 ? "T" : "P") << g;
            EXPECT_TRUE(std::isnan(minimal.num(pm[g] + r, "age"))) << g << " " << r;
            EXPECT_FALSE(std::isnan(full.num(pf[g] + r, "age"))) << g << " " << r;
        }
    }
}

}  // namespace

namespace {

// A validation data set whose SCORE statement names a frequency of its own (read by a request
// of its own, not by the readers): the pass took the frequency from a cell the request does not
// write, so every observation counted once, and a negative or missing frequency would have
// counted. Now the request's value counts, and such an observation is left out as the readers
// leave it out; for likelihood and least-squares fits alike.
struct FreqCase {
    const char* id;
    const char* model;       // CLASS and MODEL statements
};

class OwnFrequency : public testing::TestWithParam<FreqCase> {};

TEST_P(OwnFrequency, FollowsTheReadersRule) {
    const FreqCase& c = GetParam();
    mltest::Lib lib;
    // fitstats_valid.csv with g = f, except -2 on the first row and missing on the second.
    std::istringstream in(mltest::oracleText("fitstats_valid.csv"));
    std::string line, csv;
    double total = 0, kept = 0;
    for (int r = 0; std::getline(in, line); ++r) {
        const std::string f = line.substr(line.rfind(',') + 1);
        if (r == 0) {
            csv += line + ",g\n";
            continue;
        }
        total += std::stod(f);
        if (r > 2) kept += std::stod(f);
        csv += line + "," + (r == 1 ? std::string("-2") : r == 2 ? std::string(".") : f) + "\n";
    }
    lib.write("v.csv", csv);
    // The training data need the variable too (as f: the training pass does not read it).
    std::istringstream tin(mltest::oracleText("fitstats_train.csv"));
    std::string train;
    for (int r = 0; std::getline(tin, line); ++r)
        train += line + "," + (r == 0 ? "g" : line.substr(line.rfind(',') + 1)) + "\n";
    lib.write("fitstats_train.csv", train);
    const e2e::ZavRun run = e2e::runZav(lib, std::string("proc korva data=t.fitstats_train validata=t.v;\n") + c.model +
                                                 "\n  score data=t.v outfit=t.vfit freq=g;\nrun;\n");
    ASSERT_EQ(run.status, 0) << run.log;
    const lstest::Table fit = e2e::outData(lib, "vfit");
    ASSERT_EQ(fit.size(), 1u);
    EXPECT_EQ(fit.num(0, "_VNOBS_"), kept) << c.id << ": of " << total;
}

INSTANTIATE_TEST_SUITE_P(Fits, OwnFrequency,
                         testing::Values(FreqCase{"logit", "  class low race smoke;\n  model low = age lwt race smoke;"},
                                         FreqCase{"least_squares", "  class race smoke;\n  model lwt = age race smoke;"}),
                         [](const testing::TestParamInfo<FreqCase>& i) { return std::string(i.param.id); });

}  // namespace

namespace {

// NLOPTIONS INSTEP=1E-10 bounds the first step to 1E-10: TRUREG, DBLDOG and NEWRAP took it,
// found it shorter than ABSXCONV= and stopped at the start values, reporting "ABSXCONV
// satisfied" with completion code 0. Now a step cut short by its bound is no sign of
// convergence: the fit reaches R's glm estimates whatever the first step.
TEST(Faults, ATinyFirstStepReachesTheEstimates) {
    mltest::Lib lib;
    // The quasi-Newton dogleg meets GCONV= on its approximate Hessian: a looser agreement.
    const std::pair<const char*, double> techs[] = {{"trureg", 1e-6}, {"newrap", 1e-6}, {"dbldog", 1e-5}};
    for (const auto& [tech, tol] : techs) {
        SCOPED_TRACE(tech);
        const e2e::ZavRun run = e2e::runZav(
            lib, mltest::withCatalog(std::string("proc korva data=t.lowbw tirncat=work.bw;\n  class low race smoke;\n"
                                                 "  model low = age lwt race smoke;\n  nloptions instep=1e-10 tech=") +
                                     tech + " gconv=1e-12;\nrun;\n"));
        ASSERT_EQ(run.status, 0) << run.log;
        EXPECT_EQ(run.log.find("ABSXCONV"), std::string::npos) << run.log;
        const auto parms = run.all("Pelto.Korva.ParameterEstimates");
        ASSERT_EQ(parms.size(), 1u);
        ASSERT_EQ(parms[0]->rows.size(), 6u);
        for (size_t r = 0; r < 6; ++r) {
            const double b = mltest::expected("logit", "parm", mltest::kRNames[r]);
            EXPECT_NEAR(parms[0]->num(r, "Estimate"), b, tol * std::fabs(b)) << mltest::kRNames[r];
        }
    }
}

}  // namespace

namespace {

// MINIMAL=2 computes no covariance: ParameterEstimates used to print standard errors, Wald
// chi-squares and p-values (from a covariance the option turns off) while the T and P rows of
// OUTEST= were missing. Now the table shows the estimates (DF 1) with every test statistic missing,
// as OUTEST= has them, for binary, ordinal and nominal targets; the estimates are R's glm's to the
// precision of the conjugate gradients.
struct MinimalCase {
    const char* id;
    const char* model;    // CLASS and MODEL statements
    size_t rows;          // ParameterEstimates rows
};

const MinimalCase kMinimal[] = {
    {"binary", "class low race smoke; model low = age lwt race smoke;", 6},
    {"ordinal", "class bwc race smoke; model bwc = age lwt race smoke;", 7},
    {"nominal", "class race smoke; model race = age lwt smoke / link=mlogit;", 8},
};

class MinimalTwo : public testing::TestWithParam<MinimalCase> {};

TEST_P(MinimalTwo, NoStatisticsWithoutCovariance) {
    const MinimalCase& c = GetParam();
    mltest::Lib lib;
    const e2e::ZavRun run = e2e::runZav(
        lib, "proc tirn data=t.lowbw catalog=work.bw; class low race smoke bwc; var age lwt; target low; run;\n"
             "proc korva data=t.lowbw tirncat=work.bw outest=t.est minimal=2; " +
                 std::string(c.model) +
                 "\n  nloptions gconv=1e-12 absfconv=0 absxconv=0 absgconv=0 maxiter=5000 maxfunc=50000;\nrun;\n");
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_TRUE(e2e::errorLines(run.log).empty()) << run.log;
    EXPECT_TRUE(run.all("Pelto.Korva.Type3Analysis").empty());
    const auto parms = run.all("Pelto.Korva.ParameterEstimates");
    ASSERT_EQ(parms.size(), 1u);
    const lstest::JsonTable& pe = *parms[0];
    ASSERT_EQ(pe.rows.size(), c.rows) << c.id;
    const lstest::Table est = e2e::outData(lib, "est");
    ASSERT_EQ(est.text(0, "_TYPE_"), "PARMS");
    for (size_t r = 0; r < pe.rows.size(); ++r) {
        const std::string at = std::string(c.id) + " row " + std::to_string(r);
        EXPECT_EQ(pe.num(r, "DF"), 1) << at;
        EXPECT_TRUE(std::isfinite(pe.num(r, "Estimate"))) << at;
        for (const char* col : {"StdErr", "WaldChiSq", "ProbChiSq"}) EXPECT_TRUE(pe.at(r, col).missing()) << at << " " << col;
    }
    // The T and P rows: every parameter column (those after _TYPE_ and _NAME_ that PARMS fills) missing.
    size_t filled = 0;
    for (size_t k = 0; k < est.header.size(); ++k) {
        const std::string& name = est.header[k];
        if (name.empty() || name[0] == '_' || std::isnan(est.num(0, name))) continue;
        ++filled;
        for (size_t r = 1; r <= 2; ++r) EXPECT_TRUE(std::isnan(est.num(r, name))) << c.id << " " << name << " " << r;
    }
    EXPECT_GE(filled, c.rows) << c.id;
    EXPECT_EQ(est.text(1, "_TYPE_"), "T");
    EXPECT_EQ(est.text(2, "_TYPE_"), "P");
    if (std::string(c.id) == "binary")
        for (size_t r = 0; r < 6; ++r) {
            const double b = mltest::expected("logit", "parm", mltest::kRNames[r]);
            EXPECT_NEAR(pe.num(r, "Estimate"), b, 1e-4 * std::fabs(b)) << mltest::kRNames[r];
            EXPECT_EQ(est.num(0, mltest::kEstCols[r]), pe.num(r, "Estimate")) << mltest::kRNames[r];
        }
}

INSTANTIATE_TEST_SUITE_P(Targets, MinimalTwo, testing::ValuesIn(kMinimal),
                         [](const testing::TestParamInfo<MinimalCase>& i) { return std::string(i.param.id); });

}  // namespace
