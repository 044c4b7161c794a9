// MORVEN steps on fine bins that leave gaps or hold one value each, run as programs: the width
// bounds (a coarse bin is as wide as it spans), the trend across gaps and equal woetrend
// values, against the brute force over every binning and the R oracle's bins of MASS data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "brute.h"
#include "program_run.h"

namespace {

// The constraints of a variable as PARAM= writes them (0: the default) made into those the
// binning applies: maxBinTol and maxBinWidth 0 are no bound, minnumbin 0 is 1, maxnumbin 0 is
// the number of fine bins.
TestVar withDefaults(TestVar v) {
    if (v.maxBinTol == 0) v.maxBinTol = std::numeric_limits<int32_t>::max();
    if (v.maxBinWidth == 0) v.maxBinWidth = std::numeric_limits<double>::infinity();
    if (v.minnumbin == 0) v.minnumbin = 1;
    if (v.maxnumbin == 0) v.maxnumbin = v.n();
    return v;
}

// A number as a PARAM= field: "." for a missing value, else the digits that read back the same.
std::string field(double x) {
    if (std::isnan(x)) return ".";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.17g", x);
    return buf;
}

// The PARAM= row of a variable whose constraints are as written (0: the default).
ParamRow paramRowOf(const TestVar& v) {
    ParamRow p{v.name};
    p.minBinG = std::to_string(v.minBinG);
    p.minBinB = std::to_string(v.minBinB);
    p.minBinTol = std::to_string(v.minBinTol);
    p.maxBinTol = std::to_string(v.maxBinTol);
    p.minBinWidth = field(v.minBinWidth);
    p.maxBinWidth = field(v.maxBinWidth);
    p.minBinDiff = field(v.minBinDiff);
    p.minnumbin = std::to_string(v.minnumbin);
    p.maxnumbin = std::to_string(v.maxnumbin);
    p.woeTrend = std::to_string(v.woetrend);
    return p;
}

// The fine bins (start, end) of the OUTPUT= rows of a variable, by their low and high (every
// low and every high of the variable is its own), and the rows' weights of evidence.
struct Found {
    std::vector<std::pair<int, int>> runs;
    std::vector<double> woe;
};
Found foundBins(const ProgramRun& r, const TestVar& v) {
    Found f;
    for (const Row& row : r.bins) {
        if (row.at("display_var") != v.name) continue;
        const double lo = std::stod(row.at("low")), hi = std::stod(row.at("high"));
        const int s = (int)(std::find(v.low.begin(), v.low.end(), lo) - v.low.begin());
        const int e = (int)(std::find(v.high.begin(), v.high.end(), hi) - v.high.begin()) + 1;
        f.runs.emplace_back(s, e);
        f.woe.push_back(std::stod(row.at("woe")));
    }
    return f;
}

// A variable of the run against the brute force of its constraints as the binning applies
// them: its status, whether the trend was dropped, its bins' weights of evidence and loss,
// and the bins themselves when the least loss is had by one binning only. The brute force's
// answer.
BruteResult expectBruteForce(const ProgramRun& r, const TestVar& written) {
    SCOPED_TRACE(written.name);
    const TestVar v = withDefaults(written);
    const BruteResult want = bruteForce(v, 0.5);
    EXPECT_EQ(statusOf(r, v.name), want.feasible ? "OPTIMAL" : "INFEASIBLE") << r.log->all();
    EXPECT_EQ(r.log->count("Monotonicity is infeasible for variable " + v.name + " and"), want.trendDropped ? 1 : 0);
    if (!want.feasible) {
        EXPECT_EQ(binsOf(r, v.name), 0);
        return want;
    }
    const Found got = foundBins(r, v);
    double loss = 0;
    for (size_t m = 0; m < got.runs.size(); ++m) {
        const auto [s, e] = got.runs[m];
        if (s >= v.n() || e > v.n() || e <= s) {
            ADD_FAILURE() << "bin " << m << " is not a run of fine bins";
            return want;
        }
        EXPECT_EQ(got.woe[m], bruteWoe(v, 0.5, s, e)) << m;
        if (!std::isnan(v.maxBinWidth)) {
            EXPECT_LE(v.high[e - 1] - v.low[s], v.maxBinWidth) << m;
        }
        loss += bruteLoss(v, 0.5, s, e);
    }
    for (size_t m = 1; m < got.runs.size(); ++m) EXPECT_EQ(got.runs[m].first, got.runs[m - 1].second) << m;
    if (!got.runs.empty()) {
        EXPECT_EQ(got.runs.front().first, 0);
        EXPECT_EQ(got.runs.back().second, v.n());
    }
    // One of the least losses that the binnings of the least shortfall give (mostly one).
    bool least = false;
    for (double c : want.costs) least |= std::fabs(loss - c) <= 1e-12 * std::max(1.0, c);
    EXPECT_TRUE(least) << "loss " << loss << ", least " << want.cost << " of " << want.costs.size();
    if (want.optima == 1) {
        EXPECT_EQ(got.runs, want.bins);
    }
    return want;
}

// A variable of fine bins [low_r, high_r] with these counts, the weights of evidence of the
// counts, the woetrend given.
TestVar fineBins(const std::string& name, const std::vector<double>& low, const std::vector<double>& high,
                 const std::vector<int32_t>& G, const std::vector<int32_t>& B, const std::vector<double>& trend) {
    TestVar v = makeVar(name, G, B);
    v.low = low;
    v.high = high;
    v.trend = trend;
    v.maxBinTol = 0;
    v.maxBinWidth = 0;
    v.minnumbin = 0;
    v.maxnumbin = 0;
    return v;
}

// A random variable whose fine bins leave gaps, touch or hold one value (every low and high
// its own), with woetrend values that repeat, and constraints as PARAM= writes them (0: the
// default). A trended variable sometimes gets a minBinDiff that a join of two of its runs meets
// exactly, or misses by less than the trend's tolerance.
TestVar randomGappedVar(std::mt19937_64& rng, const std::string& name) {
    auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
    const int n = 1 + (int)(rng() % 12);
    std::vector<int32_t> G(n), B(n);
    for (int r = 0; r < n; ++r) {
        G[r] = rng() % 6 == 0 ? 0 : 1 + (int32_t)(rng() % 40);
        B[r] = rng() % 6 == 0 ? 0 : 1 + (int32_t)(rng() % 40);
    }
    G[rng() % n] += 1;   // goods and bads somewhere
    B[rng() % n] += 1;
    TestVar v = makeVar(name, G, B);
    double at = uni(-5, 5);
    for (int r = 0; r < n; ++r) {
        // A gap before and after a bin of one value, so that no two bins share a low or a high.
        const bool one = rng() % 3 == 0;
        if (r > 0 && (one || rng() % 2 || v.low[r - 1] == v.high[r - 1])) at += uni(0.1, 2);
        v.low[r] = at;
        if (!one) at += uni(0.2, 2.5);
        v.high[r] = at;
        v.trend[r] = (double)(rng() % 3);
    }
    if (rng() % 3 == 0)
        for (int r = 0; r < n; ++r) v.woe[r] += std::normal_distribution<double>(0, 0.3)(rng);
    const double span = v.high[n - 1] - v.low[0];
    v.minBinG = rng() % 4 == 0 ? (int32_t)(rng() % 15) : 0;
    v.minBinB = rng() % 4 == 0 ? (int32_t)(rng() % 15) : 0;
    v.minBinTol = rng() % 4 == 0 ? (int32_t)(rng() % 40) : 0;
    v.maxBinTol = rng() % 4 == 0 ? 20 + (int32_t)(rng() % 200) : 0;
    v.minBinWidth = rng() % 5 == 0 ? uni(0, 3) : 0;
    switch (rng() % 6) {
    case 0: v.maxBinWidth = uni(0.5, 1.2) * span; break;
    case 1: v.maxBinWidth = uni(0.1, 3); break;
    case 2: v.maxBinWidth = std::nan(""); break;   // missing: no bound
    default: v.maxBinWidth = 0; break;
    }
    v.minnumbin = (int32_t)(rng() % 4);
    v.maxnumbin = rng() % 3 == 0 ? 0 : 1 + (int32_t)(rng() % (n + 2));
    v.woetrend = (int32_t)(rng() % 2);
    v.minBinDiff = v.woetrend || rng() % 2 ? uni(0.001, 0.3) : 0.0;
    if (v.woetrend && n >= 2 && rng() % 2 == 0) {
        // Runs s0 .. s - 1 and s .. e - 1 whose difference d of weights of evidence sets
        // minBinDiff, the trend at s going the way of d: the join falls short by 0, or by less
        // than the tolerance.
        const int s = 1 + (int)(rng() % (n - 1));
        const int s0 = (int)(rng() % s), e = s + 1 + (int)(rng() % (n - s));
        const double d = bruteWoe(v, 0.5, s, e) - bruteWoe(v, 0.5, s0, s);
        v.minBinDiff = std::fabs(d) + (rng() % 2 ? 5e-7 : 0.0);
        v.trend[s] = v.trend[s - 1] + (d > 0 ? 1 : -1);
    }
    return v;
}

}  // namespace

