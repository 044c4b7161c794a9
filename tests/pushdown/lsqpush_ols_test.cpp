// zav_ols in the test server: the crossproducts, totals and extremes of its per-unit rows,
// added up, are numpy's (tests/oracles/pushdown_ls), for 2, 3 and 8 units and with the
// server's parallel workers computing the units' partial states.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/db/session.h"
#include "pg_server.h"

namespace {

// The lines of a fixture file, split at commas (the header line left out).
std::vector<std::vector<std::string>> csv(const std::string& name) {
    std::ifstream in(std::string(ZAV_SOURCE_DIR) + "/tests/oracles/pushdown_ls/" + name);
    std::vector<std::vector<std::string>> rows;
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream s(line);
        for (std::string x; std::getline(s, x, ',');) f.push_back(x);
        // getline yields no field after a final comma, so the empty last field is added by hand to
        // keep the number of fields that loadData indexes.
        if (line.back() == ',') f.push_back("");
        rows.push_back(f);
    }
    return rows;
}

// The oracle's values by name.
std::map<std::string, double> oracle() {
    std::map<std::string, double> m;
    for (auto& r : csv("xtwx.csv")) m[r[0]] = std::stod(r[1]);
    return m;
}

// Load data.csv into ols_t.
void loadData() {
    std::string ins = "drop table if exists ols_t; create table ols_t (id int, a varchar(2), x1 float8, x2 float8, "
                      "f float8, w float8, y float8); insert into ols_t values ";
    bool first = true;
    for (auto& r : csv("data.csv")) {
        // All rows go into one INSERT, with a comma before every row but the first. An empty x1
        // field becomes NULL, as nothing between two commas would be a syntax error; the other
        // numbers are pasted as they stand.
        ins += std::string(first ? "" : ",") + "(" + r[0] + ",'" + r[1] + "'," + (r[2].empty() ? "NULL" : r[2]) + "," +
               r[3] + "," + r[4] + "," + r[5] + "," + r[6] + ")";
        first = false;
    }
    serverSql(ins);
}

// The layout blob: E entries (p, q, r: 3 levels; x1; x1*x2; the target).
std::string layoutHex() {
    // Sixteen header words (64 bytes) come first, with the entry count 4 in word 0, then one word
    // per entry: the level count for the class, -1 for an interval. The three levels take two
    // design columns, r being 0 in both, so with the intercept, x1, x1*x2 and y there are six.
    int32_t w[16 + 4] = {4};
    w[16] = 3;
    w[17] = -1;
    w[18] = -1;
    w[19] = -1;
    std::string hex;
    const auto* b = reinterpret_cast<const uint8_t*>(w);
    static const char* d = "0123456789abcdef";
    // Bytes go out in memory order, high digit first: on a little-endian machine the word 4
    // becomes 04000000. The 20 words give 160 digits.
    for (size_t i = 0; i < sizeof w; ++i) hex += {d[b[i] >> 4], d[b[i] & 15]};
    return hex;
}

// Decodes the server's hex text form of a bytea. Reading starts at 2 to pass over the leading \x,
// so \x0400 gives the bytes 4 and 0.
std::vector<uint8_t> unhex(const std::string& t) {
    std::vector<uint8_t> out;
    for (size_t i = 2; i + 1 < t.size(); i += 2) out.push_back((uint8_t)std::stoi(t.substr(i, 2), nullptr, 16));
    return out;
}

struct Sums {
    double total[4] = {};
    double min = INFINITY, max = -INFINITY;
    std::vector<double> cp;
    int units = 0;
};

// The 4 must match both the array's length and the layout's entry count. The CASE yields the codes
// 0 to 2, and -1 for another or a NULL class value. Unnesting the returned array gives one result
// row per fetch, of which run needs just the unit and the packed bytes.
const char* kQuery =
    "select (r).ampnum, (r).res from (select unnest(syslib.zav_ols(1, 4, f, w, syslib.zav_tovbs(VARIADIC "
    "ARRAY[case a when 'p' then 0 when 'q' then 1 when 'r' then 2 else -1 end, x1, x1 * x2, y]::float8[]))) r "
    "from ols_t) s";

