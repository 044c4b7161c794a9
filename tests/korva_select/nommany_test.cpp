// A nominal-target (generalized logit) forward selection over 42 candidate inputs (40 numeric,
// two class inputs) through the zav runner against the path the oracle rebuilt with
// nnet::multinom and the score test of the multinomial likelihood
// (tests/oracles/korva_select/make_korva_nommanyinputs.R): every candidate's score chi-square
// at the first steps and at the last, the number and the sum of every step's tests, every
// step's entry, and the final estimates. The entry tests read only the blocks a score test needs
// (the model's, each candidate position against the model and each candidate effect's own, the
// rows' 3 x 3 weight matrices joining a column's response functions); they equal the tests from
// the information of every usable position (debug switch zscorefull) to 1e-10, and the passes
// that form them give the same bits on one thread and on eight at the same estimates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "selpath.h"

using seltest::closeTo;
using seltest::Path;
using seltest::PathRow;
using seltest::stepsOf;
using seltest::stepsWith;
using seltest::trimmed;

namespace {

// The statistics at the estimates converged to full precision (the Newton technique under 40
// parameters, GCONV=0 ABSGCONV=1e-9) agree with the oracle's to kRel, their p-values to kRelP.
constexpr double kRel = 1e-9;
constexpr double kRelP = 1e-8;
constexpr int kRows = 300;
constexpr int kInputs = 40;

// The oracle's data: rows of x1..x40, c1, c2 and the noises e_p, e_q, e_r from the Park-Miller
// sequence; y the level of the largest of 0.75 (x1 + x2) + 3 [c1 = a] + e_p, 0.75 (x3 - x4) -
// 3 [c1 = b] + e_q, 0.5 x5 + 2 [c2 = a] + e_r and 0 (level s), every sum exact.
std::string manyNominalCsv() {
    std::string csv = "y";
    for (int j = 1; j <= kInputs; ++j) csv += ",x" + std::to_string(j);
    csv += ",c1,c2\n";
    double s = 20260612;
    auto next = [&s] {
        s = std::fmod(16807.0 * s, 2147483647.0);
        return std::floor(s / 32768.0);
    };
    std::vector<double> x((size_t)kInputs);
    char cell[40];
    for (int i = 0; i < kRows; ++i) {
        for (int j = 0; j < kInputs; ++j) x[(size_t)j] = (next() - 32768.0) / 4096.0;
        const double l1 = next(), l2 = next();
        const char c1 = "abc"[(int)std::fmod(l1, 3.0)];
        const char c2 = "abcd"[(int)std::fmod(l2, 4.0)];
        double e[4];
        e[0] = 0.75 * (x[0] + x[1]) + (c1 == 'a' ? 3.0 : 0.0) + (next() - 32768.0) / 4096.0;
        e[1] = 0.75 * (x[2] - x[3]) - (c1 == 'b' ? 3.0 : 0.0) + (next() - 32768.0) / 4096.0;
        e[2] = 0.5 * x[4] + (c2 == 'a' ? 2.0 : 0.0) + (next() - 32768.0) / 4096.0;
        e[3] = 0.0;
        int y = 0;
        for (int l = 1; l < 4; ++l)
            if (e[l] > e[y]) y = l;
        csv += "pqrs"[y];
        for (int j = 0; j < kInputs; ++j) {
            std::snprintf(cell, sizeof cell, ",%.17g", x[(size_t)j]);
            csv += cell;
        }
        csv += std::string(",") + c1 + "," + c2 + "\n";
    }
    return csv;
}

std::string inputs() {
    std::string s;
    for (int j = 1; j <= kInputs; ++j) s += " x" + std::to_string(j);
    return s + " c1 c2";
}

// The forward selection of the oracle's data with DETAILS; before the step the options text
// (OPTIONS statement), in it the statements text (PERFORMANCE, NLOPTIONS).
e2e::ZavRun runPath(const std::string& options, const std::string& statements) {
    e2e::Scratch s;
    s.write("nommany.csv", manyNominalCsv());
    return e2e::runZav(s, options + "proc korva data=t.nommany;\n  class y c1 c2;\n  model y =" + inputs() +
                              " / link=glogit selection=forward slentry=0.01 details;\n" + statements + "run;\n");
}

TEST(KorvaNomSelectMany, ForwardOverManyInputsEqualsScorePath) {
    const e2e::ZavRun r = runPath("", "  nloptions gconv=0 absgconv=1e-9;\n");
    ASSERT_EQ(r.status, 0) << r.log;
    const Path p("nommany_path", "");
    seltest::expectForwardMany(r, p, kRel, kRelP);
    EXPECT_TRUE(seltest::has(r.listing, "No (additional) effects met the 0.01 significance level for entry into the model."));
    // The final estimates, one row per parameter and response level ("c1=a" a class level).
    const auto pe = r.all("Pelto.Korva.ParameterEstimates");
    ASSERT_FALSE(pe.empty());
    const lstest::JsonTable& last = *pe.back();
    size_t withEstimate = 0;
    for (size_t i = 0; i < last.rows.size(); ++i)
        if (!last.at(i, "Estimate").missing() && last.num(i, "DF") != 0) ++withEstimate;
    const auto est = p.of("est");
    EXPECT_EQ(withEstimate, est.size());
    for (const PathRow& e : est) {
        const size_t colon = e.effect.find(':'), eq = e.effect.find('=');
        const std::string level = e.effect.substr(0, colon);
        const std::string name = e.effect.substr(colon + 1, eq == std::string::npos ? std::string::npos : eq - colon - 1);
        const std::string value = eq == std::string::npos ? "" : e.effect.substr(eq + 1);
        bool found = false;
        for (size_t i = 0; i < last.rows.size(); ++i) {
            if (trimmed(last.text(i, "Parameter")) != name || trimmed(last.text(i, "Response")) != level ||
                trimmed(last.text(i, "ClassVal0")) != value)
                continue;
            found = true;
            EXPECT_NEAR(last.num(i, "Estimate"), e.v1, kRel * std::max(std::fabs(e.v1), 0.1)) << "final " << e.effect;
        }
        EXPECT_TRUE(found) << "no row " << e.effect;
    }
}

// The entry tests from the blocks equal those from the information of every usable position at
// the same estimates (the fits are the same runs), every candidate at every step.
TEST(KorvaNomSelectMany, BlocksEqualTheFullInformation) {
    const e2e::ZavRun blocked = runPath("", "");
    const e2e::ZavRun full = runPath("options dbgopt='zscorefull';\n", "");
    ASSERT_EQ(blocked.status, 0) << blocked.log;
    ASSERT_EQ(full.status, 0) << full.log;
    const auto a = blocked.all("Pelto.Korva.EffectToEnter"), b = full.all("Pelto.Korva.EffectToEnter");
    ASSERT_EQ(a.size(), b.size());
    ASSERT_GE(a.size(), 5u);
    for (size_t s = 0; s < a.size(); ++s) {
        ASSERT_EQ(a[s]->rows.size(), b[s]->rows.size()) << "step " << s;
        for (size_t i = 0; i < a[s]->rows.size(); ++i) {
            const std::string at = "step " + std::to_string(s) + " " + trimmed(a[s]->text(i, "Effect"));
            EXPECT_EQ(a[s]->text(i, "Effect"), b[s]->text(i, "Effect")) << at;
            EXPECT_EQ(a[s]->num(i, "DF"), b[s]->num(i, "DF")) << at;
            EXPECT_TRUE(closeTo(a[s]->num(i, "ScoreChiSq"), b[s]->num(i, "ScoreChiSq"), 1e-10, at));
        }
    }
}

// One thread and eight: the passes of the entry tests add their row chunks' sums in one order,
// so at the same estimates every test has the same bits. The estimates are the start values
// (MAXITER=0, completion code 1 for its warning): the optimizer's own passes split the rows by
// the thread count, so converged estimates differ in their last bits.
TEST(KorvaNomSelectMany, SameBitsOnOneAndEightThreads) {
    const e2e::ZavRun one = runPath("", "  nloptions maxiter=0;\n  performance cpucount=1;\n");
    const e2e::ZavRun eight = runPath("", "  nloptions maxiter=0;\n  performance cpucount=8 force;\n");
    ASSERT_EQ(one.status, 1) << one.log;
    ASSERT_EQ(eight.status, 1) << eight.log;
    // The tests, and the estimates they were made at (their Wald tests come from the optimizer's
    // covariance pass).
    const std::pair<const char*, std::vector<const char*>> tables[] = {
        {"Pelto.Korva.EffectToEnter", {"ScoreChiSq", "ProbChiSq"}},
        {"Pelto.Korva.ForwardSummary", {"ScoreChiSq", "ProbChiSq"}},
        {"Pelto.Korva.ParameterEstimates", {"Estimate"}}};
    for (const auto& [templ, cols] : tables) {
        const auto a = one.all(templ), b = eight.all(templ);
        ASSERT_EQ(a.size(), b.size()) << templ;
        ASSERT_FALSE(a.empty()) << templ;
        for (size_t s = 0; s < a.size(); ++s) {
            ASSERT_EQ(a[s]->rows.size(), b[s]->rows.size()) << templ << " " << s;
            for (size_t i = 0; i < a[s]->rows.size(); ++i)
                for (const char* col : cols) {
                    const double x = a[s]->num(i, col), y = b[s]->num(i, col);
                    EXPECT_TRUE(x == y || (std::isnan(x) && std::isnan(y)))
                        << templ << " table " << s << " row " << i << " " << col << ": " << x << " vs " << y;
                }
        }
    }
}

}  // namespace
