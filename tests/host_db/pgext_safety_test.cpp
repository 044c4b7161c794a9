// The server extension called by a role without privileges of its own (a member of zav_users,
// as the install step makes them): crafted sizes and counts in the uploaded blobs and the rows
// end in an ERROR, never in a crash of the server; a bounded random run calls every function
// with random arguments and blobs and checks that the server stays up after each call.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "host/core/commands.h"
#include "host/db/session.h"
#include "pg_server.h"

namespace {

const char* const kPlain = "zav_plain";
const char* const kPlainPassword = "plain-7f3a9c";

// The role of the tests: login, no privileges but membership of zav_users (made again after a
// crash, whose recovery may lose the last commits of the test server, which commits without
// waiting).
bool made = false;
void makePlainRole() {
    if (made) return;
    serverSql(std::string("drop role if exists ") + kPlain + "; create role " + kPlain + " login password '" +
                  kPlainPassword + "'; grant zav_users to " + kPlain,
              true);
    made = true;
}

std::string plainConnection() {
    const PgServer& s = pgServer();
    return "SERVER=" + s.dir + ";PORT=" + s.port + ";UID=" + kPlain + ";PWD=" + kPlainPassword + ";DBNAME=" +
           s.database + ";";
}

// A blob as an SQL value.
std::string bytesSql(const std::vector<uint8_t>& b) {
    static const char kHex[] = "0123456789abcdef";
    std::string s = "decode('";
    for (uint8_t c : b) {
        s += kHex[c >> 4];
        s += kHex[c & 15];
    }
    return s + "', 'hex')";
}

void put32(std::vector<uint8_t>* b, int32_t v) {
    uint8_t x[4];
    std::memcpy(x, &v, 4);
    b->insert(b->end(), x, x + 4);
}

void putDouble(std::vector<uint8_t>* b, double v) {
    uint8_t x[8];
    std::memcpy(x, &v, 8);
    b->insert(b->end(), x, x + 8);
}

// A blob of 16 header words (those given first, the rest 0) and int32 entries.
std::vector<uint8_t> layout(std::vector<int32_t> head, const std::vector<int32_t>& entries) {
    head.resize(16, 0);
    std::vector<uint8_t> b;
    for (int32_t h : head) put32(&b, h);
    for (int32_t e : entries) put32(&b, e);
    return b;
}

// A TIRNINFO blob of one variable, a character class input "a" of the given formatted width and
// storage length.
std::vector<uint8_t> tirnBlob(int32_t width, int32_t storage) {
    std::vector<uint8_t> b = layout({1}, {});
    std::vector<uint8_t> entry(104, 0);
    const int32_t namelen = 1;
    std::memcpy(&entry[4], &width, 4);
    std::memcpy(&entry[8], &storage, 4);
    std::memcpy(&entry[12], &namelen, 4);
    entry[28] = 'I';
    entry[29] = 'C';
    entry[30] = 'C';
    entry[36] = 'a';
    b.insert(b.end(), entry.begin(), entry.end());
    return b;
}

class ServerSafety : public ::testing::Test {
protected:
    void SetUp() override {
        zavh::hostInit();
        makePlainRole();
        std::string e;
        ASSERT_TRUE(s.connect(plainConnection(), &e, true, zavh::db::SearchPath::User)) << e;
    }
    // Run a statement that must end in an ERROR; the server must still answer afterwards.
    void refused(const std::string& id, const std::string& sql, const std::string& message) {
        std::string e;
        EXPECT_FALSE(s.exec(sql, &e, true)) << id << ": the statement was not refused";
        EXPECT_NE(e.find(message), std::string::npos) << id << ": " << e;
        EXPECT_EQ(e.find("server closed the connection"), std::string::npos) << id << ": the server crashed: " << e;
        alive(id);
    }
    // The server answers after a call; when it does not (it crashed and restarted), the test
    // fails and connects again, so that the cases after it still run.
    void alive(const std::string& id) {
        std::string e;
        zavh::db::Row r;
        if (s.exec("select 1", &e, true) && s.fetch(&r, &e) == 1) return;
        ADD_FAILURE() << id << ": the server did not answer after the call (it crashed): " << e;
        for (int i = 0; i < 100 && !s.connect(plainConnection(), &e, true, zavh::db::SearchPath::User); ++i) {
            usleep(100000);
            made = false;
            std::string ignored;
            if (adminSql("select 1", &ignored)) makePlainRole();
        }
    }
    zavh::db::Session s;
};

}  // namespace

