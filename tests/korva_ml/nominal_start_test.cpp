// A nominal fit stopped at its start (MAXITER=0) with frequencies (id mod 3, a third of them 0):
// every slope is 0 there, so every observation has the same probabilities and the information is
// the Kronecker product of the weighted crossproducts and diag(p) - p p'
// (tests/oracles/korva_ml/make_nominal_start.R computes it directly). The estimates are the
// start values and the standard errors those of that information.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "mlrun.h"

namespace {

const lstest::Table& expectedStart() {
    static const lstest::Table t = lstest::readTable("korva_ml/expected_nominal_start.csv");
    return t;
}

double want(const std::string& key, const char* col) {
    const lstest::Table& t = expectedStart();
    for (size_t r = 0; r < t.size(); ++r)
        if (t.text(r, "key") == key) return t.num(r, col);
    ADD_FAILURE() << "no expected " << key;
    return NAN;
}

// lowbw.csv with the frequency f = id mod 3.
std::string withFreq() {
    std::istringstream in(mltest::oracleText("lowbw.csv"));
    std::string line, out;
    std::getline(in, line);
    out = line + ",f\n";
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        out += line + "," + std::to_string(std::stoi(line.substr(0, line.find(','))) % 3) + "\n";
    }
    return out;
}

TEST(NominalStart, CovarianceEqualsTheInformationAtTheStart) {
    mltest::Lib lib;
    lib.write("lowf.csv", withFreq());
    const e2e::ZavRun run = e2e::runZav(lib, std::string("proc tirn data=t.lowf catalog=work.bw; class race smoke bwc; var age lwt; target race; run;\n"
                                                         "proc korva data=t.lowf tirncat=work.bw;\n  class race smoke bwc;\n  freq f;\n"
                                                         "  model race = age lwt smoke bwc / link=mlogit;\n"
                                                         "  nloptions maxiter=0;\nrun;\n"));
    EXPECT_TRUE(e2e::errorLines(run.log).empty()) << run.log;
    EXPECT_NE(run.log.find("The iteration limit (MAXITER=0) was reached"), std::string::npos) << run.log;
    const auto parms = run.all("Pelto.Korva.ParameterEstimates");
    ASSERT_EQ(parms.size(), 1u) << run.log;
    const lstest::JsonTable& pe = *parms[0];
    const char* const cols[] = {"Intercept", "age", "lwt", "smokeno", "bwcc1", "bwcc2"};
    const char* const levels[] = {"black", "other"};
    ASSERT_EQ(pe.rows.size(), 12u);
    for (size_t col = 0; col < 6; ++col)
        for (size_t j = 0; j < 2; ++j) {
            const size_t row = col * 2 + j;
            const std::string key = std::string(cols[col]) + ":" + levels[j];
            EXPECT_EQ(pe.text(row, "Response"), levels[j]) << key;
            const double est = want(key, "v1"), se = want(key, "v2");
            EXPECT_NEAR(pe.num(row, "Estimate"), est, 1e-9 * std::max(1.0, std::fabs(est))) << key;
            EXPECT_NEAR(pe.num(row, "StdErr"), se, 1e-7 * se) << key;
        }
}

}  // namespace