// The query over another table of the same columns.
std::string queryOf(const std::string& table) {
    std::string q = kQuery;
    return q.replace(q.rfind("from ols_t"), 10, "from " + table);
}

// Run the query (over table) in a session and add up its rows.
Sums run(zavh::db::Session& s, int units, const std::string& table = "ols_t") {
    std::string err;
    Sums out;
    // Six design columns packed as a lower triangle take 6 * 7 / 2 = 21 elements.
    out.cp.assign(21, 0.0);
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(s.exec("set zav.units = " + std::to_string(units), &err, true)) << err;
    EXPECT_TRUE(s.exec(queryOf(table), &err, true)) << err;
    std::set<int> amps;
    zavh::db::Row row;
    while (s.fetch(&row, &err) == 1) {
        amps.insert(std::stoi(*row[0]));
        auto res = unhex(*row[1]);
        int32_t h[16];
        // In the 64-byte header, word 1 holds the number of doubles that follow, word 4 their
        // offset in the packed matrix and word 13 the kind of row. The words are copied without a
        // swap, so the units must use this machine's byte order.
        std::memcpy(h, res.data(), 64);
        std::vector<double> v((size_t)h[1]);
        std::memcpy(v.data(), res.data() + 64, 8 * v.size());
        EXPECT_EQ(res.size(), 64 + 8 * v.size());
        if (h[13] == 1)
            for (int k = 0; k < 4; ++k) out.total[k] += v[(size_t)k];
        if (h[13] == 2) out.min = std::min(out.min, v[0]);
        if (h[13] == 4) out.max = std::max(out.max, v[0]);
        // The matrix may come in fragments: one with offset 15 and six values adds to elements 15
        // to 20, the row of y. Adding also merges the same element across units.
        if (h[13] == 32)
            for (size_t k = 0; k < v.size(); ++k) out.cp[(size_t)h[4] + k] += v[k];
    }
    out.units = (int)amps.size();
    return out;
}

class OlsServer : public ServerTest {
protected:
    OlsServer() : ServerTest("pushdown_ols") {}
};

// The tolerance is relative above 1 and absolute below: 2e-9 for a wanted 2000, 1e-12 for 0.5.
// Floating-point sums depend on the order of the additions, which changes with the number of
// units.
void expectClose(double got, double want, const std::string& what) {
    EXPECT_NEAR(got, want, 1e-12 * std::max(1.0, std::fabs(want))) << what;
}

}  // namespace

TEST_F(OlsServer, CrossproductsAreNumpysForAnyNumberOfUnits) {
    loadData();
    zavh::db::Session s;
    std::string err;
    ASSERT_TRUE(s.connect(pgServer().connectionString(), &err, true, zavh::db::SearchPath::User)) << err;
    ASSERT_TRUE(s.exec("select syslib.zav_buildvars('\\x" + layoutHex() + "'::bytea, 1)", &err, true)) << err;
    const auto o = oracle();
    // One upload serves all three runs, because the layout belongs to the session; run changes
    // just zav.units between them.
    for (int units : {2, 3, 8}) {
        Sums got = run(s, units);
        const std::string id = std::to_string(units) + " units";
        EXPECT_EQ(got.units, units) << id;
        for (int k = 0; k < 4; ++k) expectClose(got.total[k], o.at("total" + std::to_string(k + 1)), id + " total");
        EXPECT_EQ(got.min, o.at("min")) << id;
        EXPECT_EQ(got.max, o.at("max")) << id;
        for (size_t k = 0; k < got.cp.size(); ++k) expectClose(got.cp[k], o.at("cp" + std::to_string(k)), id + " cp" + std::to_string(k));
    }
}