// MASS data binned by R's dynamic programme (tests/oracles/binning/binning_oracle.R over the
// tables of make_width_tables.R): Melanoma thickness in equal-width fine bins with the empty
// ones dropped, biopsy scores one value per fine bin, crabs' frontal lobe in 1.59-wide fine
// bins with maxBinWidth 5. The bins are the oracle's and the brute force's. maxBinWidth 0 used
// to bound a bin by the fine bins' widths added up, which gaps and bins of one value make
// smaller than the bin's span (Melanoma got a worse binning, biopsy none at all), and a
// maxBinWidth below the variable's span refused crabs before its binning.
TEST(MorvenWidths, GappedAndOneValueFineBinsOfMassDataGiveTheOraclesBins) {
    const std::string dir = std::string(ZAV_SOURCE_DIR) + "/tests/oracles/binning/";
    auto text = [](const std::string& path) {
        std::ifstream in(path);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    };
    LogLines log;
    ProgramRun r = runProgram(text(dir + "width_fine.csv"), text(dir + "width_param.csv"), kStep, log);
    EXPECT_EQ(r.highest, 0) << log.all();
    EXPECT_EQ(log.count("WARNING"), 0) << log.all();

    const auto want = readCsv(dir + "width_bins.csv"), wantStatus = readCsv(dir + "width_status.csv");
    ASSERT_EQ(r.status, wantStatus);
    ASSERT_EQ(r.bins.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(r.bins[i]["display_var"], want[i].at("display_var")) << i;
        for (const char* col : {"low", "high"}) EXPECT_EQ(std::stod(r.bins[i][col]), std::stod(want[i].at(col))) << i;
        EXPECT_NEAR(std::stod(r.bins[i]["woe"]), std::stod(want[i].at("woe")), 1e-14) << i;
    }

    // The same tables as test variables, for the brute force.
    std::map<std::string, TestVar> vars;
    std::vector<std::string> order;
    for (const Row& row : readCsv(dir + "width_fine.csv")) {
        const std::string name = row.at("display_var");
        if (!vars.count(name)) order.push_back(name);
        TestVar& v = vars[name];
        v.name = name;
        v.low.push_back(std::stod(row.at("low")));
        v.high.push_back(std::stod(row.at("high")));
        v.G.push_back(std::stoi(row.at("varG")));
        v.B.push_back(std::stoi(row.at("varB")));
        v.woe.push_back(std::stod(row.at("woe")));
        v.trend.push_back(std::stod(row.at("woetrend")));
    }
    for (const Row& p : readCsv(dir + "width_param.csv")) {
        TestVar& v = vars.at(p.at("display_var"));
        v.minBinG = std::stoi(p.at("minBinG")), v.minBinB = std::stoi(p.at("minBinB"));
        v.minBinTol = std::stoi(p.at("minBinTol")), v.maxBinTol = std::stoi(p.at("maxBinTol"));
        v.minBinWidth = std::stod(p.at("minBinWidth")), v.maxBinWidth = std::stod(p.at("maxBinWidth"));
        v.minBinDiff = std::stod(p.at("minBinDiff"));
        v.minnumbin = std::stoi(p.at("minnumbin")), v.maxnumbin = std::stoi(p.at("maxnumbin"));
        v.woetrend = std::stoi(p.at("woeTrend"));
    }
    ASSERT_EQ(order.size(), 14u);
    for (const std::string& name : order) {
        const BruteResult b = expectBruteForce(r, vars.at(name));
        EXPECT_TRUE(b.feasible) << name;
    }
    // The least losses of Melanoma (bad: died of melanoma) by the number of bins and minBinB.
    const std::map<std::string, double> least = {
        {"thick2", 0.31119261085487943}, {"thick4", 0.16947991630526701}, {"thick3b5", 0.27003429768605269}};
    for (const auto& [name, loss] : least)
        EXPECT_NEAR(bruteForce(withDefaults(vars.at(name)), 0.5).cost, loss, 1e-15) << name;
    // maxBinWidth 0 bounds no more than 1000 does.
    EXPECT_EQ(foundBins(r, vars.at("thick2")).runs, foundBins(r, vars.at("thick2w")).runs);
}

