// How the server codes a row's values for the push-down functions: zav_float gives a numeric
// column's value as the very double its cast to float gives (bit for bit, errors alike), and
// zav_level gives a class value the index that the chain of comparisons
//   case substr(zav_qmnorm(zav_put(v, fmt)), 1, width) when 'level 0' then 0.0 ... else -1.0 end
// gives (NULL and values of no level -1). Then KORVA steps over a table of awkward numbers and
// class values, pushed down against a local copy of the table.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "fit_compare.h"
#include "host/core/log.h"
#include "pg_server.h"

namespace {

class PushdownCoding : public ServerTest {
protected:
    PushdownCoding() : ServerTest("pushdown_coding") {}
};

std::string join(const std::vector<std::string>& v, const std::string& sep) {
    std::string s;
    for (size_t i = 0; i < v.size(); ++i) s += (i ? sep : "") + v[i];
    return s;
}

}  // namespace

// Numbers of many digits, huge and tiny ones, negative zero, NaN, the infinities and NULL: the
// same bits as the cast, also through zav_put (formatted as the cast's double).
TEST_F(PushdownCoding, NumericColumnsBecomeTheDoublesOfTheirCast) {
    const std::vector<std::string> values = {
        "0", "-0", "0.000", "1", "-1", "0.1", "0.5", "-2.75", "123456789012345", "1234567890123456", "9007199254740993",
        "9007199254740992.5", "12345678901234567890", "0.30000000000000004", "1.00000000000000011102230246251565404236316680908203125",
        "123456789012345678901234567890.123456789", "1e22", "1e23", "-1e-22", "1e-23", "7.5e-300", "1e300", "-1.7976931348623157e308",
        "2.2250738585072014e-308", "4.9406564584124654e-324", "3.14159265358979323846264338327950288", "99999999999999999999.99",
        "0.0000000000000000000001", "1234.5678", "-98765.4321000", "NaN", "Infinity", "-Infinity", "NULL"};
    std::vector<std::string> rows;
    for (const std::string& v : values) rows.push_back(v == "NULL" ? "(NULL::numeric)" : "('" + v + "'::numeric)");
    // A value of 6,000 digits, which the table keeps compressed.
    rows.push_back("(('0.' || repeat('142857', 1000))::numeric)");
    serverSql("drop table if exists cod_n; create table cod_n(x numeric); insert into cod_n values " + join(rows, ", ") +
              "; insert into cod_n select (random() * 10 ^ (floor(random() * 40) - 20))::numeric(60, 30) from "
              "generate_series(1, 20000); insert into cod_n select round((random() * 1e7)::numeric, (i % 12)) "
              "* (case when i % 2 = 0 then -1 else 1 end) from generate_series(1, 20000) as g(i)");
    std::vector<std::string> differ = userQuery(
        "select x::text from cod_n where float8send(syslib.zav_float(x)) is distinct from float8send(x::float8) or "
        "syslib.zav_put(x, 'BEST32.') is distinct from syslib.zav_put(x::float8, 'BEST32.')");
    EXPECT_TRUE(differ.empty()) << join(differ, "\n");
    EXPECT_EQ(userQuery("select count(*) from cod_n"), std::vector<std::string>{std::to_string(values.size() + 40001)});
    EXPECT_EQ(userQuery("select pg_column_compression(x) from cod_n where length(x::text) > 5000"),
              std::vector<std::string>{"pglz"});
    // A double column is itself; a number out of the doubles' range fails as the cast fails.
    EXPECT_EQ(userQuery("select float8send(syslib.zav_float('-0'::float8)) = float8send('-0'::float8)"),
              std::vector<std::string>{"t"});
    std::string error;
    EXPECT_FALSE(adminSql("select syslib.zav_float('1e400'::numeric)", &error));
    EXPECT_NE(error.find("out of range"), std::string::npos) << error;
}