// Mended: zav_ols added the uploaded level counts in 32 bits, so counts of 2147483647 wrapped
// to a small number of columns and a row was written past its buffer (the server aborted and
// every session was killed).
TEST_F(ServerSafety, CraftedCountsEndInAnError) {
    std::string e;
    // zav_ols: two level counts of 2147483647.
    ASSERT_TRUE(s.exec("select syslib.zav_buildvars(" + bytesSql(layout({4}, {2147483647, 2147483647, 4, -1})) + ", 1)",
                       &e, true))
        << e;
    refused("ols-wrapped-columns", "select syslib.zav_ols(1, 4, 1.0, 1.0, syslib.zav_tovb(0, 0, 0, 1.5))",
            "design columns are too many");
    // zav_pelto: 42,950 terms whose columns add up to 2^32 + 9.
    std::vector<int32_t> pel(42949, 100000);
    pel.push_back(67305);
    ASSERT_TRUE(s.exec("select syslib.zav_buildqmvars(" + bytesSql(layout({(int32_t)pel.size()}, pel)) + ", 1)", &e, true))
        << e;
    refused("pelto-wrapped-columns",
            "select syslib.zav_pelto(1, 42950, 1.0, 1.0, syslib.zav_tovbs(variadic array_fill(0::float8, array[42950])))",
            "columns are more than 20000");
    // zav_peltor2: 21,475 class inputs of 100,000 levels: 2 x 100000 x 21475 sums wrap.
    {
        const int32_t n = 21475;
        std::vector<uint8_t> b = layout({0, 0, 0, n, n}, std::vector<int32_t>((size_t)n, 100000));
        while (b.size() % 8) b.push_back(0);
        for (int32_t k = 0; k < 3 * n; ++k) putDouble(&b, 0.0);
        ASSERT_TRUE(s.exec("select syslib.zav_buildvars(" + bytesSql(b) + ", 1)", &e, true)) << e;
        refused("peltor2-wrapped-sums",
                "select syslib.zav_peltor2(1, 21476, 1.0, 1.0, syslib.zav_tovbs(variadic array_fill(0::float8, "
                "array[21476])))",
                "the sums are too many");
    }
    // zav_tirn: a formatted width of 2147483647 would pad every level to 2 GB.
    {
        ASSERT_TRUE(s.exec("select syslib.zav_buildvars(" + bytesSql(tirnBlob(2147483647, 8)) + ", 1)", &e, true)) << e;
        refused("tirn-width", "select syslib.zav_tirn(1, 1.0, 1.0, 1, null, syslib.zav_tovc('x'), null)",
                "formatted width");
    }
    // zav_korva: a target of 2147483647 levels.
    {
        std::vector<uint8_t> b = layout({1, 2, 0, 0}, {});
        putDouble(&b, 0.0);
        put32(&b, 0);
        put32(&b, 2147483647);
        ASSERT_TRUE(s.exec("select syslib.zav_buildvars(" + bytesSql(b) + ", 1)", &e, true)) << e;
        refused("korva-target-levels", "select syslib.zav_korva(1, 2, 1.0, 1.0, syslib.zav_tovb(0))",
                "information blob is malformed");
    }
}

// A call whose state the bound refuses: the statements that set it up, the call, and the start and
// the end of its message (the size asked stands between them).
struct BoundCase {
    const char* id;
    std::vector<std::string> setup;
    std::string call;
    std::string message, messageEnd;
};