TEST(MorvenWidths, CoarseBinsAreAsWideAsTheySpan) {
    const std::vector<double> g3 = {0, 1.5, 2}, h3 = {1, 2, 3}, up3 = {0, 1, 2};
    struct Case {
        const char* id;
        TestVar var;
        const char* status;
        int bins;
    };
    std::vector<Case> cases;
    // Bins of one value each: [1, 1] and [2, 3] meet every bound (no binning of two bins did).
    cases.push_back({"one-value-each", fineBins("ones", {1, 2, 3}, {1, 2, 3}, {30, 20, 10}, {10, 20, 30}, up3),
                     "OPTIMAL", 2});
    cases.back().var.maxnumbin = 2;
    // A gap, a rising woetrend and falling weights of evidence: only the one bin [0, 3]
    // follows the trend, as it does without the gap (the trend used to be dropped, three bins).
    cases.push_back({"gap-trend", fineBins("gap", g3, h3, {40, 30, 20}, {10, 20, 30}, up3), "OPTIMAL", 1});
    cases.back().var.woetrend = 1;
    cases.push_back({"closed-trend", fineBins("closed", up3, h3, {40, 30, 20}, {10, 20, 30}, up3), "OPTIMAL", 1});
    cases.back().var.woetrend = 1;
    // Fine bins 1 wide, the variable 6 wide: bins of at most 2.5 (the variable used to be
    // refused for a bound below its width).
    const std::vector<double> l6 = {0, 1, 2, 3, 4, 5}, h6 = {1, 2, 3, 4, 5, 6}, t6 = {0, 1, 2, 3, 4, 5};
    const std::vector<int32_t> G6 = {40, 35, 30, 20, 12, 5}, B6 = {5, 10, 14, 22, 30, 41};
    cases.push_back({"below-span", fineBins("narrow", l6, h6, G6, B6, t6), "OPTIMAL", 3});
    cases.back().var.maxBinWidth = 2.5;
    cases.back().var.maxnumbin = 3;
    // A bound below a fine bin: no binning, refused before the search.
    cases.push_back({"below-fine-bin", fineBins("tight", l6, h6, G6, B6, t6), "INFEASIBLE", 0});
    cases.back().var.maxBinWidth = 0.9;
    // Missing: no bound.
    cases.push_back({"missing", fineBins("free", l6, h6, G6, B6, t6), "OPTIMAL", 2});
    cases.back().var.maxBinWidth = std::nan("");
    cases.back().var.maxnumbin = 2;

    std::vector<TestVar> vars;
    std::vector<ParamRow> params;
    for (const Case& c : cases) {
        vars.push_back(c.var);
        params.push_back(paramRowOf(c.var));
    }
    LogLines log;
    ProgramRun r = runProgram(fineTableOf(vars), paramTable(params), kStep, log);
    EXPECT_EQ(r.highest, 4) << log.all();   // the refused variable
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(statusOf(r, c.var.name), c.status);
        EXPECT_EQ(binsOf(r, c.var.name), c.bins);
        expectBruteForce(r, c.var);
    }
    EXPECT_EQ(log.count("Monotonicity"), 0) << log.all();
    EXPECT_EQ(log.count("WARNING: Variable tight is not processed because max bin width is infeasible."), 1)
        << log.all();
    const Found gap = foundBins(r, cases[1].var);
    ASSERT_EQ(gap.runs.size(), 1u);
    EXPECT_EQ(gap.runs[0], std::make_pair(0, 3));
}