// Numbers of 17 to 40 digits where rounding is hard (exact midpoints between two doubles, one
// unit of a last digit off them, quotients of 20 digits, random digits): zav_float gives the
// correctly rounded double computed independently (tests/oracles/numeric_wide) and the cast's,
// bit for bit, whichever route it takes (the 128-bit one for up to 36 digits, the cast beyond).
TEST_F(PushdownCoding, LongNumbersRoundAsTheirCast) {
    std::ifstream in(ZAV_SOURCE_DIR "/tests/oracles/numeric_wide/values.csv");
    ASSERT_TRUE(in) << "no oracle";
    std::string line;
    std::getline(in, line);
    std::vector<std::string> rows;
    while (std::getline(in, line)) {
        size_t c = line.find(',');
        ASSERT_NE(c, std::string::npos) << line;
        rows.push_back("('" + line.substr(0, c) + "'::numeric, '" + line.substr(c + 1) + "')");
    }
    ASSERT_GT(rows.size(), 3000u);
    serverSql("drop table if exists cod_w; create table cod_w(x numeric, bits text); insert into cod_w values " +
              join(rows, ", "));
    std::vector<std::string> differ = userQuery(
        "select x::text || ' ' || bits || ' ' || encode(float8send(syslib.zav_float(x)), 'hex') from cod_w where "
        "encode(float8send(syslib.zav_float(x)), 'hex') <> bits or float8send(syslib.zav_float(x)) <> float8send(x::float8)");
    EXPECT_TRUE(differ.empty()) << differ.size() << " differ:\n" << join(differ, "\n");
    EXPECT_EQ(userQuery("select count(*) from cod_w"), std::vector<std::string>{std::to_string(rows.size())});
}

// A row's values given one by one (the client's form for up to 100 values) pack as the same
// values in one array do: missing values (NULL, NaN), infinities, negative zero, empty and
// multibyte texts, NULL texts; an explicit array is packed as by the array forms; a value of
// another type is refused with its position.
TEST_F(PushdownCoding, ValuesGivenOneByOnePackAsAnArray) {
    serverSql("drop table if exists cod_p; create table cod_p(i int, x float8, y numeric, s text, t varchar(5)); "
              "insert into cod_p values (1, 1.5, 2.25, 'a', 'b'), (2, NULL, NULL, NULL, NULL), "
              "(3, 'NaN', -0.0, '', 'äöü'), (4, '-Infinity', 1e-30, 'long text here', ' '), (5, '-0', 7, 'x', NULL)");
    std::vector<std::string> differ = userQuery(
        "select i from cod_p where "
        "syslib.zav_tovbs_args(x, y::float8, i::float8, NULL::float8) is distinct from "
        "  syslib.zav_tovbs(VARIADIC ARRAY[x, y::float8, i::float8, NULL]::float8[]) or "
        "syslib.zav_tovb_args(x) is distinct from syslib.zav_tovb(VARIADIC ARRAY[x]::float8[]) or "
        "syslib.zav_tovb_args(x) = syslib.zav_tovbs_args(x) or "
        "syslib.zav_tovc_args(s, t::text, NULL::text) is distinct from syslib.zav_tovc(VARIADIC ARRAY[s, t, NULL]::text[]) or "
        "syslib.zav_tovbs_args(VARIADIC ARRAY[x, 2]::float8[]) is distinct from syslib.zav_tovbs(VARIADIC ARRAY[x, 2]::float8[]) or "
        "syslib.zav_tovc_args(VARIADIC ARRAY[s]) is distinct from syslib.zav_tovc(VARIADIC ARRAY[s])");
    EXPECT_TRUE(differ.empty()) << join(differ, " ");
    // The bytes themselves: a NULL as the transported missing value, -0 kept.
    EXPECT_EQ(userQuery("select encode(syslib.zav_tovbs_args(1.5::float8, NULL::float8, '-0'::float8), 'hex')"),
              std::vector<std::string>{"0300000053000000000000000000f83f0000000000feffff0000000000000080"});
    std::string error;
    EXPECT_FALSE(adminSql("select syslib.zav_tovbs_args(1.5::float8, 2)", &error));
    EXPECT_NE(error.find("zav_tovbs: argument 2 is not of type double precision"), std::string::npos) << error;
    EXPECT_FALSE(adminSql("select syslib.zav_tovc_args('a'::text, 2)", &error));
    EXPECT_NE(error.find("zav_tovc: argument 2 is not of type text"), std::string::npos) << error;
}