// Run the cases in a session: each call ends in an ERROR with its message, the server stays up.
void refusedStates(zavh::db::Session& s, const std::vector<BoundCase>& cases) {
    for (const BoundCase& c : cases) {
        std::string e;
        for (const std::string& sql : c.setup) ASSERT_TRUE(s.exec(sql, &e, true)) << c.id << ": " << sql << "\n" << e;
        EXPECT_FALSE(s.exec(c.call, &e, true)) << c.id << ": the call was not refused";
        EXPECT_EQ(e.substr(0, c.message.size()), c.message) << c.id;
        EXPECT_EQ(e.size() >= c.messageEnd.size() ? e.substr(e.size() - c.messageEnd.size()) : e, c.messageEnd) << c.id;
        zavh::db::Row r;
        ASSERT_TRUE(s.exec("select 1", &e, true) && s.fetch(&r, &e) == 1) << c.id << ": the server did not answer: " << e;
    }
}

// A KORWEIGHTS blob of mode 3: a binary target and `terms` interval terms in the model.
std::vector<uint8_t> korvaBlob(int32_t terms) {
    std::vector<uint8_t> b = layout({terms + 1, terms + 1, 3, 0}, {});
    for (int32_t k = 0; k <= terms; ++k) putDouble(&b, 0.0);
    for (int32_t k = 0; k < terms; ++k) put32(&b, 2147483647);
    put32(&b, 2);
    return b;
}

// Mended: a layout of a few bytes asked a server function for a state of gigabytes (the level
// layout of the first case made zav_pelto allocate 6.4 GB in one server process; the kernel
// killed it and the server ended every session). Each state is sized before it is allocated,
// and one larger than zav.max_state_size (256MB unless a superuser sets it) ends in an ERROR.
TEST_F(ServerSafety, StatesPastTheBoundEndInAnError) {
    const std::string bound = ", more than zav.max_state_size allows (268435456 bytes)";
    const std::vector<BoundCase> cases = {
        {"pelto-20000-columns",
         {"set zav.units = 4",
          "select syslib.zav_buildqmvars(decode('01000000' || repeat('00', 60) || '1f4e0000', 'hex'), 1)"},
         "select syslib.zav_pelto(1, 1, 1, 1, decode('0100000053000000' || '0000000000000000', 'hex'))",
         "zav_pelto: the state would take 6400480276 bytes" + bound, ""},
        {"ols-4000-columns-8-units",
         {"set zav.units = 8", "select syslib.zav_buildvars(" + bytesSql(layout({2}, {3999, -1})) + ", 1)"},
         "select syslib.zav_ols(1, 2, 1.0, 1.0, syslib.zav_tovb(0, 1.5))",
         "zav_ols: the state would take 512128552 bytes" + bound, ""},
        {"korva-hessian-of-6000",
         {"set zav.units = 4", "select syslib.zav_buildvars(" + bytesSql(korvaBlob(5999)) + ", 1)"},
         "select syslib.zav_korva(1, 6000, 1.0, 1.0, syslib.zav_tovb(variadic array_fill(0::float8, array[6000])))",
         "zav_korva: the state would take 576384408 bytes" + bound, ""},
        // a character class variable of width and storage length 32767 over 40,000 distinct values:
        // the state grows level by level until the bound stops it
        {"tirn-levels-of-width-32767",
         {"set zav.units = 4", "select syslib.zav_buildvars(" + bytesSql(tirnBlob(32767, 32767)) + ", 1)"},
         "select syslib.zav_tirn(1, 1.0, 1.0, 1, null, syslib.zav_tovc(g::text), null) from generate_series(1, 40000) g",
         "zav_tirn: the state would take ", bound},
    };
    refusedStates(s, cases);
    std::string e;
    s.exec("reset zav.units", &e, true);
}