// Random tables whose fine bins leave gaps or hold one value, with woetrend values that repeat
// and PARAM= rows that leave bounds at their defaults: every variable's status, trend and bins
// are the brute force's (the trend's sweep and its feasibility pass included).
TEST(MorvenWidths, RandomGappedTablesGiveTheBruteForcesBins) {
    std::mt19937_64 rng(20261217);
    std::vector<TestVar> vars;
    std::vector<ParamRow> params;
    for (int v = 0; v < 800; ++v) {
        vars.push_back(randomGappedVar(rng, "r" + std::to_string(v)));
        params.push_back(paramRowOf(vars.back()));
    }
    LogLines log;
    ProgramRun r = runProgram(fineTableOf(vars), paramTable(params), kStep, log);
    ASSERT_TRUE(r.binsWritten && r.statusWritten) << log.all();
    EXPECT_LE(r.highest, 4);
    int feasible = 0, dropped = 0, trended = 0, unique = 0, spanned = 0, keptShort = 0;
    for (const TestVar& v : vars) {
        const BruteResult want = expectBruteForce(r, v);
        feasible += want.feasible;
        dropped += want.trendDropped;
        trended += want.feasible && v.woetrend == 1 && !want.trendDropped;
        unique += want.feasible && want.optima == 1;
        // Bins that keep the trend through a join of the feasibility pass that does not follow it
        // (falls short by nothing or by less than the tolerance).
        if (want.feasible && v.woetrend == 1 && !want.trendDropped) {
            bool shortJoin = want.costs.size() > 1;
            for (size_t m = 1; m < want.bins.size(); ++m) {
                const auto [s, e] = want.bins[m];
                const int sg = v.trend[s] > v.trend[s - 1] ? 1 : -1;
                const double d = bruteWoe(v, 0.5, s, e) - bruteWoe(v, 0.5, want.bins[m - 1].first, s);
                shortJoin |= !(sg * (d - sg * v.minBinDiff) > 0);
            }
            keptShort += shortJoin;
        }
        // A bin over a gap or a bin of one value that the fine bins' widths added up refused.
        if (!want.feasible) continue;
        const TestVar w = withDefaults(v);
        for (const auto& [s, e] : want.bins) {
            double sum = 0;
            for (int q = s; q < e; ++q) sum += w.high[q] - w.low[q];
            if (w.high[e - 1] - w.low[s] > sum) {
                ++spanned;
                break;
            }
        }
    }
    // The random tables reach every kind of answer.
    EXPECT_GT(feasible, 300);
    EXPECT_GT(unique, 250);
    EXPECT_GT(dropped, 20);
    EXPECT_GT(trended, 100);
    EXPECT_GT(spanned, 100);
    EXPECT_GT(keptShort, 3);
    EXPECT_LT(feasible, 780);
}
