// Names and level texts that hold quotes, semicolons, comment markers and non-ASCII characters
// go into the statements the in-database client builds only as quoted data: through the real
// server each round-trips unchanged, and no statement does more than it was built to do.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/support/modglobals.h"
#include "host/core/commands.h"
#include "host/core/step.h"
#include "host/core/vector.h"
#include "host/db/sqltext.h"
#include "indb/wide.h"
#include "indb/zcat.h"
#include "indb/zvqts.h"
#include "pg_server.h"

namespace {

// The joined text of a chain.
std::string text(ZCATCHAIN* c) {
    char* t = nullptr;
    int64_t n = 0;
    EXPECT_EQ(zcatp(&c, nullptr, &t, &n, 0), 0);
    std::string s(t ? t : "", (size_t)n);
    if (t) xmfree(zav_host->galloc, t, n + 1, 0);
    return s;
}

// Run a statement; its rows (NULL as "(null)").
std::vector<std::vector<std::string>> rows(ZVQTS* s, const std::string& sql) {
    std::vector<std::vector<std::string>> out;
    EXPECT_EQ(zvqtsq(s, sql), 0) << sql;
    std::vector<ZVQTSCOL> cols;
    EXPECT_EQ(zvqtsbindall(s, &cols), 0);
    ZVQTSROW r;
    while (zvqtsrow(s, cols, &r) == 0) {
        std::vector<std::string> row;
        for (const auto& v : r) row.push_back(v ? *v : "(null)");
        out.push_back(row);
    }
    return out;
}

struct Hostile {
    const char* id;
    const char* text;
};

const Hostile kTexts[] = {
    {"single-quote", "O'NEIL"},
    {"closes-literal", "x'); drop table victim; --"},
    {"double-quote", "a\"b"},
    {"semicolon", "a;b"},
    {"line-comment", "-- c"},
    {"block-comment", "x/* y"},
    {"dollar-quote", "$$ $tag$"},
    {"backslash", "back\\slash\\'"},
    {"non-ascii", "K\xc3\xa4se \xe2\x82\xac'"},
    {"blank-edges", " a' "},
};

}  // namespace

TEST(SqlInjection, NamesAndLevelsRoundTripAsData) {
    const PgServer& pg = pgServer();
    zavh::hostInit();
    zav_host = zavh::hostVector();
    zav_toolkit = zav_host->toolkit;
    zavh::runStep("INJECT", [&] {
        ZVQTS s;
        s.connection = zsqlwide(pg.connectionString());
        ASSERT_EQ(zvqtsi(&s), 0);
        // The client's sessions search no user schema: the test's tables go to the user's.
        rows(&s, "set search_path to " + pg.database);
        rows(&s, "drop table if exists victim");
        rows(&s, "create table victim (n integer)");
        rows(&s, "insert into victim values (1)");
        for (const Hostile& h : kTexts) {
            SCOPED_TRACE(h.id);
            // A table named by the text with one column named by it too.
            ZCATCHAIN* c = zcatnew("drop", -1);
            zcatadd(c, "drop table if exists ", -1, 0);
            zcatadd(c, h.text, -1, ZCAT_DQUOTE);
            rows(&s, text(c));
            c = zcatnew("create", -1);
            zcatadd(c, "create table ", -1, 0);
            zcatadd(c, h.text, -1, ZCAT_DQUOTE);
            zcatadd(c, " (", -1, 0);
            zcatadd(c, h.text, -1, ZCAT_DQUOTE);
            zcatadd(c, " varchar(64), n integer)", -1, 0);
            rows(&s, text(c));
            // Every text as a level of that column.
            for (size_t i = 0; i < std::size(kTexts); ++i) {
                c = zcatnew("insert", -1);
                zcatadd(c, "insert into ", -1, 0);
                zcatadd(c, h.text, -1, ZCAT_DQUOTE);
                zcatadd(c, " values (", -1, 0);
                zcatadd(c, kTexts[i].text, -1, ZCAT_SQUOTE);
                zcatadd(c, ", ", -1, 0);
                zcatint(c, (int32_t)i);
                zcatadd(c, ")", -1, 0);
                rows(&s, text(c));
            }
            // Each level found by itself, once, as the text it was.
            for (size_t i = 0; i < std::size(kTexts); ++i) {
                c = zcatnew("select", -1);
                zcatadd(c, "sel ", -1, 0);
                zcatadd(c, h.text, -1, ZCAT_DQUOTE);
                zcatadd(c, ", n from ", -1, 0);
                zcatadd(c, h.text, -1, ZCAT_DQUOTE);
                zcatadd(c, " where ", -1, 0);
                zcatadd(c, h.text, -1, ZCAT_DQUOTE);
                zcatadd(c, " = ", -1, 0);
                zcatadd(c, kTexts[i].text, -1, ZCAT_SQUOTE);
                const auto got = rows(&s, text(c));
                ASSERT_EQ(got.size(), 1u) << kTexts[i].id;
                EXPECT_EQ(got[0][0], kTexts[i].text) << kTexts[i].id;
                EXPECT_EQ(got[0][1], std::to_string(i)) << kTexts[i].id;
            }
            // The column's name as the server's catalog holds it (names are case-blind: the
            // driver folds ASCII letters to lower case).
            const std::string folded = zavh::db::asciiLower(h.text);
            c = zcatnew("columns", -1);
            zcatadd(c, "select column_name from information_schema.columns where table_name = ", -1, 0);
            zcatadd(c, folded.c_str(), -1, ZCAT_SQUOTE);
            zcatadd(c, " order by ordinal_position", -1, 0);
            const auto cols = rows(&s, text(c));
            ASSERT_EQ(cols.size(), 2u);
            EXPECT_EQ(cols[0][0], folded);
            c = zcatnew("drop", -1);
            zcatadd(c, "drop table ", -1, 0);
            zcatadd(c, h.text, -1, ZCAT_DQUOTE);
            rows(&s, text(c));
        }
        // No statement did more than it was built for.
        const auto v = rows(&s, "select count(*) from victim");
        ASSERT_EQ(v.size(), 1u);
        EXPECT_EQ(v[0][0], "1");
        rows(&s, "drop table victim");
    });
}