// The bound is a superuser's: set lower in a superuser's session it refuses the smaller states of
// every function (the blob that zav_buildvars keeps, zav_peltor2's sums, zav_level's levels);
// a member of zav_users cannot raise it.
TEST_F(ServerSafety, OnlyASuperuserSetsTheBound) {
    zavh::db::Session admin;
    std::string e;
    ASSERT_TRUE(admin.connect(pgServer().adminConnectionString(), &e, false, zavh::db::SearchPath::User)) << e;
    // A state travels between the server's processes as one value: the bound stays below 1GB.
    ASSERT_TRUE(admin.exec("select syslib.zav_put(1::float8, 'BEST12.')", &e, true)) << e;
    EXPECT_FALSE(admin.exec("set zav.max_state_size = '1024MB'", &e, true));
    EXPECT_EQ(e, "1048576 kB is outside the valid range for parameter \"zav.max_state_size\" (1024 .. 1047552)");
    std::vector<uint8_t> r2 = layout({0, 0, 0, 1, 1}, {100000});
    while (r2.size() % 8) r2.push_back(0);
    for (int k = 0; k < 3; ++k) putDouble(&r2, 0.0);
    const std::string bound = ", more than zav.max_state_size allows (1048576 bytes)";
    const std::vector<BoundCase> cases = {
        {"buildvars-blob",
         {"set zav.max_state_size = '1MB'"},
         "select syslib.zav_buildvars(decode(repeat('00', 400000), 'hex'), 1)",
         "zav_buildvars: the state would take 1200018 bytes" + bound, ""},
        {"buildqmvars-blob",
         {},
         "select syslib.zav_buildqmvars(decode(repeat('00', 400000), 'hex'), 1)",
         "zav_buildqmvars: the state would take 1200018 bytes" + bound, ""},
        {"peltor2-100000-levels",
         {"set zav.units = 4", "select syslib.zav_buildvars(" + bytesSql(r2) + ", 1)"},
         "select syslib.zav_peltor2(1, 2, 1.0, 1.0, syslib.zav_tovbs(0, 1))",
         "zav_peltor2: the state would take 6400208 bytes" + bound, ""},
        {"level-100000-levels",
         {},
         "select syslib.zav_level('x'::text, '$1.', 1, syslib.zav_tovc(variadic array_fill('ab'::text, array[100000])))",
         "zav_level: the state would take 2848597 bytes" + bound, ""},
    };
    refusedStates(admin, cases);
    // Within the bound the same functions run.
    zavh::db::Row r;
    ASSERT_TRUE(admin.exec("select syslib.zav_buildvars(decode(repeat('00', 300000), 'hex'), 1)", &e, true) &&
                admin.fetch(&r, &e) == 1)
        << e;
    // A member of zav_users, once the extension is loaded in its session, may not set it.
    ASSERT_TRUE(s.exec("select syslib.zav_put(1::float8, 'BEST12.')", &e, true)) << e;
    EXPECT_FALSE(s.exec("set zav.max_state_size = '1000MB'", &e, true));
    EXPECT_EQ(e, "permission denied to set parameter \"zav.max_state_size\"");
    ASSERT_TRUE(s.exec("show zav.max_state_size", &e, true) && s.fetch(&r, &e) == 1) << e;
    EXPECT_EQ(*r[0], "256MB");
    // Nor before the extension is loaded in its session: the value is dropped when it loads.
    zavh::db::Session fresh;
    ASSERT_TRUE(fresh.connect(plainConnection(), &e, false, zavh::db::SearchPath::User)) << e;
    fresh.exec("set zav.max_state_size = '1000MB'", &e, true);
    ASSERT_TRUE(fresh.exec("select syslib.zav_put(1::float8, 'BEST12.')", &e, true)) << e;
    ASSERT_TRUE(fresh.exec("show zav.max_state_size", &e, true) && fresh.fetch(&r, &e) == 1) << e;
    EXPECT_EQ(*r[0], "256MB");
}