// Class values against the chain of comparisons: case, leading and trailing blanks, values
// longer than the width, letters beyond ASCII, quotes, numbers of several formats and types,
// levels that repeat or are blank, values of no level, NULL.
TEST_F(PushdownCoding, ClassValuesGetTheLevelTheComparisonsGive) {
    struct Case {
        const char* id;
        const char* type;
        std::vector<std::string> values;    // SQL literals of the column's type
        const char* format;
        int width;
        std::vector<std::string> levels;    // the level texts as the catalog holds them
    } cases[] = {
        {"texts", "varchar(12)",
         {"'a'", "'A'", "' b'", "'b  '", "'  c  d'", "'C D'", "'cd'", "'x'", "''", "'   '", "'é'", "'É'", "'ab'", "NULL",
          "'it''s'", "'IT''S'"},
         "$8.", 8, {"A", "B  ", "C  D", "", "é", "IT'S", "A"}},
        {"texts-cut-to-width", "varchar(12)", {"'abcdef'", "'ABCxyz'", "' ab'", "'a'", "'ab  cd'", "'a b'"}, "$3.", 3,
         {"ABC", "AB", "A", "A B"}},
        {"characters-cut-to-width", "varchar(12)", {"'éèêë'", "' éÈ'", "'éè '", "'ab'", "'aé'", "'é'"}, "$8.", 2,
         {"éè", "éÈ", "AB", "AÉ", "Aé", "é"}},
        {"char-column", "char(6)", {"'p'", "'P  '", "'q'", "' r'", "NULL"}, "$6.", 6, {"P", "Q", "R"}},
        {"numbers-best", "float8",
         {"1", "2", "2.5", "-0.0", "0", "1e10", "12345678901234", "NULL", "'NaN'", "0.1", "100"}, "BEST12.", 12,
         {"1", "2", "2.5", "0", "10000000000", "1.2345679E13", "0.1", "100"}},
        {"numbers-decimals", "numeric", {"1.005", "1.015", "-0.004", "0.004", "3", "2.675", "12345.675", "NULL"}, "8.2", 8,
         {"1.01", "1.02", "-0.00", "0.00", "3.00", "2.68", "12345.68"}},
        {"numbers-comma", "numeric", {"1234567.891", "-1234.5", "0", "999999999.999"}, "COMMA12.2", 12,
         {"1,234,567.89", "-1,234.50", "0.00", "1,000,000,000"}},
        {"integers", "integer", {"0", "1", "-1", "7", "NULL"}, "BEST12.", 12, {"0", "1", "-1"}},
        {"no-level-matches", "varchar(4)", {"'a'", "'b'"}, "$4.", 4, {"Z"}},
    };
    for (const Case& c : cases) {
        // Each value twice: the second time the call site has seen it (a number's and a short
        // text's level are kept by the value).
        std::vector<std::string> rows;
        for (int twice = 0; twice < 2; ++twice)
            for (const std::string& v : c.values) rows.push_back("(" + std::to_string(rows.size()) + ", " + v + ")");
        serverSql("drop table if exists cod_c; create table cod_c(i integer, v " + std::string(c.type) +
                  "); insert into cod_c values " + join(rows, ", "));
        std::vector<std::string> lits, whens;
        for (size_t j = 0; j < c.levels.size(); ++j) {
            std::string q;
            for (char ch : c.levels[j]) q += ch == '\'' ? std::string("''") : std::string(1, ch);
            lits.push_back("'" + q + "'");
            whens.push_back("when '" + q + "' then " + std::to_string(j) + ".0");
        }
        const std::string w = std::to_string(c.width);
        // A numeric value goes to the chain through its cast (the way the database formatted it so far).
        const std::string v = std::string(c.type) == "numeric" ? "v::float8" : "v";
        const std::string chain = "(case syslib.zav_substr(syslib.zav_qmnorm(syslib.zav_put(" + v + ", '" + std::string(c.format) +
                                  "')), 1, " + w + ") " + join(whens, " ") + " else -1.0 end)::float8";
        const std::string code = "syslib.zav_level(v, '" + std::string(c.format) + "', " + w +
                                 ", syslib.zav_tovc(variadic array[" + join(lits, ", ") + "]::text[]))";
        std::vector<std::string> got = userQuery("select i, " + code + ", " + chain + " from cod_c order by i");
        ASSERT_EQ(got.size(), 2 * c.values.size()) << c.id;
        int matched = 0;
        for (size_t k = 0; k < got.size(); ++k) {
            std::vector<std::string> cell;
            std::string s = got[k];
            for (size_t at; (at = s.find('|')) != std::string::npos; s.erase(0, at + 1)) cell.push_back(s.substr(0, at));
            cell.push_back(s);
            ASSERT_EQ(cell.size(), 3u) << got[k];
            EXPECT_EQ(cell[1], cell[2]) << c.id << ": value " << c.values[k % c.values.size()];
            matched += cell[1] != "-1";
        }
        // Every case but the last has values of its levels (the comparison is not vacuous).
        if (std::string(c.id) != "no-level-matches") {
            EXPECT_GT(matched, 0) << c.id;
        }
    }
}

