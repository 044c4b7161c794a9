// Levels, their order, frequencies and smallest raw values, and the ranges of the continuous
// variables, counted over real data (airquality with formats, blanks, missing values and level
// texts that differ in leading blanks or case; esoph; birthwt) in the calling thread and on 1, 2,
// 3 and 8 threads, against R's table() of the formatted values (tests/oracles/levelize).
#include <cmath>
#include <map>
#include <string>

#include "host/core/options.h"
#include "lvfixture.h"

using namespace lvtest;

namespace {

// The designs of the oracle script.
struct Design {
    const char* id;
    Spec spec;
};
std::vector<Design> oracleDesigns() {
    return {
        {"aq", {"T.AQ", {"Month", "Wind", "mname"}, "Month Wind mname Temp Ozone"}},
        {"aqf", {"T.AQ", {"Month", "Wind", "mname"}, "Month Wind mname Temp", "", "f"}},
        {"esoph", {"T.ESOPH", {"agegp", "alcgp", "tobgp"}, "agegp alcgp tobgp ncontrols"}},
        {"bwt", {"T.BWT", {"race", "smoke", "ht", "ui", "ftv"}, "race smoke ht ui ftv age lwt"}},
    };
}

// The oracle's levels of a design: per variable, in model order.
std::map<std::string, std::vector<Level>> oracleLevels(const std::string& design) {
    Table t = readFixture("levelize/levels.csv");
    std::map<std::string, std::vector<Level>> out;
    for (const auto& r : t.rows) {
        if (r[(size_t)t.col("design")] != design) continue;
        Level l;
        l.text = r[(size_t)t.col("text")];
        l.freq = std::stoll(r[(size_t)t.col("freq")]);
        l.raw = r[(size_t)t.col("raw")];
        out[r[(size_t)t.col("var")]].push_back(l);
    }
    return out;
}

// Whether two raw values are equal: numbers by value, texts as they are.
bool sameRaw(const std::string& a, const std::string& b) {
    char* ea = nullptr;
    char* eb = nullptr;
    double x = std::strtod(a.c_str(), &ea), y = std::strtod(b.c_str(), &eb);
    if (!a.empty() && !b.empty() && *ea == 0 && *eb == 0) return x == y;
    return a == b;
}

void expectOracle(const Result& r, const std::string& design, const std::string& id) {
    ASSERT_EQ(r.rc, 0) << id << "\n" << r.logText();
    auto want = oracleLevels(design);
    ASSERT_FALSE(want.empty()) << id;
    for (const auto& [var, levels] : want) {
        auto it = r.levels.find(var);
        ASSERT_NE(it, r.levels.end()) << id << " " << var;
        const auto& got = it->second;
        ASSERT_EQ(got.size(), levels.size()) << id << " " << var;
        for (size_t k = 0; k < levels.size(); ++k) {
            EXPECT_EQ(got[k].text, levels[k].text) << id << " " << var << " position " << k;
            EXPECT_EQ(got[k].freq, levels[k].freq) << id << " " << var << " " << levels[k].text;
            EXPECT_TRUE(sameRaw(got[k].raw, levels[k].raw)) << id << " " << var << " " << levels[k].text << ": raw "
                                                            << got[k].raw << " vs " << levels[k].raw;
        }
        // REF=LAST (the default) is the last level in model order.
        EXPECT_EQ(r.ref.at(var), (int32_t)levels.size() - 1) << id << " " << var;
    }
    Table t = readFixture("levelize/ranges.csv");
    for (const auto& row : t.rows) {
        if (row[(size_t)t.col("design")] != design) continue;
        const std::string var = row[(size_t)t.col("var")];
        auto it = r.ranges.find(var);
        ASSERT_NE(it, r.ranges.end()) << id << " " << var;
        EXPECT_EQ(it->second.first, std::stod(row[(size_t)t.col("min")])) << id << " " << var;
        EXPECT_EQ(it->second.second, std::stod(row[(size_t)t.col("max")])) << id << " " << var;
    }
}

}  // namespace

// Every design, in the calling thread and on 1, 2, 3 and 8 threads: the same levels, order,
// frequencies, raw values and ranges as the independent count.
TEST_F(LevelizeTest, LevelsEqualAnIndependentCount) {
    writeOracleData();
    for (const Design& des : oracleDesigns())
        for (int threads : {0, 1, 2, 3, 8}) {
            std::string id = std::string(des.id) + "/threads=" + std::to_string(threads);
            Spec s = des.spec;
            s.threads = threads;
            if (threads) zavh::setOption("DBGOPT", "zlvthreads=" + std::to_string(threads), nullptr);
            Result r = countLevels(s);
            EXPECT_EQ(r.threadsUsed, threads ? 1 : 0) << id;
            expectOracle(r, des.id, id);
            EXPECT_EQ(r.stepcode, 0) << id << "\n" << r.logText();
        }
}