// A bounded random run: every server function with random and crafted arguments, blobs and
// rows; after each call the server still answers. The seed is fixed, so a failure repeats.
TEST_F(ServerSafety, RandomCallsLeaveTheServerUp) {
    std::mt19937 rng(20261216);
    auto pick = [&](int n) { return (int)(rng() % (unsigned)n); };
    const int32_t kInteresting[] = {0, 1, -1, 2, 3, 4, 16, 124, 125, 1996, 4000, 20000, 100000, -100000, 1 << 20,
                                    2147483647, -2147483647 - 1, 1073741824, 65536, -2};
    auto anInt = [&]() -> int32_t {
        return pick(3) ? kInteresting[pick((int)(sizeof kInteresting / sizeof kInteresting[0]))] : (int32_t)rng();
    };
    const double kDoubles[] = {0.0, 1.0, -1.0, 0.5, 2.0, 1e308, -1e308, 3.0, 7.0, 1e-300};
    auto aDouble = [&]() -> std::string {
        switch (pick(5)) {
        case 0: return "'NaN'::float8";
        case 1: return "'Infinity'::float8";
        case 2: return "null";
        default: return std::to_string(kDoubles[pick(10)]) + "::float8";
        }
    };
    auto aBlob = [&]() {
        std::vector<int32_t> head, entries;
        for (int i = 0; i < 16; ++i) head.push_back(pick(2) ? anInt() : pick(5));
        const int n = pick(40);
        for (int i = 0; i < n; ++i) entries.push_back(pick(2) ? anInt() : pick(7) - 2);
        std::vector<uint8_t> b = layout(head, entries);
        if (pick(4) == 0) b.resize((size_t)pick((int)b.size() + 1));
        for (int i = pick(3); i > 0; --i) putDouble(&b, kDoubles[pick(10)]);
        if (pick(5) == 0 && !b.empty()) b[(size_t)pick((int)b.size())] = (uint8_t)rng();
        return b;
    };
    auto values = [&](bool texts) {
        const int n = pick(6);
        std::string v;
        for (int i = 0; i < n; ++i) v += (i ? ", " : "") + (texts ? std::string("'lv") + std::to_string(pick(4)) + "'" : aDouble());
        return v;
    };
    auto packed = [&](const char* pack) {
        switch (pick(4)) {
        case 0: return std::string("null");
        case 1: return bytesSql(aBlob());
        default: {
            std::string v = values(std::string(pack) == "zav_tovc");
            return v.empty() ? std::string("syslib.") + pack + "(variadic array[]::" +
                                   (std::string(pack) == "zav_tovc" ? "text" : "float8") + "[])"
                             : std::string("syslib.") + pack + "(" + v + ")";
        }
        }
    };
    auto rows = [&](const std::string& call) {
        return "select " + call + " from generate_series(1, " + std::to_string(1 + pick(5)) + ") g";
    };
    auto setUnits = [&]() {
        std::string e;
        s.exec("set zav.units = " + std::to_string(2 + pick(6)), &e, true);
        s.exec(std::string("set zav.byteorder = ") + (pick(3) ? "native" : "big"), &e, true);
    };
    // A layout that fits its rows (n entries, the rows n values) whose counts are small or far
    // past every limit (sums of them wrap 32 bits): the calls reach the functions' sums of
    // counts and stay quick.
    const int32_t kCounts[] = {-1, 0, 2, 3, 4, 65536, 100000, -100000, 1 << 30, 2147483647, -2147483647 - 1};
    auto fitting = [&](int n, bool lastTarget) {
        std::vector<int32_t> e;
        for (int i = 0; i < n; ++i) e.push_back(kCounts[pick((int)(sizeof kCounts / sizeof kCounts[0]))]);
        if (lastTarget) e.back() = -1;
        return e;
    };
    auto zeros = [&](const char* pack, int n) {
        return std::string("syslib.") + pack + "(variadic array_fill(0::float8, array[" + std::to_string(n) + "]))";
    };
    const int kCalls = 600;
    int errors = 0;
    for (int i = 0; i < kCalls; ++i) {
        std::string sql;
        switch (pick(20)) {
        case 17: {
            const int n = 1 + pick(6);
            std::string e;
            s.exec("select syslib.zav_buildvars(" + bytesSql(layout({n}, fitting(n, true))) + ", 1)", &e, true);
            sql = rows("syslib.zav_ols(1, " + std::to_string(n) + ", 1.0, 1.0, " + zeros("zav_tovb", n) + ")");
            break;
        }
        case 18: {
            const int n = 1 + pick(6);
            std::string e;
            s.exec("select syslib.zav_buildqmvars(" + bytesSql(layout({n}, fitting(n, false))) + ", 1)", &e, true);
            sql = rows("syslib.zav_pelto(1, " + std::to_string(n) + ", 1.0, 1.0, " + zeros("zav_tovbs", n) + ")");
            break;
        }
        case 19: {
            const int n = 1 + pick(6);
            std::vector<int32_t> counts = fitting(n, false);
            std::vector<uint8_t> b = layout({0, pick(2), 0, n, n}, counts);
            while (b.size() % 8) b.push_back(0);
            for (int k = 0; k < 3 * n; ++k) putDouble(&b, k < n && pick(2) ? 0.0 : kDoubles[pick(10)]);
            std::string e;
            s.exec("select syslib.zav_buildvars(" + bytesSql(b) + ", 1)", &e, true);
            sql = rows("syslib.zav_peltor2(1, " + std::to_string(n + 1) + ", 1.0, 1.0, " + zeros("zav_tovbs", n + 1) + ")");
            break;
        }
        case 0: sql = "select syslib.zav_buildvars(" + bytesSql(aBlob()) + ", " + std::to_string(pick(3)) + ")"; break;
        case 1: sql = "select syslib.zav_buildqmvars(" + bytesSql(aBlob()) + ", 1)"; break;
        case 2:
            sql = rows("syslib.zav_ols(" + std::to_string(anInt()) + ", " + std::to_string(pick(2) ? anInt() : pick(6)) +
                       ", " + aDouble() + ", " + aDouble() + ", " + packed("zav_tovb") + ")");
            break;
        case 3:
            sql = rows("syslib.zav_korva(1, " + std::to_string(pick(2) ? anInt() : pick(6)) + ", " + aDouble() + ", " +
                       aDouble() + ", " + packed("zav_tovb") + ")");
            break;
        case 4:
            sql = rows("syslib.zav_pelto(1, " + std::to_string(pick(2) ? anInt() : pick(6)) + ", " + aDouble() + ", " +
                       aDouble() + ", " + packed("zav_tovbs") + ")");
            break;
        case 5:
            sql = rows("syslib.zav_peltor2(1, " + std::to_string(pick(2) ? anInt() : pick(6)) + ", " + aDouble() + ", " +
                       aDouble() + ", " + packed("zav_tovbs") + ")");
            break;
        case 6:
            sql = rows("syslib.zav_tirn(1, " + aDouble() + ", " + aDouble() + ", 1, " + packed("zav_tovc") + ", " +
                       packed("zav_tovc") + ", " + packed("zav_tovbs") + (pick(2) ? ", 1)" : ")"));
            break;
        case 7: sql = "select syslib.zav_joinvb(" + packed("zav_tovb") + ", " + packed("zav_tovb") + ")"; break;
        case 8: sql = "select syslib.zav_joinvbs(" + packed("zav_tovbs") + ")"; break;
        case 9: sql = "select syslib.zav_joinvc(" + packed("zav_tovc") + ", " + packed("zav_tovc") + ")"; break;
        case 10: {
            static const char* const kFormats[] = {"BEST12.", "BEST32767.", "$32767.", "COMMA99.98", "8.3", "$.",
                                                   "BEST0.", "DOLLAR-1.", "", "F2147483647.2", "$CHAR100000."};
            const char* f = kFormats[pick(11)];
            sql = pick(2) ? "select syslib.zav_put(" + aDouble() + ", '" + f + "')"
                          : "select syslib.zav_puti(repeat('x', " + std::to_string(pick(3) ? pick(50) : 100000) +
                                "), '" + f + "', 'en_US', 'utf-8')";
            break;
        }
        case 11:
            sql = "select syslib.zav_qmnorm(repeat('" + std::string(pick(2) ? "a" : "\xc3\xa9") + "', " +
                  std::to_string(pick(3) ? pick(40) : 1000000) + ")" + (pick(2) ? ", 1)" : ")");
            break;
        case 12: sql = "select syslib.zav_tovb(" + values(false) + ")"; break;
        case 13:
            sql = "select * from dbc.help_table(" + std::string(pick(2) ? "null" : "'zav_user'") + ", '" +
                  (pick(2) ? "no_such" : "t\"x") + "')";
            break;
        case 14: setUnits(); continue;
        case 15: {
            static const char* const kStates[] = {"zav_ols_final(null)", "zav_korva_final(null, 1, 2, 1.0, 1.0, null)",
                                                  "zav_pelto_final(null)", "zav_peltor2_final(null)", "zav_tirn_final(null)",
                                                  "zav_ols_combine(null, null)", "zav_korva_deserial('\\x00'::bytea, null)"};
            sql = std::string("select syslib.") + kStates[pick(7)];
            break;
        }
        default: sql = "select syslib.zav_substr(syslib.zav_qmnorm('ab'), " + std::to_string(anInt()) + ", 3)"; break;
        }
        std::string e;
        zavh::db::Row r;
        if (!s.exec(sql, &e, true)) ++errors;
        else
            while (s.fetch(&r, &e) == 1) {
            }
        EXPECT_EQ(e.find("server closed the connection"), std::string::npos) << "call " << i << ": " << sql << "\n" << e;
        alive("call " + std::to_string(i) + ": " + sql.substr(0, 300));
        if (HasFailure()) return;
    }
    EXPECT_GT(errors, 0) << "the run reached no refusal";
}