// End to end: numbers of many digits and class values of mixed case and blanks in a table of
// numeric columns, fitted pushed down (least squares and binary logit, 2, 3 and 8 units, with a
// catalog that lacks a level the table has) and on a local copy of the table, to 1e-10.
TEST_F(PushdownCoding, AwkwardValuesFitAsOnALocalCopy) {
    serverSql("drop table if exists cod_e; create table cod_e as select "
              "(case when i % 13 = 0 then null when i % 4 = 0 then 'p' when i % 4 = 1 then ' P' when i % 4 = 2 then 'q  ' "
              "else 'Qu' end)::varchar(6) as a, "
              "(((i * 37) % 1001) / 100.0 - 5 + i * 0.000000000123456789)::numeric(30, 20) as x1, "
              "(case when i % 17 = 0 then null else ((i * 13) % 97) * 1234567.8912345678 end)::numeric as x2, "
              "(((i * 11) % 89) / 9.0)::numeric(12, 3) as x3, "
              "(3 + 0.5 * ((i * 37) % 1001) / 100.0 - ((i * 13) % 97) / 10.0 + ((i * 7919) % 97) / 50.0)::numeric(40, 25) as y, "
              "(case when ((i * 37) % 1001) / 100.0 - 5 + ((i * 7919) % 97) / 25.0 > 1.5 then 1 else 0 end)::numeric as b "
              "from generate_series(1, 600) as g(i)");
    const std::string libs = "libname td teradata " + pgServer().libnameOptions() + " sqlgeneration=dbms;\nlibname loc '" +
                             dir + "';\nlibname o csv '" + dir + "';\n";
    ASSERT_EQ(run(libs + "proc sql; connect to teradata (" + pgServer().libnameOptions() +
                  "); create table loc.cod_e as select * from connection to teradata (sel * from cod_e); quit;\n"),
              0);
    // The catalog of the whole table, or of the rows without the level QU: the rows of a value
    // that is not in the catalog count as neither pushed down nor locally.
    const std::string tirn = "proc tirn data=loc.cod_e catalog=work.c; class a b; var x1 x2 x3 y; target b; run;\n";
    const std::string tirnPart =
        "data work.part; set loc.cod_e; if a ne 'Qu'; run;\n"
        "proc tirn data=work.part catalog=work.c; class a b; var x1 x2 x3 y; target b; run;\n";
    struct Case {
        const char* id;
        const char* step;
        int units;
        bool part;
    } cases[] = {
        {"lsq-2", "proc korva data=%D tirncat=work.c outest=o.%E; class a; model y = a x1 x2 x3; run;\n", 2, false},
        {"lsq-8", "proc korva data=%D tirncat=work.c outest=o.%E; class a; model y = a x1 x2 x3; run;\n", 8, false},
        {"logit-2", "proc korva data=%D tirncat=work.c outest=o.%E; class a b; model b = a x1 x2 x3; run;\n", 2, false},
        {"logit-8", "proc korva data=%D tirncat=work.c outest=o.%E; class a b; model b = a x1 x2 x3; run;\n", 8, false},
        {"lsq-value-not-in-catalog", "proc korva data=%D tirncat=work.c outest=o.%E; class a; model y = a x1 x2 x3; run;\n",
         3, true},
        {"logit-value-not-in-catalog",
         "proc korva data=%D tirncat=work.c outest=o.%E; class a b; model b = a x1 x2 x3; run;\n", 3, true},
    };
    const std::string role = "alter role " + pgServer().user;
    for (const Case& c : cases) {
        serverSql(role + " set zav.units = " + std::to_string(c.units), true);
        auto fill = [&](const std::string& data, const std::string& est) {
            return std::regex_replace(std::regex_replace(std::string(c.step), std::regex("%D"), data), std::regex("%E"), est);
        };
        LogCapture log;
        const std::string& cat = c.part ? tirnPart : tirn;
        ASSERT_EQ(run(libs + "options sql_ip_trace='source';\n" + cat + fill("td.cod_e", "remote")), 0) << c.id << "\n" << log.text();
        const std::string remoteLog = log.text();
        EXPECT_NE(remoteLog.find("zav_level"), std::string::npos) << c.id << "\n" << remoteLog;
        ASSERT_EQ(run(libs + cat + fill("loc.cod_e", "local")), 0) << c.id;
        expectSameEstimates(dir + "/remote.csv", dir + "/local.csv", c.id);
    }
    serverSql(role + " reset zav.units", true);
}

