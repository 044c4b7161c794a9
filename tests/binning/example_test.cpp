// The example tables (German credit data) binned in a context filled by the test, against the
// bins that an independent dynamic programme in R found (tests/oracles/binning).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "binning/morven_run.h"
#include "fixture.h"

namespace {

// A CSV file of simple fields (quoted texts without quotes inside, numbers): its rows by
// column name.
std::vector<std::map<std::string, std::string>> readCsv(const std::string& path) {
    // A path that cannot be opened gives no rows instead of an error, because the first getline
    // below fails. The size assertions at the start of the test turn that into a failure for the
    // two input tables.
    std::ifstream in(path);
    std::vector<std::map<std::string, std::string>> rows;
    std::string line;
    auto split = [](const std::string& l) {
        std::vector<std::string> f;
        std::stringstream ss(l);
        std::string x;
        while (std::getline(ss, x, ',')) {
            // The carriage return has to go before the quotes: substr drops the first and last
            // characters unseen, so with "x" and a trailing \r it would remove the \r and leave
            // the closing quote.
            if (!x.empty() && x.back() == '\r') x.pop_back();
            if (x.size() >= 2 && x.front() == '"') x = x.substr(1, x.size() - 2);
            f.push_back(x);
        }
        return f;
    };
    if (!std::getline(in, line)) return rows;
    std::vector<std::string> head = split(line);
    while (std::getline(in, line)) {
        std::vector<std::string> f = split(line);
        std::map<std::string, std::string> row;
        // A row shorter than the header lacks its last columns. Looking one up later with [] gives
        // an empty text, on which stoi and stod throw.
        for (size_t c = 0; c < head.size() && c < f.size(); ++c) row[head[c]] = f[c];
        rows.push_back(row);
    }
    return rows;
}

const std::string kDir = std::string(ZAV_SOURCE_DIR);

}  // namespace

TEST(BinningExample, GermanCreditTablesGiveTheBinsOfTheOracle) {
    auto fine = readCsv(kDir + "/examples/german_fine.csv");
    auto param = readCsv(kDir + "/examples/german_param.csv");
    auto want = readCsv(kDir + "/tests/oracles/binning/german_bins.csv");
    auto wantStatus = readCsv(kDir + "/tests/oracles/binning/german_status.csv");
    ASSERT_EQ(fine.size(), 43u);
    ASSERT_EQ(param.size(), 4u);

    // The variables as the DATA= reader makes them, with the PARAM= defaults applied.
    std::vector<TestVar> vars;
    // Summed over the rows of all variables, so with counts of 0 or more it is at least the total
    // of any single one.
    int64_t grand = 0;
    for (auto& r : fine) grand += std::stoll(r["varG"]) + std::stoll(r["varB"]);
    for (auto& r : fine) {
        // A change of name starts a new variable, so the rows of one variable must be adjacent and
        // in bin order.
        if (vars.empty() || vars.back().name != r["display_var"]) {
            vars.emplace_back();
            vars.back().name = r["display_var"];
        }
        TestVar& v = vars.back();
        v.low.push_back(std::stod(r["low"]));
        v.high.push_back(std::stod(r["high"]));
        v.G.push_back(std::stoi(r["varG"]));
        v.B.push_back(std::stoi(r["varB"]));
        v.woe.push_back(std::stod(r["woe"]));
        v.trend.push_back(std::stod(r["woetrend"]));
    }
    // Matched by name, so the order of vars stays that of the fine table whatever the order of
    // param.
    for (auto& p : param)
        for (TestVar& v : vars)
            if (v.name == p["display_var"]) {
                double width = 0;
                // Fine bins 0 to 10 and 10 to 25 would give 25, the limit used when maxBinWidth is
                // 0.
                for (int r = 0; r < v.n(); ++r) width += v.high[r] - v.low[r];
                v.minBinG = std::stoi(p["minBinG"]);
                v.minBinB = std::stoi(p["minBinB"]);
                v.minBinTol = std::stoi(p["minBinTol"]);
                v.maxBinTol = std::stoi(p["maxBinTol"]) == 0 ? (int32_t)grand : std::stoi(p["maxBinTol"]);
                v.minBinWidth = std::stod(p["minBinWidth"]);
                v.maxBinWidth = std::stod(p["maxBinWidth"]) == 0 ? width : std::stod(p["maxBinWidth"]);
                v.minBinDiff = std::stod(p["minBinDiff"]);
                v.minnumbin = std::stoi(p["minnumbin"]) == 0 ? 1 : std::stoi(p["minnumbin"]);
                // 0 becomes the row count of the whole table, 43, not the variable's own number of
                // fine bins.
                v.maxnumbin = std::stoi(p["maxnumbin"]) == 0 ? (int32_t)fine.size() : std::stoi(p["maxnumbin"]);
                v.woetrend = std::stoi(p["woeTrend"]);
            }

    TestCtx t(vars);
    std::vector<std::vector<TestCtx::Bin>> bins(vars.size());
    runWithKaldera(t, [&] {
        morVen_BinAll(&t.ctx);
        for (size_t v = 0; v < vars.size(); ++v) bins[v] = t.bins((int)v);
    });

    // One index runs through the oracle's bins across all variables, so both sides must list
    // variables in the same order.
    size_t row = 0;
    for (size_t v = 0; v < vars.size(); ++v) {
        EXPECT_EQ(t.ctx.statuses[v], MORVEN_OPTIMAL) << vars[v].name;
        EXPECT_EQ(wantStatus[v]["status"], "OPTIMAL");
        for (const auto& b : bins[v]) {
            ASSERT_LT(row, want.size());
            EXPECT_EQ(want[row]["display_var"], vars[v].name);
            // Bounds must match exactly; only the weight of evidence gets a tolerance.
            EXPECT_EQ(b.low, std::stod(want[row]["low"])) << vars[v].name << " bin " << row;
            EXPECT_EQ(b.high, std::stod(want[row]["high"])) << vars[v].name << " bin " << row;
            EXPECT_NEAR(b.woe, std::stod(want[row]["woe"]), 1e-14) << vars[v].name << " bin " << row;
            ++row;
        }
    }
    // Catches too few bins; the ASSERT_LT above catches too many.
    EXPECT_EQ(row, want.size());
}
