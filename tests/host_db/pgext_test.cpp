// The server extension: zav_put formats as the host does (the same engine), level keys compare
// with padded levels, and the packed values have their layout.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "host/core/commands.h"
#include "host/data/formats.h"
#include "host/db/session.h"
#include "host/db/sqltext.h"
#include "pg_server.h"
#include "zav/missing.h"

namespace {

class ServerFunctions : public ::testing::Test {
protected:
    void SetUp() override {
        zavh::hostInit();
        std::string e;
        ASSERT_TRUE(s.connect(pgServer().connectionString(), &e, true, zavh::db::SearchPath::User)) << e;
    }
    std::vector<zavh::db::Row> rows(const std::string& sql) {
        std::string e;
        EXPECT_TRUE(s.exec(sql, &e)) << sql << "\n" << e;
        std::vector<zavh::db::Row> out;
        zavh::db::Row r;
        while (s.fetch(&r, &e) == 1) out.push_back(r);
        return out;
    }
    std::string one(const std::string& sql) {
        auto r = rows(sql);
        return r.size() == 1 && r[0][0] ? *r[0][0] : "(none)";
    }
    zavh::db::Session s;
};

std::string literal(double v) {
    if (std::isinf(v)) return v > 0 ? "'Infinity'::float8" : "'-Infinity'::float8";
    char b[40];
    std::snprintf(b, sizeof b, "%.17g::float8", v);
    return b;
}

}  // namespace

// Every format of the host on values that test its rounding, widths, stars and signs.
TEST_F(ServerFunctions, ZavPutEqualsTheHostsFormats) {
    const char* formats[] = {"BEST12.", "BEST5.", "BEST3.", "BEST32.", "8.3", "10.2", "4.", "12.", "COMMA12.2",
                             "COMMA6.", "COMMA20.4", "DOLLAR12.2", "DOLLAR8.", "DOLLAR6.2", "F8.2", "BEST."};
    const double values[] = {0.0, -0.0, 1.0, -1.0, 0.5, 2.5, -0.004, 1234.5, -1234.567, 99999.995, 1e15,
                             1.23456789e-7, 123456789012.0, 1e300, -1e-300, 3.141592653589793, 1e6, -987654.321,
                             std::numeric_limits<double>::infinity()};
    std::string sql = "select v, f, zav_put(v, f) from (values ";
    int n = 0;
    for (const char* f : formats)
        for (double v : values) sql += (n++ ? ", " : "") + std::string("(") + literal(v) + ", '" + f + "')";
    sql += ") as t(v, f)";
    auto r = rows(sql);
    ASSERT_EQ(r.size(), (size_t)n);
    size_t k = 0;
    for (const char* f : formats)
        for (double v : values) {
            zavh::data::FormatSpec spec;
            std::string e, host;
            ASSERT_TRUE(zavh::data::parseFormat(f, &spec, &e)) << e;
            zavh::data::formatNumber(spec, v, &host);
            ASSERT_TRUE(r[k][2]);
            EXPECT_EQ(*r[k][2], host) << f << " of " << literal(v);
            ++k;
        }
    // zav_puti formats the same in any session.
    EXPECT_EQ(one("select zav_puti(1234.5::float8, 'COMMA12.2', 'en_GB', 'utf-8')"),
              one("select zav_put(1234.5::float8, 'COMMA12.2')"));
}

TEST_F(ServerFunctions, ZavPutOfTexts) {
    const std::pair<const char*, const char*> cases[] = {{"abc", "$5."}, {"abcdef", "$3."}, {"x", "$CHAR4."},
                                                         {"O'Neil", "$8."}, {"\xc3\xa9t\xc3\xa9", "$6."}};
    for (auto [text, f] : cases) {
        zavh::data::FormatSpec spec;
        std::string e, host;
        ASSERT_TRUE(zavh::data::parseFormat(f, &spec, &e));
        zavh::data::formatText(spec, text, std::strlen(text), &host);
        EXPECT_EQ(one("select zav_put(" + zavh::db::sqlString(text) + "::text, '" + f + "')"), host) << f;
    }
}