// Numbers met again (a class variable's few values, zero and negative zero, values whose kept
// texts share a place) get the texts and levels they get when formatted afresh: a format text
// that changes from row to row (BEST12. and best12. alike) formats every row anew.
TEST_F(PushdownCoding, NumbersMetAgainGetTheirOwnTexts) {
    serverSql("drop table if exists cod_r; create table cod_r as select i, "
              "(case when i % 5 = 0 then '-0'::float8 else ((i * 7919) % (3 + i % 400)) / 8.0 end) as x from "
              "generate_series(1, 30000) as g(i)");
    std::vector<std::string> differ = userQuery(
        "select i, x from cod_r where syslib.zav_put(x, 'BEST12.') <> syslib.zav_put(x, case when i % 2 = 0 then "
        "'BEST12.' else 'best12.' end) or syslib.zav_put(x::numeric, 'BEST12.') <> syslib.zav_put(x, case when i % 2 = 0 "
        "then 'best12.' else 'BEST12.' end) or syslib.zav_level(x, 'BEST12.', 12, syslib.zav_tovc('0', '1', '0.125', "
        "'2.5', '49.875')) <> syslib.zav_level(x, case when i % 2 = 0 then 'BEST12.' else 'best12.' end, 12, "
        "syslib.zav_tovc('0', '1', '0.125', '2.5', '49.875'))");
    EXPECT_TRUE(differ.empty()) << join(differ, "\n");
    // The levels are met: the comparison is not vacuous.
    EXPECT_EQ(userQuery("select count(distinct syslib.zav_level(x, 'BEST12.', 12, syslib.zav_tovc('0', '1', '0.125', "
                        "'2.5', '49.875'))) from cod_r"),
              std::vector<std::string>{"6"});
}

