// A binary-logit forward selection over 242 candidate inputs (240 numeric, two class inputs)
// through the zav runner against R's forward path by add1(glm, test = "Rao")
// (tests/oracles/korva_select/make_korva_mlmanyinputs.R): the score chi-squares and p-values of
// every candidate at the first steps and at the last, the number and the sum of every step's
// tests, every step's entry, and the final estimates. The entry tests read only the blocks of
// the information that a score test needs (the model's, each candidate's against the model and
// each candidate effect's own), a class effect in the model and a class candidate among them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "selpath.h"

using seltest::closeTo;
using seltest::has;
using seltest::Path;
using seltest::PathRow;
using seltest::stepsOf;
using seltest::stepsWith;
using seltest::trimmed;

namespace {

// As the other likelihood paths: the statistics at the converged estimates agree with R's to
// kRel, their p-values to kRelP.
constexpr double kRel = 1e-6;
constexpr double kRelP = 1e-5;
constexpr int kRows = 400;
constexpr int kInputs = 240;

// The oracle's data: rows of x1..x240, c1, c2 and the noise from the Park-Miller sequence, y "e"
// (the event) when 0.5 (x1 + ... + x8) + 4 [c1 = a] - 4 [c1 = b] + e > 0 (exact binary fractions).
std::string manyLogitCsv() {
    std::string csv = "y";
    for (int j = 1; j <= kInputs; ++j) csv += ",x" + std::to_string(j);
    csv += ",c1,c2\n";
    double s = 20261217;
    auto next = [&s] {
        s = std::fmod(16807.0 * s, 2147483647.0);
        return std::floor(s / 32768.0);
    };
    std::vector<double> x((size_t)kInputs);
    char cell[40];
    for (int i = 0; i < kRows; ++i) {
        double eta = 0;
        for (int j = 0; j < kInputs; ++j) {
            x[(size_t)j] = (next() - 32768.0) / 4096.0;
            if (j < 8) eta += 0.5 * x[(size_t)j];
        }
        const char c1 = "abc"[(int)std::fmod(next(), 3.0)];
        const char c2 = "abcd"[(int)std::fmod(next(), 4.0)];
        eta += c1 == 'a' ? 4.0 : c1 == 'b' ? -4.0 : 0.0;
        eta += (next() - 32768.0) / 4096.0;
        csv += eta > 0 ? "e" : "n";
        for (int j = 0; j < kInputs; ++j) {
            std::snprintf(cell, sizeof cell, ",%.17g", x[(size_t)j]);
            csv += cell;
        }
        csv += std::string(",") + c1 + "," + c2 + "\n";
    }
    return csv;
}

TEST(KorvaMlSelectMany, ForwardOverManyInputsEqualsRaoPath) {
    e2e::Scratch s;
    s.write("mlmany.csv", manyLogitCsv());
    std::string inputs;
    for (int j = 1; j <= kInputs; ++j) inputs += " x" + std::to_string(j);
    const e2e::ZavRun r = e2e::runZav(s, "proc korva data=t.mlmany;\n  class y c1 c2;\n  model y =" + inputs +
                                             " c1 c2 / selection=forward slentry=0.01 details;\n"
                                             "  nloptions gconv=1e-12;\nrun;\n");
    ASSERT_EQ(r.status, 0) << r.log;
    const Path p("mlmany_path", "");
    seltest::expectForwardMany(r, p, kRel, kRelP);
    EXPECT_TRUE(has(r.listing, "No (additional) effects met the 0.01 significance level for entry into the model."));
    // The final estimates: a class input's levels under the effect coding as "c1=a".
    const auto pe = r.all("Pelto.Korva.ParameterEstimates");
    ASSERT_FALSE(pe.empty());
    const lstest::JsonTable& last = *pe.back();
    size_t withEstimate = 0;
    for (size_t i = 0; i < last.rows.size(); ++i)
        if (!last.at(i, "Estimate").missing() && last.num(i, "DF") != 0) ++withEstimate;
    const auto est = p.of("est");
    EXPECT_EQ(withEstimate, est.size());
    for (const PathRow& e : est) {
        const size_t eq = e.effect.find('=');
        const std::string name = e.effect.substr(0, eq), level = eq == std::string::npos ? "" : e.effect.substr(eq + 1);
        bool found = false;
        for (size_t i = 0; i < last.rows.size(); ++i) {
            if (trimmed(last.text(i, "Parameter")) != name || trimmed(last.text(i, "ClassVal0")) != level) continue;
            found = true;
            EXPECT_TRUE(closeTo(last.num(i, "Estimate"), e.v1, kRel, "final estimate " + e.effect));
        }
        EXPECT_TRUE(found) << "no row " << e.effect;
    }
}

}  // namespace
