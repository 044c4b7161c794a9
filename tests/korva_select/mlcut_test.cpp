// The binary-logit entry tests through the zav runner on data shaped to cut the candidates' pass
// every way it can be cut: many rows of few columns (several row groups, one column block) and
// many columns (several column blocks and row groups, a class effect whose columns straddle two
// blocks). On each shape the tests equal, at every step and for every candidate, those from the
// information of every usable position (debug switch zscorefull) to 1e-10; at the first step
// those of the intercept-only model in closed form, computed here from the data (the score
// U = sum x (y - ybar), its variance ybar (1 - ybar) sum (x - xbar)^2); and they have the same
// bits on one thread and on eight, and agree with the rows beyond a small memory allowance read
// back from the page files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "selpath.h"

using seltest::closeTo;
using seltest::trimmed;

namespace {

struct Shape {
    const char* id;
    int rows;
    int inputs;       // numeric inputs x1..xN
    int levels;       // levels of the class input c
    int classAfter;   // c stands in the MODEL statement after this many numeric inputs
};

const Shape kShapes[] = {
    {"tall", 1500, 8, 4, 8},      // 13 design columns: one block, five row groups
    {"wide", 600, 260, 5, 130},   // 264 columns: four blocks, two row groups; c's in blocks 1 and 2
};

struct Data {
    std::string csv;
    std::vector<std::vector<double>> x;   // per row its numeric inputs
    std::vector<int> y;                   // 1 for the event "e"
};

// Park-Miller values; y "e" when 0.4 (x1 + x2 - x3) + [c = a] - [c = b] + noise > 0.
Data makeData(const Shape& sh) {
    Data d;
    d.csv = "y";
    for (int j = 1; j <= sh.inputs; ++j) d.csv += ",x" + std::to_string(j);
    d.csv += ",c\n";
    double s = 20261217;
    auto next = [&s] {
        s = std::fmod(16807.0 * s, 2147483647.0);
        return std::floor(s / 32768.0);
    };
    char cell[40];
    for (int i = 0; i < sh.rows; ++i) {
        std::vector<double> x((size_t)sh.inputs);
        for (double& v : x) v = (next() - 32768.0) / 8192.0;
        const char c = (char)('a' + (int)std::fmod(next(), sh.levels));
        const double eta = 0.4 * (x[0] + x[1] - x[2]) + (c == 'a' ? 1.0 : c == 'b' ? -1.0 : 0.0) +
                           (next() - 32768.0) / 8192.0;
        d.y.push_back(eta > 0 ? 1 : 0);
        d.csv += eta > 0 ? "e" : "n";
        for (const double v : x) {
            std::snprintf(cell, sizeof cell, ",%.17g", v);
            d.csv += cell;
        }
        d.csv += std::string(",") + c + "\n";
        d.x.push_back(x);
    }
    return d;
}

// The forward selection of a shape with DETAILS: options before the step, statements in it.
e2e::ZavRun runShape(const Shape& sh, const Data& d, const std::string& options, const std::string& statements) {
    e2e::Scratch s;
    s.write("cut.csv", d.csv);
    std::string model;
    for (int j = 1; j <= sh.inputs; ++j) {
        model += " x" + std::to_string(j);
        if (j == sh.classAfter) model += " c";
    }
    return e2e::runZav(s, options + "proc korva data=t.cut;\n  class y c;\n  model y =" + model +
                              " / selection=forward slentry=0.05 details;\n" + statements + "run;\n");
}

// Every EffectToEnter table of a and b: the same effects and DF, the score chi-squares to rel of
// the larger of the value and 1 (a chi-square near 0 is a difference of near-equal terms: its
// error is that of the terms) or, with rel 0, the same bits, their p-values too.
void expectSameTests(const e2e::ZavRun& a, const e2e::ZavRun& b, double rel, const std::string& what) {
    const auto ta = a.all("Pelto.Korva.EffectToEnter"), tb = b.all("Pelto.Korva.EffectToEnter");
    ASSERT_EQ(ta.size(), tb.size()) << what;
    ASSERT_GE(ta.size(), 3u) << what;
    for (size_t s = 0; s < ta.size(); ++s) {
        ASSERT_EQ(ta[s]->rows.size(), tb[s]->rows.size()) << what << " step " << s;
        for (size_t i = 0; i < ta[s]->rows.size(); ++i) {
            const std::string at = what + " step " + std::to_string(s) + " " + trimmed(ta[s]->text(i, "Effect"));
            EXPECT_EQ(ta[s]->text(i, "Effect"), tb[s]->text(i, "Effect")) << at;
            EXPECT_EQ(ta[s]->num(i, "DF"), tb[s]->num(i, "DF")) << at;
            const double x = ta[s]->num(i, "ScoreChiSq"), y = tb[s]->num(i, "ScoreChiSq");
            if (rel > 0) {
                EXPECT_NEAR(x, y, rel * std::max(std::fabs(y), 1.0)) << at;
            } else {
                EXPECT_TRUE(x == y) << at << ": " << x << " vs " << y;
                EXPECT_TRUE(ta[s]->num(i, "ProbChiSq") == tb[s]->num(i, "ProbChiSq")) << at;
            }
        }
    }
}

class KorvaMlCut : public testing::TestWithParam<Shape> {};

TEST_P(KorvaMlCut, EqualsTheFullInformationAndTheClosedFormFirstStep) {
    const Shape& sh = GetParam();
    const Data d = makeData(sh);
    const std::string conv = "  nloptions gconv=1e-12;\n";
    const e2e::ZavRun blocked = runShape(sh, d, "", conv);
    const e2e::ZavRun full = runShape(sh, d, "options dbgopt='zscorefull';\n", conv);
    ASSERT_EQ(blocked.status, 0) << blocked.log;
    ASSERT_EQ(full.status, 0) << full.log;
    expectSameTests(blocked, full, 1e-10, "full");
    // The first step: the numeric inputs' tests at the intercept-only model.
    const auto steps = blocked.all("Pelto.Korva.EffectToEnter");
    ASSERT_FALSE(steps.empty());
    const double n = sh.rows;
    double ybar = 0;
    for (const int v : d.y) ybar += v;
    ybar /= n;
    int checked = 0;
    for (size_t i = 0; i < steps[0]->rows.size(); ++i) {
        const std::string eff = trimmed(steps[0]->text(i, "Effect"));
        if (eff[0] != 'x') continue;
        const size_t j = (size_t)std::stoi(eff.substr(1)) - 1;
        double xbar = 0;
        for (const auto& r : d.x) xbar += r[j];
        xbar /= n;
        double u = 0, ss = 0;
        for (size_t r = 0; r < d.x.size(); ++r) {
            u += d.x[r][j] * (d.y[r] - ybar);
            ss += (d.x[r][j] - xbar) * (d.x[r][j] - xbar);
        }
        EXPECT_TRUE(closeTo(steps[0]->num(i, "ScoreChiSq"), u * u / (ybar * (1 - ybar) * ss), 1e-8, eff));
        ++checked;
    }
    EXPECT_EQ(checked, sh.inputs);
}

// At the start values (MAXITER=0, completion code 1 for its warning: the optimizer's own passes
// split the rows by the thread count, so converged estimates differ in their last bits) the
// tests have the same bits on one thread and on eight. With the rows beyond 8,192 bytes in the
// page files they agree to 1e-12 (the model's pass reads a single active column in place from a
// row in memory and gathered from a page, and the library's products may add the two in other
// orders).
TEST_P(KorvaMlCut, SameBitsOnEveryThreadCountAndFromThePageFiles) {
    const Shape& sh = GetParam();
    const Data d = makeData(sh);
    const std::string start = "  nloptions maxiter=0;\n";
    const e2e::ZavRun one = runShape(sh, d, "", start + "  performance cpucount=1;\n");
    const e2e::ZavRun eight = runShape(sh, d, "", start + "  performance cpucount=8 force;\n");
    const e2e::ZavRun paged = runShape(
        sh, d, "", start + "  performance threads cpucount=8 details force iomode=line bufno=2 bufsize=4096;\n");
    ASSERT_EQ(one.status, 1) << one.log;
    ASSERT_EQ(eight.status, 1) << eight.log;
    ASSERT_EQ(paged.status, 1) << paged.log;
    EXPECT_TRUE(seltest::has(paged.log, "For thread number 1:")) << "the rows stayed in memory: " << paged.log;
    expectSameTests(one, eight, 0, "eight threads");
    expectSameTests(one, paged, 1e-12, "page files");
}

INSTANTIATE_TEST_SUITE_P(Shapes, KorvaMlCut, testing::ValuesIn(kShapes),
                         [](const testing::TestParamInfo<Shape>& i) { return std::string(i.param.id); });

}  // namespace