TEST_F(OlsServer, ParallelWorkersComputeTheUnitsAlike) {
    loadData();
    zavh::db::Session s;
    std::string err;
    ASSERT_TRUE(s.connect(pgServer().connectionString(), &err, true, zavh::db::SearchPath::User)) << err;
    ASSERT_TRUE(s.exec("select syslib.zav_buildvars('\\x" + layoutHex() + "'::bytea, 1)", &err, true)) << err;
    // Zero costs and a zero size limit lead the planner to choose workers even for a small table.
    // With the leader kept out, the partial states come from worker processes and are merged in
    // another one.
    ASSERT_TRUE(s.exec("set parallel_setup_cost = 0; set parallel_tuple_cost = 0; set min_parallel_table_scan_size = 0; "
                       "set max_parallel_workers_per_gather = 2; set parallel_leader_participation = off",
                       &err, true))
        << err;
    ASSERT_TRUE(s.exec(std::string("explain ") + kQuery, &err, true)) << err;
    std::string plan;
    zavh::db::Row row;
    while (s.fetch(&row, &err) == 1) plan += *row[0] + "\n";
    // The plan is checked as well as the sums, since a serial plan would give the same sums and
    // show nothing about workers.
    EXPECT_NE(plan.find("Partial Aggregate"), std::string::npos) << plan;
    const auto o = oracle();
    Sums got = run(s, 3);
    for (size_t k = 0; k < got.cp.size(); ++k) expectClose(got.cp[k], o.at("cp" + std::to_string(k)), "cp" + std::to_string(k));
    expectClose(got.total[1], o.at("total2"), "total2");
}

TEST_F(OlsServer, RowsThatDoNotFitTheLayoutFail) {
    loadData();
    zavh::db::Session s;
    std::string err;
    ASSERT_TRUE(s.connect(pgServer().connectionString(), &err, true, zavh::db::SearchPath::User)) << err;
    EXPECT_FALSE(s.exec(kQuery, &err, true));
    EXPECT_NE(err.find("zav_ols: no layout was uploaded (zav_buildvars)"), std::string::npos) << err;
    ASSERT_TRUE(s.exec("select syslib.zav_buildvars('\\x" + layoutHex() + "'::bytea, 1)", &err, true)) << err;
    EXPECT_FALSE(s.exec("select syslib.zav_ols(1, 3, 1., 1., syslib.zav_tovbs(VARIADIC ARRAY[1, 2, 3]::float8[])) from ols_t",
                        &err, true));
    EXPECT_NE(err.find("zav_ols: rows of 3 values do not fit the uploaded layout of 4 entries"), std::string::npos) << err;
}

// Only a row's columns that are not 0 add products; a row with an infinite value still takes
// every product, so a 0 column times the infinite one is not a number, as the fit would have it.
TEST_F(OlsServer, AnInfiniteValueTakesEveryProduct) {
    serverSql("drop table if exists ols_t; create table ols_t (id int, a varchar(2), x1 float8, x2 float8, "
              "f float8, w float8, y float8); insert into ols_t values (1, 'p', 1, 2, 1, 1, 3), "
              "(2, 'q', 'Infinity', 1, 1, 1, 4), (3, 'r', 2, 0, 1, 1, 5)");
    zavh::db::Session s;
    std::string err;
    ASSERT_TRUE(s.connect(pgServer().connectionString(), &err, true, zavh::db::SearchPath::User)) << err;
    ASSERT_TRUE(s.exec("select syslib.zav_buildvars('\\x" + layoutHex() + "'::bytea, 1)", &err, true)) << err;
    for (int units : {2, 3}) {
        Sums got = run(s, units);
        // design columns: 1, p, q, x1, x1*x2, y; element (i, j) at i(i+1)/2 + j
        auto at = [&](int i, int j) { return got.cp[(size_t)(i * (i + 1) / 2 + j)]; };
        // Packed positions run row by row: (3, 1) is 3 * 4 / 2 + 1 = 7, and (5, 5) is the last,
        // 20.
        EXPECT_EQ(at(0, 0), 3) << units;
        EXPECT_EQ(at(1, 1), 1) << units;          // p: row 1 alone
        EXPECT_EQ(at(2, 2), 1) << units;          // q: row 2 alone
        EXPECT_TRUE(std::isnan(at(3, 1))) << units;   // x1 (infinite in row 2) times p (0 there)
        EXPECT_EQ(at(3, 2), INFINITY) << units;
        EXPECT_EQ(at(5, 3), INFINITY) << units;
        EXPECT_EQ(at(5, 5), 9 + 16 + 25) << units;
        EXPECT_EQ(at(5, 1), 3) << units;          // y times p: row 1 alone (rows 2 and 3 add 0)
        EXPECT_EQ(at(4, 4), INFINITY) << units;
    }
}

