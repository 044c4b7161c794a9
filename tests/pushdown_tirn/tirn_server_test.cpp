// The server's summary statistics (zav_tirn): its per-unit rows, added up, equal an independent
// computation of the same table (tests/oracles/pushdown_tirn) whatever the number of units and
// whether parallel workers fill the units; a query without variable information, or with values
// that do not match it, fails with its message.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "host/core/commands.h"
#include "host/db/rewrite.h"
#include "host/db/session.h"
#include "pg_server.h"

namespace {

// One variable entry of the information blob (the fields zav_tirn reads).
struct BlobVar {
    const char* name;
    char role, levelkind, valuekind;
    int width, storage;
    uint32_t flags;
};

// The information blob of variables, as hex for decode().
std::string blobHex(const std::vector<BlobVar>& vars) {
    std::vector<uint8_t> b(64 + 104 * vars.size(), 0);
    int32_t n = (int32_t)vars.size(), limit = 128;
    std::memcpy(&b[0], &n, 4);
    std::memcpy(&b[20], &limit, 4);
    for (size_t k = 0; k < vars.size(); ++k) {
        uint8_t* e = &b[64 + 104 * k];
        int32_t num = (int32_t)k, w = vars[k].width, s = vars[k].storage, nl = (int32_t)std::strlen(vars[k].name);
        std::memcpy(e, &num, 4);
        std::memcpy(e + 4, &w, 4);
        std::memcpy(e + 8, &s, 4);
        std::memcpy(e + 12, &nl, 4);
        std::memcpy(e + 20, &vars[k].flags, 4);
        e[28] = (uint8_t)vars[k].role;
        e[29] = (uint8_t)vars[k].levelkind;
        e[30] = (uint8_t)vars[k].valuekind;
        std::memcpy(e + 36, vars[k].name, (size_t)nl);
    }
    static const char* d = "0123456789abcdef";
    std::string h;
    for (uint8_t c : b) h += {d[c >> 4], d[c & 15]};
    return h;
}

// Split one CSV line (fields may be double-quoted).
std::vector<std::string> csvFields(const std::string& line) {
    std::vector<std::string> out(1);
    bool q = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (q) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') out.back() += '"', ++i;
            else if (c == '"') q = false;
            else out.back() += c;
        } else if (c == '"') {
            q = true;
        } else if (c == ',') {
            out.emplace_back();
        } else {
            out.back() += c;
        }
    }
    return out;
}

std::vector<std::vector<std::string>> readCsv(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::vector<std::string>> rows;
    std::string line;
    std::getline(in, line);   // header
    while (std::getline(in, line)) rows.push_back(csvFields(line));
    return rows;
}

std::string sqlText(const std::string& s) {
    std::string o = "'";
    for (char c : s) o += c == '\'' ? std::string("''") : std::string(1, c);
    return o + "'";
}

// Totals of the per-unit rows of one variable (or one level).
struct Totals {
    double freq = 0, miss = 0, min = NAN, max = NAN, s[4] = {0, 0, 0, 0};
    std::string raw;
    bool hasSums = false;
};

const char* kOracle = ZAV_SOURCE_DIR "/tests/oracles/pushdown_tirn/";

// The query that the summary push-down sends for the table tirn_data with the variables of
// readVariables(): vfmt the formatted class variables, vf the numeric inputs and targets (x, y
// and the numeric class variable g), vc the character class variable c.
const char* kQuery =
    "with tab1(frq, vfmt, vf, vc ) as ( select  \"f\" as \"frq\", zav_tovc(zav_put(\"g\", 'BEST12.'), "
    "zav_put(\"c\", '$6.')) as vfmt,  zav_tovbs( cast( \"x\" as float),  cast( \"y\" as float),  cast( \"g\" as "
    "float)) as vf,  zav_tovc(\"c\") as vc  from tirn_data ) select *  from table(zav_tirn(0, \"tab1\".\"frq\" , "
    "1.,  1,  \"tab1\".\"vfmt\" , \"tab1\".\"vc\",  \"tab1\".\"vf\",1)) as tf1(oType, oAmp, oName, oLevel,  "
    "orLevel, ofreq, omiss, oMaxx, oMinx, oSumx, oSumxx, oSumxxx, oSumxxxx) order by oType, oName;";

