// The one-row format queries of the in-database client: zav_put or zav_puti by the session,
// the formatted width twice, names and values quoted with their quotes doubled.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/core/commands.h"
#include "host/core/step.h"
#include "host/core/vector.h"
#include "frame/support/modglobals.h"
#include "host/data/dataset_api.h"
#include "indb/zsqluse.h"

namespace {

using zavh::data::OpenMode;

// The host, and the module's view of it (the tests call the module's routines directly).
void useHost() {
    zavh::hostInit();
    zav_host = zavh::hostVector();
    zav_toolkit = zav_host->toolkit;
}

// A WORK data set with the variables X (DOLLAR12.2), N (BEST12.) and C ($CHAR20.).
void makeData() {
    zavh::runStep("MAKE", [] {
        std::string e;
        ZDATASET* out = zavh::data::openDataSet("work.fq", OpenMode::Output, {}, &e);
        ASSERT_TRUE(out) << e;
        ASSERT_NE(zavh::data::createVariable(out, "X", 1, 8, "", "DOLLAR12.2", &e), 0) << e;
        ASSERT_NE(zavh::data::createVariable(out, "N", 1, 8, "", "BEST12.", &e), 0) << e;
        ASSERT_NE(zavh::data::createVariable(out, "C", 2, 20, "", "$CHAR20.", &e), 0) << e;
        ASSERT_TRUE(zavh::data::closeDataSet(out, true, &e)) << e;
    });
}

// The query of a variable in a session of the given locale and encoding.
std::string query(int var, const char* locale, const char* encoding, const char* schema, const char* member,
                  int flags = 1) {
    std::string q;
    zavh::runStep("QUERY", [&] {
        std::string e;
        ZDATASET* in = zavh::data::openDataSet("work.fq", OpenMode::Input, {}, &e);
        ASSERT_TRUE(in) << e;
        ZSQLUSE u{};
        std::strcpy(u.locale, locale);
        u.localelen = (int32_t)std::strlen(locale);
        std::strcpy(u.encoding, encoding);
        u.encodinglen = (int32_t)std::strlen(encoding);
        u.schema = schema;
        u.schemalen = (int32_t)std::strlen(schema);
        u.memberlen = (uint16_t)std::strlen(member);
        std::memcpy(u.member, member, u.memberlen);
        EXPECT_EQ(zsqlput(&u, in, var, &q, flags), 0);
    });
    return q;
}

}  // namespace

TEST(FormatQuery, Texts) {
    useHost();
    makeData();
    const struct {
        const char* id;
        int var;
        const char *locale, *encoding, *schema, *member;
        const char* text;
    } cases[] = {
        {"put", 1, "EN_US", "wlatin1", "S", "T",
         "select top 1  cast( zav_put(\"X\", 'DOLLAR12.2') as char(12) ) from \"S\".\"T\""},
        {"put-any-case", 1, "en_us", "WLATIN1", "S", "T",
         "select top 1  cast( zav_put(\"X\", 'DOLLAR12.2') as char(12) ) from \"S\".\"T\""},
        {"puti-other-locale", 2, "en_GB", "wlatin1", "S", "T",
         "select top 1  cast( zav_puti(\"N\", 'BEST12.', 'en_GB', 'wlatin1') as char(12) ) from \"S\".\"T\""},
        {"quotes-doubled", 1, "de'DE", "utf-8", "o\"neil's", "a\"b",
         "select top 1  cast( zav_puti(\"X\", 'DOLLAR12.2', 'de''DE', 'utf-8') as char(12) ) from "
         "\"o\"\"neil's\".\"a\"\"b\""},
    };
    for (const auto& c : cases) EXPECT_EQ(query(c.var, c.locale, c.encoding, c.schema, c.member), c.text) << c.id;
    // Without flag 1 only the expression.
    EXPECT_EQ(query(3, "EN_US", "wlatin1", "S", "T", 0), " cast( zav_put(\"C\", '$20.') as char(20) )");
}

TEST(FormatQuery, BadArguments) {
    useHost();
    std::string q = "old";
    EXPECT_EQ(zsqlput(nullptr, nullptr, 1, &q, 1), 9999);
    EXPECT_EQ(q, "");
}

// The WHERE clause as one parenthesised text: an OR inside cannot loosen the condition it is
// joined to; names and texts quoted as SQL.
TEST(WhereText, Parenthesised) {
    useHost();
    makeData();
    const struct {
        const char* id;
        const char* where;     // WHERE= of the data set ("" none)
        const char* text;      // zwhere's text (null: none)
    } cases[] = {
        {"none", "", nullptr},
        {"or", "x > 1 or n < 2", "((((\"X\" > 1) AND (\"X\" IS NOT NULL)) OR ((\"N\" < 2) OR (\"N\" IS NULL))))"},
        {"quote-in-text", "c = \"O'Neil\"", "((COALESCE(RTRIM(\"C\"), '') COLLATE \"C\" = 'O''Neil'))"},
    };
    for (const auto& c : cases) {
        zavh::runStep("WHERE", [&] {
            std::string e;
            zavh::data::DataSetOptions o;
            o.where = c.where;
            ZDATASET* in = zavh::data::openDataSet("work.fq", OpenMode::Input, o, &e);
            ASSERT_TRUE(in) << e;
            ZWHERETXT w{};
            ASSERT_EQ(zwhere(in, &w), 0) << c.id;
            if (!c.text) {
                EXPECT_EQ(w.text, nullptr) << c.id;
                return;
            }
            ASSERT_NE(w.text, nullptr) << c.id;
            EXPECT_EQ(std::string(w.text, w.len), c.text) << c.id;
            EXPECT_EQ(w.len2, w.len);
            xmfree(zav_host->galloc, w.text, -1, 0);
        });
    }
}