// The test server's own settings (scripts/pgtest.sh) run the query over a table of 30,000 rows
// (about 2MB) in parallel workers, with the sums of the query in one process.
TEST_F(OlsServer, ALargeTableRunsInTheServersParallelWorkers) {
    // SQL array subscripts start at 1, hence 1 + i % 3. The product i * 7919 is a 32-bit integer,
    // 237,570,000 at i = 30000, and would overflow beyond i = 271,181. ANALYZE gives the planner
    // its statistics before the plan is checked.
    serverSql("drop table if exists ols_big; create table ols_big as select i as id, "
              "(array['p', 'q', 'r'])[1 + i % 3]::varchar(2) as a, ((i * 37) % 101) / 10.0::float8 - 5 as x1, "
              "((i * 13) % 23) / 7.0::float8 as x2, (1 + i % 3)::float8 as f, (1 + i % 2)::float8 as w, "
              "((i * 7919) % 97) / 50.0::float8 + i % 5 as y from generate_series(1, 30000) as g(i); analyze ols_big");
    zavh::db::Session s;
    std::string err;
    ASSERT_TRUE(s.connect(pgServer().connectionString(), &err, true, zavh::db::SearchPath::User)) << err;
    ASSERT_TRUE(s.exec("select syslib.zav_buildvars('\\x" + layoutHex() + "'::bytea, 1)", &err, true)) << err;
    ASSERT_TRUE(s.exec("explain " + queryOf("ols_big"), &err, true)) << err;
    std::string plan;
    zavh::db::Row row;
    while (s.fetch(&row, &err) == 1) plan += *row[0] + "\n";
    EXPECT_NE(plan.find("Gather"), std::string::npos) << plan;
    EXPECT_NE(plan.find("Partial Aggregate"), std::string::npos) << plan;
    for (int units : {2, 3, 8}) {
        // The previous pass left this setting at 0, so the server's own value is restored first.
        // At 0 the same query then runs in one process as the reference.
        ASSERT_TRUE(s.exec("reset max_parallel_workers_per_gather", &err, true)) << err;
        Sums parallel = run(s, units, "ols_big");
        ASSERT_TRUE(s.exec("set max_parallel_workers_per_gather = 0", &err, true)) << err;
        Sums one = run(s, units, "ols_big");
        const std::string id = std::to_string(units) + " units";
        EXPECT_EQ(parallel.units, units) << id;
        // The third total is the number of rows; f would sum to 60,000 and w to 45,000.
        EXPECT_EQ(parallel.total[2], 30000) << id;
        for (int k = 0; k < 4; ++k) expectClose(parallel.total[k], one.total[k], id + " total");
        EXPECT_EQ(parallel.min, one.min) << id;
        EXPECT_EQ(parallel.max, one.max) << id;
        for (size_t k = 0; k < one.cp.size(); ++k) expectClose(parallel.cp[k], one.cp[k], id + " cp" + std::to_string(k));
    }
}