class SummaryFunction : public ::testing::Test {
protected:
    void SetUp() override {
        zavh::hostInit();
        std::string e;
        ASSERT_TRUE(s.connect(pgServer().connectionString(), &e, true, zavh::db::SearchPath::User)) << e;
        static bool loaded = false;
        if (!loaded) {
            std::string sql = "DROP TABLE IF EXISTS tirn_data; CREATE TABLE tirn_data (x float8, y float8, g float8, "
                              "c varchar(6), f float8); INSERT INTO tirn_data VALUES ";
            int n = 0;
            for (const auto& r : readCsv(std::string(kOracle) + "data.csv")) {
                auto num = [](const std::string& v) { return v.empty() ? std::string("NULL") : v; };
                sql += (n++ ? ", (" : "(") + num(r[0]) + ", " + num(r[1]) + ", " + num(r[2]) + ", " +
                       (r[3] == "\\N" ? std::string("NULL") : sqlText(r[3])) + ", " + num(r[4]) + ")";
            }
            serverSql(sql);
            loaded = true;
        }
    }
    void native(const std::string& sql) {
        std::string e;
        ASSERT_TRUE(s.exec(sql, &e, true)) << sql << "\n" << e;
    }
    // The variables of the table: x and y interval, g numeric class, c character class, all
    // class variables formatted.
    void readVariables() {
        native("select zav_buildvars(decode('" +
               blobHex({{"x", 'I', 'I', 'N', 12, 8, 0},
                        {"f", 'F', 'I', 'N', 12, 8, 0},
                        {"y", 'I', 'I', 'N', 12, 8, 0},
                        {"g", 'I', 'C', 'N', 12, 8, 1},
                        {"c", 'T', 'C', 'C', 6, 6, 1}}) +
               "', 'hex'), 1)");
    }
    // Run the query; the per-unit rows added up by variable and level, and the units seen.
    std::map<std::string, Totals> run(std::set<int>* units) {
        std::string e;
        EXPECT_TRUE(s.exec(kQuery, &e)) << e;
        std::map<std::string, Totals> t;
        zavh::db::Row r;
        auto d = [&](int k) { return r[(size_t)k] ? std::stod(*r[(size_t)k]) : NAN; };
        while (s.fetch(&r, &e) == 1) {
            EXPECT_TRUE(r[0] && r[1]);
            units->insert(std::stoi(*r[1]));
            std::string key = *r[0] + "," + r[2].value_or("") + "," + r[3].value_or("");
            // levels of one key in several units: the same key text (upper case) joins them
            std::string k = key;
            for (char& c : k) c = (char)std::toupper((unsigned char)c);
            Totals& x = t[k];
            x.freq += d(5);
            x.miss += d(6);
            if (!std::isnan(d(7))) x.max = std::isnan(x.max) ? d(7) : std::max(x.max, d(7));
            if (!std::isnan(d(8))) x.min = std::isnan(x.min) ? d(8) : std::min(x.min, d(8));
            for (int j = 0; j < 4; ++j)
                if (!std::isnan(d(9 + j))) x.s[j] += d(9 + j), x.hasSums = true;
            if (r[4] && (x.raw.empty() || *r[4] < x.raw)) x.raw = *r[4];
        }
        return t;
    }
    zavh::db::Session s;
};

// The rows added up equal the oracle's statistics, for 2, 3 and 8 units, with parallel workers.
TEST_F(SummaryFunction, UnitsAddUpToTheTablesStatistics) {
    native("SET parallel_setup_cost = 0; SET parallel_tuple_cost = 0; SET min_parallel_table_scan_size = 0; "
           "SET max_parallel_workers_per_gather = 3");
    readVariables();
    auto expected = readCsv(std::string(kOracle) + "expected.csv");
    for (int n : {2, 3, 8}) {
        native("SET zav.units = " + std::to_string(n));
        std::set<int> units;
        auto got = run(&units);
        EXPECT_EQ(units.size(), (size_t)n) << n;
        EXPECT_EQ(*units.begin(), 0);
        EXPECT_EQ(*units.rbegin(), n - 1);
        size_t matched = 0;
        for (const auto& x : expected) {
            std::string k = x[0] + "," + x[1] + "," + x[2];
            for (char& c : k) c = (char)std::toupper((unsigned char)c);
            if (x[0] == "T") k = "T,,";
            SCOPED_TRACE(k + " with " + std::to_string(n) + " units");
            auto it = got.find(k);
            ASSERT_NE(it, got.end());
            ++matched;
            const Totals& g = it->second;
            auto num = [](const std::string& v) { return v.empty() ? NAN : std::stod(v); };
            EXPECT_EQ(g.freq, num(x[4]));
            EXPECT_EQ(g.miss, num(x[5]));
            if (x[0] == "T") {
                EXPECT_EQ(g.s[0], num(x[8]));
                continue;
            }
            if (!x[6].empty()) {
                EXPECT_EQ(g.min, num(x[6]));
                EXPECT_EQ(g.max, num(x[7]));
            }
            if (!x[8].empty()) {
                ASSERT_TRUE(g.hasSums);
                for (int j = 0; j < 4; ++j) EXPECT_NEAR(g.s[j], num(x[8 + j]), 1e-13 * std::fabs(num(x[8 + j]))) << j;
            }
            if (!x[3].empty()) {
                EXPECT_EQ(g.raw, x[3]);
            }
        }
        EXPECT_EQ(matched, got.size());   // no level the oracle does not know
    }
    // The plan fills the units in parallel workers (a partial aggregate under a gather).
    std::vector<std::string> stmts;
    std::string e;
    ASSERT_TRUE(zavh::db::rewriteSql(kQuery, &stmts, &e)) << e;
    ASSERT_EQ(stmts.size(), 1u);
    ASSERT_TRUE(s.exec("EXPLAIN " + stmts[0], &e, true)) << e;
    std::string plan;
    zavh::db::Row r;
    while (s.fetch(&r, &e) == 1) plan += r[0].value_or("") + "\n";
    EXPECT_NE(plan.find("Partial Aggregate"), std::string::npos) << plan;
    EXPECT_NE(plan.find("Gather"), std::string::npos) << plan;
}