// Who may run the extension: a role outside zav_users is refused EXECUTE of the functions that
// read blobs and rows, and still reads the dictionary views.
TEST_F(ServerSafety, OnlyMembersOfZavUsersExecuteTheFunctions) {
    serverSql("drop role if exists zav_outsider; create role zav_outsider login password 'outsider-1'", true);
    zavh::db::Session o;
    std::string e;
    const PgServer& sv = pgServer();
    ASSERT_TRUE(o.connect("SERVER=" + sv.dir + ";PORT=" + sv.port + ";UID=zav_outsider;PWD=outsider-1;DBNAME=" +
                              sv.database + ";",
                          &e))
        << e;
    for (const char* call : {"select syslib.zav_buildvars('\\x00'::bytea, 1)", "select syslib.zav_tovb(1.0)",
                             "select syslib.zav_put(1.0::float8, 'BEST12.')",
                             "select syslib.zav_ols(1, 1, 1.0, 1.0, null)"}) {
        EXPECT_FALSE(o.exec(call, &e, true)) << call;
        EXPECT_NE(e.find("permission denied for"), std::string::npos) << call << ": " << e;
    }
    zavh::db::Row r;
    ASSERT_TRUE(o.exec("select count(*) from dbc.columnsv where databasename = 'syslib'", &e, true)) << e;
    EXPECT_EQ(o.fetch(&r, &e), 1) << e;
    // The dictionary shows each user the functions it may run: to the outsider none is published.
    const char* published = "select count(*) from dbc.functions where functionname = 'ZAV_OLS'";
    ASSERT_TRUE(o.exec(published, &e, true) && o.fetch(&r, &e) == 1) << e;
    EXPECT_EQ(*r[0], "0");
    ASSERT_TRUE(s.exec(published, &e, true) && s.fetch(&r, &e) == 1) << e;
    EXPECT_EQ(*r[0], "1");
    // A member runs them.
    ASSERT_TRUE(s.exec("select syslib.zav_put(1.5::float8, 'BEST12.')", &e, true)) << e;
    o.close();
    serverSql("drop role zav_outsider", true);
}