// Mended: zav_put cut a text to its width in bytes inside a character ('ßßßßß' with $5. gave the
// bytes c3 9f c3 9f c3), a value that is not text of the database's encoding and breaks the
// dumps and clients that read it. The width cuts at a character boundary and blanks fill it.
TEST_F(ServerFunctions, ZavPutCutsAtACharacterBoundary) {
    const std::string sz = "\xc3\x9f", euro = "\xe2\x82\xac", smile = "\xf0\x9f\x98\x80";
    struct Case {
        const char* id;
        std::string text;
        const char* format;
        const char* hex;   // the bytes of the value
    };
    const Case cases[] = {
        {"two-byte-cut", sz + sz + sz + sz + sz, "$5.", "c39fc39f20"},
        {"two-byte-fits", sz + sz + sz + sz + sz, "$10.", "c39fc39fc39fc39fc39f"},
        {"three-byte-cut", euro + euro, "$4.", "e282ac20"},
        {"four-byte-cut", smile + "x", "$CHAR3.", "202020"},
        {"ascii-before", "a" + sz + "b", "$2.", "6120"},
        {"padded", sz, "$4.", "c39f2020"},
    };
    for (const Case& c : cases) {
        const std::string v = zavh::db::sqlString(c.text) + "::text, '" + c.format + "'";
        EXPECT_EQ(one("select encode(textsend(syslib.zav_put(" + v + ")), 'hex')"), c.hex) << c.id;
        EXPECT_EQ(one("select encode(textsend(syslib.zav_puti(" + v + ", 'en_US', 'utf-8')), 'hex')"), c.hex) << c.id;
    }
    // The level of such a value is found among the levels the catalog holds.
    EXPECT_EQ(one("select syslib.zav_level(" + zavh::db::sqlString(sz + sz + sz) + "::text, '$5.', 5, syslib.zav_tovc(" +
                  zavh::db::sqlString(sz + sz) + "))"),
              "0");
}

TEST_F(ServerFunctions, ZavPutRefusesAnUnknownFormat) {
    std::string e;
    EXPECT_FALSE(s.exec("select zav_put(1::float8, 'NOPE12.')", &e));
    EXPECT_EQ(e, "The format NOPE is not known.");
    EXPECT_FALSE(s.exec("select zav_put(1::float8, 'BEST12')", &e));
    EXPECT_EQ(e, "The format \"BEST12\" is not valid: a format ends with a period (BEST12., 8.2, $10.).");
}

// The level key compares with a level padded to its width, as the class-level CASE expression
// of the push-down extensions compares it.
TEST_F(ServerFunctions, LevelKeysCompareWithPaddedLevels) {
    EXPECT_EQ(one("select zav_qmnorm('  abc Def')"), "ABC DEF");
    EXPECT_EQ(one("select zav_qmnorm('  x', 1)"), "X");
    EXPECT_EQ(one("select case substr(zav_qmnorm(zav_put('ab'::text,'$8.')),1,8) when 'AB      ' then 1.0 "
                  "else -1.0 end"),
              "1.0");
    EXPECT_EQ(one("select case substr(zav_qmnorm(zav_put(12::float8,'BEST12.')),1,12) when '12          ' then 0.0 "
                  "when '13          ' then 1.0 else -1.0 end"),
              "0.0");
    EXPECT_EQ(one("select case substr(zav_qmnorm(zav_put('O''NEIL'::text,'$8.')),1,8) when 'O''NEIL  ' then 1.0 "
                  "else -1.0 end"),
              "1.0");
}

// The character substring of the push-down queries: the substring of the value without its
// trailing blanks, as pg_catalog.substr of its text gives it, for any start and count (the
// function is called once per row: it is a C function, with no configuration of its own to set
// at each call).
TEST_F(ServerFunctions, CharacterSubstringAsTheTextSubstring) {
    EXPECT_EQ(one("select count(*) from (select v, a, b from (values ('abc'::bpchar), ('  x  '), (''), ('ab'::char(8)), "
                  "('\u00fc\u20acz'), (' ')) as t(v), generate_series(-3, 6) as a, generate_series(0, 9) as b) q "
                  "where syslib.zav_substr(v, a, b) is distinct from pg_catalog.substr(v::text, a, b)::bpchar "
                  "or syslib.zav_substr(v, a) is distinct from pg_catalog.substr(v::text, a)::bpchar "
                  "or octet_length(syslib.zav_substr(v, a, b)) is distinct from octet_length(pg_catalog.substr(v::text, a, b))"),
              "0");
    std::string e;
    EXPECT_FALSE(s.exec("select syslib.zav_substr('abc'::bpchar, 1, -1)", &e, true));
    EXPECT_NE(e.find("negative substring length not allowed"), std::string::npos) << e;
    EXPECT_EQ(one("select count(*) from pg_catalog.pg_proc p join pg_catalog.pg_namespace n on n.oid = p.pronamespace "
                  "where n.nspname = 'syslib' and p.proname = 'zav_substr' and p.prolang = "
                  "(select oid from pg_catalog.pg_language where lanname = 'c') and p.proconfig is null"),
              "2");
}