// Each level's text is the same whichever row came first: the smallest of its texts.
TEST_F(SummaryFunction, LevelTextsDoNotDependOnRowOrder) {
    readVariables();
    native("SET zav.units = 2");
    std::set<int> units;
    auto a = run(&units);
    native("CREATE TEMPORARY TABLE tirn_keep AS SELECT * FROM tirn_data; DELETE FROM tirn_data; "
           "INSERT INTO tirn_data SELECT * FROM tirn_keep ORDER BY c DESC NULLS FIRST, x DESC");
    auto b = run(&units);
    native("DELETE FROM tirn_data; INSERT INTO tirn_data SELECT * FROM tirn_keep");
    ASSERT_EQ(a.size(), b.size());
    for (const auto& [k, x] : a) {
        ASSERT_TRUE(b.count(k)) << k;
        EXPECT_EQ(x.raw, b[k].raw) << k;
        EXPECT_EQ(x.freq, b[k].freq) << k;
    }
}

TEST_F(SummaryFunction, Failures) {
    struct Case {
        const char* id;
        std::string setup;       // SQL run first (native)
        std::string message;     // expected in the error
    };
    const Case cases[] = {
        {"no-variable-information", "",
         "zav_tirn: no variable information was read (zav_buildvars) in this session"},
        {"numeric-values-mismatch",
         "select zav_buildvars(decode('" + blobHex({{"x", 'I', 'I', 'N', 12, 8, 0}, {"f", 'F', 'I', 'N', 12, 8, 0},
                                                    {"g", 'I', 'C', 'N', 12, 8, 1}, {"c", 'T', 'C', 'C', 6, 6, 1}}) +
             "', 'hex'), 1)",
         "zav_tirn: the numeric values do not match the variable information (2 expected)"},
        {"formatted-values-mismatch",
         "select zav_buildvars(decode('" + blobHex({{"x", 'I', 'I', 'N', 12, 8, 0}, {"y", 'I', 'I', 'N', 12, 8, 0},
                                                    {"g", 'I', 'C', 'N', 12, 8, 0}, {"c", 'T', 'C', 'C', 6, 6, 1}}) +
             "', 'hex'), 1)",
         "zav_tirn: the formatted values do not match the variable information (1 expected)"},
        {"character-values-mismatch",
         "select zav_buildvars(decode('" + blobHex({{"x", 'I', 'I', 'N', 12, 8, 0}, {"y", 'I', 'I', 'N', 12, 8, 0},
                                                    {"g", 'I', 'C', 'N', 12, 8, 1}, {"c", 'T', 'C', 'C', 6, 6, 1},
                                                    {"d", 'I', 'C', 'C', 6, 6, 0}}) +
             "', 'hex'), 1)",
         "zav_tirn: the character values do not match the variable information (2 expected)"},
        {"blob-too-short", "select zav_buildvars(decode('05000000', 'hex'), 1)",
         "zav_tirn: the variable information is not a TIRNINFO blob"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        zavh::db::Session fresh;
        std::string e;
        ASSERT_TRUE(fresh.connect(pgServer().connectionString(), &e, true, zavh::db::SearchPath::User)) << e;
        if (!c.setup.empty()) {
            ASSERT_TRUE(fresh.exec(c.setup, &e, true)) << e;
        }
        EXPECT_FALSE(fresh.exec(kQuery, &e));
        EXPECT_NE(e.find(c.message), std::string::npos) << e;
    }
}

}  // namespace
