// The fit statistics of binary and ordinal likelihood fits on training, validation and test data
// (OUTFIT= of each SCORE role and the blocks of OUTEST=), against the statistics that
// tests/oracles/korva_ml/make_fitstats.R computed from R's fitted probabilities of the same
// model, and the exact limits of a misclassification rate.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "mlrun.h"
#include "results/mlfitstat.h"

namespace {

const lstest::Table& oracle() {
    static const lstest::Table t = lstest::readTable("korva_ml/fitstats_expected.csv");
    return t;
}

double want(const std::string& model, const std::string& role, const std::string& stat) {
    const lstest::Table& t = oracle();
    for (size_t r = 0; r < t.size(); ++r)
        if (t.text(r, "model") == model && t.text(r, "role") == role && t.text(r, "stat") == stat)
            return t.num(r, "value");
    ADD_FAILURE() << "no expected " << model << " " << role << " " << stat;
    return NAN;
}

// The split of birthwt (fitstats_train, _valid and _test with the frequency f) in a scratch library.
struct SplitLib : e2e::Scratch {
    SplitLib() {
        for (const std::string s : {"train", "valid", "test"})
            write("fitstats_" + s + ".csv", mltest::oracleText("fitstats_" + s + ".csv"));
    }
};

// The column of a statistic in the OUTFIT= or OUTEST= data set of a role: _AIC_, _VASE_, _TMISL_.
std::string column(const std::string& role, const std::string& stat) {
    return std::string("_") + (role == "valid" ? "V" : role == "test" ? "T" : "") + stat + "_";
}

const char* const kTrainStats[] = {"NOBS", "DIV", "SUMW", "ERR", "AVERR", "SSE", "ASE", "RASE", "MAX", "DFM",
                                   "DFT", "DFE", "MSE", "RMSE", "FPE", "RFPE", "AIC", "SBC", "MISC", "NW"};
const char* const kOtherStats[] = {"NOBS", "DIV", "SUMW", "ERR", "AVERR", "SSE", "ASE",
                                   "MSE", "RASE", "RMSE", "MAX", "MISC"};

struct Case {
    const char* id;          // the model of the oracle
    const char* target;      // the target variable
};

class FitStats : public testing::TestWithParam<Case> {};

TEST_P(FitStats, EqualStatisticsOfRsFit) {
    const Case& c = GetParam();
    SplitLib lib;
    const std::string t = c.target;
    const e2e::ZavRun run = e2e::runZav(
        lib, "proc tirn data=t.fitstats_train catalog=work.bw; class " + t + " race smoke; var age lwt; freq f; target " + t +
                 "; run;\n"
                 "proc korva data=t.fitstats_train tirncat=work.bw validata=t.fitstats_valid testdata=t.fitstats_test outest=t.est;\n"
                 "  class " + t + " race smoke;\n  freq f;\n  model " + t + " = age lwt race smoke / link=logit;\n"
                 "  nloptions gconv=1e-16 absgconv=1e-12;\n"
                 "  score data=t.fitstats_train outfit=t.trfit;\n"
                 "  score data=t.fitstats_valid out=t.vout outfit=t.vfit;\n"
                 "  score data=t.fitstats_test outfit=t.tfit;\nrun;\n");
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_TRUE(e2e::errorLines(run.log).empty()) << run.log;
    const lstest::Table est = e2e::outData(lib, "est");
    ASSERT_GE(est.size(), 1u);
    ASSERT_EQ(est.text(0, "_TYPE_"), "PARMS");
    // Fitted to the last digits (the default GCONV=1e-8 stops about 1e-4 short, see
    // defaults_test.cpp), the probabilities are R's and so are the statistics.
    auto check = [&](const lstest::Table& tab, size_t row, const std::string& role, const std::string& stat,
                     const std::string& where) {
        const double w = want(c.id, role, stat), g = tab.num(row, column(role, stat));
        EXPECT_NEAR(g, w, 1e-10 * std::max(1.0, std::fabs(w))) << c.id << " " << where << " " << column(role, stat);
    };
    const std::pair<const char*, const char*> roles[] = {{"train", "trfit"}, {"valid", "vfit"}, {"test", "tfit"}};
    for (const auto& [role, file] : roles) {
        const lstest::Table fit = e2e::outData(lib, file);
        ASSERT_EQ(fit.size(), 1u) << file;
        if (std::string(role) == "train") {
            for (const char* s : kTrainStats) check(fit, 0, role, s, file), check(est, 0, role, s, "OUTEST=");
        } else {
            for (const char* s : kOtherStats) check(fit, 0, role, s, file), check(est, 0, role, s, "OUTEST=");
        }
    }
    const lstest::Table tfit = e2e::outData(lib, "tfit");
    for (const char* s : {"MISL", "MISU"}) check(tfit, 0, "test", s, "tfit"), check(est, 0, "test", s, "OUTEST=");
    // The statistics are on the PARMS row only.
    for (size_t r = 1; r < est.size(); ++r) EXPECT_TRUE(std::isnan(est.num(r, "_AIC_"))) << r;
    // The OUT= data set of the validation data has one row per observation.
    EXPECT_EQ(e2e::outData(lib, "vout").size(), 47u);
}

INSTANTIATE_TEST_SUITE_P(Models, FitStats,
                         testing::Values(Case{"binary", "low"}, Case{"ordinal", "bwc"}),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.id); });

// The exact two-sided 95% limits of a misclassification rate, against R's qbeta (the closed forms
// at no error and at every observation wrong).
TEST(BinomialLimits, EqualR) {
    const std::pair<double, double> cases[] = {{20, 0}, {20, 20}, {20, 3}, {189, 51}, {7.5, 2.5}, {1, 1}};
    for (const auto& [n, errors] : cases) {
        std::ostringstream key;
        key << n << "/" << errors;
        double rate = 0, lo = 0, up = 0;
        zbinomcl(n, n - errors, &rate, &lo, &up);
        EXPECT_DOUBLE_EQ(rate, errors / n) << key.str();
        EXPECT_NEAR(lo, want("binomcl", key.str(), "MISL"), 1e-12) << key.str();
        EXPECT_NEAR(up, want("binomcl", key.str(), "MISU"), 1e-12) << key.str();
    }
}

}  // namespace