// Packed values: count, form, then the doubles; NULL as the transported missing value.
TEST_F(ServerFunctions, PackedValuesLayout) {
    EXPECT_EQ(one("select encode(zav_tovb(1, null, 2.5), 'hex')"),
              "03000000" "42000000" "000000000000f03f" "0000000000feffff" "0000000000000440");
    EXPECT_EQ(one("select encode(zav_tovbs(-1.0), 'hex')"), "01000000" "53000000" "000000000000f0bf");
    EXPECT_EQ(one("select encode(zav_joinvb(zav_tovb(1), zav_tovb(2, 3)), 'hex')"),
              "03000000" "42000000" "000000000000f03f" "0000000000000040" "0000000000000840");
    std::string e;
    EXPECT_FALSE(s.exec("select zav_joinvbs(zav_tovb(1))", &e));
    EXPECT_EQ(e, "zav_joinvbs: the value 1 is not a packed value of zav_tovbs");
    EXPECT_FALSE(s.exec("select zav_joinvb('\\x0100'::bytea)", &e));
    EXPECT_EQ(e, "zav_joinvb: the value 1 is not a packed value");
}

// Packed texts: count, form 'C', then each text's length (-1 for NULL) and bytes; joined as the
// numbers are.
TEST_F(ServerFunctions, PackedTextsJoined) {
    EXPECT_EQ(one("select encode(zav_joinvc(zav_tovc('ab', null), zav_tovc('')), 'hex')"),
              "03000000" "43000000" "02000000" "6162" "ffffffff" "00000000");
    std::string e;
    EXPECT_FALSE(s.exec("select zav_joinvc(zav_tovb(1))", &e));
    EXPECT_EQ(e, "zav_joinvc: the value 1 is not a packed value of zav_tovc");
    EXPECT_FALSE(s.exec("select zav_joinvc(zav_tovc('a'), null)", &e));
    EXPECT_EQ(e, "zav_joinvc: the packed value 2 is NULL");
}

// More values than a call of the server takes (124 to a group, as the extensions send them).
TEST_F(ServerFunctions, PackingOf130Values) {
    std::string a, b;
    for (int i = 0; i < 124; ++i) a += (i ? ", " : "") + std::to_string(i) + ".0";
    for (int i = 124; i < 130; ++i) b += (i > 124 ? ", " : "") + std::to_string(i) + ".0";
    EXPECT_EQ(one("sel octet_length(zav_joinvb( zav_tovb( " + a + "), zav_tovb( " + b + ")))"), std::to_string(8 + 8 * 130));
    // The last value is where it belongs.
    EXPECT_EQ(one("sel encode(substring(zav_joinvb( zav_tovb( " + a + "), zav_tovb( " + b + ")) from 8 + 8 * 129 + 1), 'hex')"),
              "0000000000206040");
}

// The level key changes the case of the ASCII letters only, as the host's upper-case table does
// (PROC TIRN's keys, the scoring code's normalisation): the expected keys are Python's
// bytes.lstrip(b' ').upper() of the UTF-8 texts, where str.upper() would give ÉÀSS, ÉCOLE, STRASSE.
TEST_F(ServerFunctions, LevelKeysFoldAsciiLettersOnly) {
    const char* cases[][2] = {
        {"éàß ålaska", "éàß åLASKA"},     {"  École", "ÉCOLE"},          {"ÆRø ǅemal", "ÆRø ǅEMAL"},
        {"ñandú İzmir ıi", "ñANDú İZMIR ıI"}, {"Ωmega 日本語", "ΩMEGA 日本語"}, {"Straße", "STRAßE"},
    };
    for (const auto& c : cases) EXPECT_EQ(one(std::string("select zav_qmnorm('") + c[0] + "')"), c[1]) << c[0];
    // é and É are two levels of the CASE expression.
    EXPECT_EQ(one("select case substr(zav_qmnorm(zav_put('é'::text,'$8.')),1,8) when 'É' then 1.0 when 'é' then 2.0 "
                  "else -1.0 end"),
              "2.0");
}