// A format or a list of levels that is a constant of the query is read once; one that changes
// from row to row (a column, an expression) is read again on each row, where it gives other
// texts and levels.
TEST_F(PushdownCoding, FormatsAndLevelsThatChangeFromRowToRowAreReadOnEachRow) {
    serverSql("drop table if exists cod_v; create table cod_v as select i, ((i * 7919) % 7) / 4.0 as x, "
              "(case when i % 3 = 0 then '8.3' else 'BEST12.' end) as f from generate_series(1, 3000) as g(i)");
    const std::string one = "syslib.zav_tovc('0', '0.25', '1.5')", other = "syslib.zav_tovc('1.5', '0.500', '0')";
    std::vector<std::string> differ = userQuery(
        "select i, x from cod_v where syslib.zav_put(x, f) is distinct from (case when i % 3 = 0 then "
        "syslib.zav_put(x, '8.3') else syslib.zav_put(x, 'BEST12.') end) or syslib.zav_level(x, f, 12, case when i % 2 = "
        "0 then " + one + " else " + other + " end) <> (case when i % 2 = 0 then (case when i % 3 = 0 then "
        "syslib.zav_level(x, '8.3', 12, " + one + ") else syslib.zav_level(x, 'BEST12.', 12, " + one + ") end) else "
        "(case when i % 3 = 0 then syslib.zav_level(x, '8.3', 12, " + other + ") else syslib.zav_level(x, 'BEST12.', 12, " +
        other + ") end) end)");
    EXPECT_TRUE(differ.empty()) << join(differ, "\n");
    // Each of the four pairs of format and levels finds levels, and they are not all alike.
    EXPECT_EQ(userQuery("select count(distinct (i % 6, syslib.zav_level(x, f, 12, case when i % 2 = 0 then " + one +
                        " else " + other + " end))) > 8 from cod_v"),
              std::vector<std::string>{"t"});
}

// A text formatted on the server (zav_put) is cut to the format's width as the host's $w. format
// cuts the same value, at a character boundary: a character the width cuts through becomes blanks,
// never a lone byte of it (zav_put('é', '$1.') once gave the byte c3, text the database cannot
// read back). The host's PUT of each value against the server's, and every server text valid.
TEST_F(PushdownCoding, TextFormatsCutAsTheHostsOnTheSameValues) {
    serverSql("drop table if exists cod_cut, cod_cmp; create table cod_cut as select i, v from (values (1, 'é'), "
              "(2, 'aé'), (3, ' é'), (4, 'éè'), (5, 'abc'), (6, '€x'), (7, 'x€'), (8, '𝄞'), (9, 'a𝄞'), (10, 'ab')) "
              "as t(i, v)");
    const std::vector<std::string> formats = {"$1.", "$2.", "$3.", "$4.", "$CHAR1.", "$CHAR3."};
    std::string sel, cmp;
    for (size_t k = 0; k < formats.size(); ++k) {
        const std::string n = std::to_string(k);
        sel += ", syslib.zav_put(v, '" + formats[k] + "') as s" + n;
        cmp += " h" + n + " = put(v, " + formats[k] + "); same = same + (h" + n + " = s" + n + ");";
    }
    LogCapture log;
    ASSERT_EQ(run("libname td teradata " + pgServer().libnameOptions() + ";\nproc sql; connect using td; "
                  "create table work.s as select * from connection to teradata (sel i, v" + sel +
                  " from cod_cut); quit;\ndata td.cod_cmp; set work.s; same = 0;" + cmp + " run;\n"),
              0)
        << log.text();
    EXPECT_EQ(userQuery("select string_agg(i || ':' || same, ' ' order by i) from cod_cmp"),
              std::vector<std::string>{"1:6 2:6 3:6 4:6 5:6 6:6 7:6 8:6 9:6 10:6"})
        << log.text();
    // Each text the server made is valid UTF-8 (convert_from checks the bytes).
    std::string list;
    for (const std::string& f : formats) list += (list.empty() ? "('" : ", ('") + f + "')";
    EXPECT_EQ(userQuery("select count(pg_catalog.convert_from(pg_catalog.convert_to(syslib.zav_put(v, f), 'UTF8'), "
                        "'UTF8')) from cod_cut, (values " + list + ") as fm(f)"),
              std::vector<std::string>{std::to_string(10 * formats.size())});
    EXPECT_EQ(userQuery("select encode(convert_to(syslib.zav_put('é', '$1.'), 'UTF8'), 'hex')"),
              std::vector<std::string>{"20"});
    serverSql("drop table cod_cut, cod_cmp");
}
