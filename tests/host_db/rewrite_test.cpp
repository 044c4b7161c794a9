// The rewrite of Teradata's forms: every row of the table with its own example, more cases per
// row, and the texts that must come through unchanged (literals, comments, quoted names).
#include <gtest/gtest.h>

#include <set>

#include "host/db/rewrite.h"
#include "host/db/sqltext.h"

using zavh::db::rewriteRules;
using zavh::db::rewriteSql;

namespace {

// The rewritten statements joined by ";\n", or "ERROR: message".
std::string rw(const std::string& sql) {
    // One text may hold several statements, so rewriteSql fills a vector with one element per
    // statement. The cases compare a single string, which is why the elements are joined here.
    std::vector<std::string> out;
    std::string err;
    // A refusal is turned into a text too, so that the tables of cases can hold expected results
    // and expected messages in the same column. Without the prefix a refusal could not be told
    // from a rewritten statement.
    if (!rewriteSql(sql, &out, &err)) return "ERROR: " + err;
    std::string s;
    // The separator goes before every element but the first, so a single statement comes back with
    // nothing added. For "commit work; ; execute;" the vector holds two elements, the empty
    // statement being dropped, and the text is "commit work;\nexecute".
    for (size_t i = 0; i < out.size(); ++i) s += (i ? ";\n" : "") + out[i];
    return s;
}

// One input and the exact text that rw must give for it. The whole strings are compared, so the
// blanks and the letter case of tokens that no rule touches count as well.
struct Case {
    // Must be the id of a row of rewriteRules(), or one of the two group names "split" and
    // "literals"; the Cases test checks it.
    const char* row;      // the rewrite row the case is about
    const char* id;
    const char* in;
    const char* out;
};

// Only what a rule touches may change: sel becomes SELECT, but a select written in full stays in
// lower case. Several rules can meet in one input, so an expected text shows their joint result.
// In "alias-as" the alias s of the QUALIFY condition is replaced by its window expression,
// computed inside as zav_keep, and the outer WHERE filters on it. In "fraction" the rows are
// numbered in random order and those up to round(zav_n * .25) stay: of 10 rows, round(2.5) = 3.
// Add a case here when a rule changes, with refusals written as "ERROR: " and the message.
const Case kCases[] = {
    {"fold-names", "doubled-quote", "select \"A\"\"B\" from T", "select \"a\"\"b\" from T"},
    {"fold-names", "non-ascii-kept", "select \"Ä\" from t", "select \"Ä\" from t"},
    {"fold-names", "collation-kept", "select \"A\" from t where \"B\" COLLATE \"C\" < 'x'",
     "select \"a\" from t where \"b\" COLLATE \"C\" < 'x'"},
    {"abbreviations", "literal-untouched", "SEL * FROM t WHERE a = 'sel' -- sel", "SELECT * FROM t WHERE a = 'sel' -- sel"},
    {"abbreviations", "qualified-untouched", "select t.sel, sel.a from t", "select t.sel, sel.a from t"},
    {"implicit-from", "in-with", "with t1(_v) as (select \"E\".\"vrs\" as _v) select * from t1",
     "with t1(_v) as (select \"e\".\"vrs\" as _v FROM \"e\") select * from t1"},
    {"implicit-from", "two-tables-before-where", "sel a.x, b.y, a.z where a.k = b.k",
     "SELECT a.x, b.y, a.z FROM \"a\", \"b\" where a.k = b.k"},
    {"implicit-from", "from-kept", "select t.a, (select u.b from u) from t", "select t.a, (select u.b from u) from t"},
    {"implicit-from", "no-columns", "select 1, current_date", "select 1, current_date"},
    {"abbreviations", "ins-upd-del", "ins into t values (1); upd t set a = 2; del from t where a = 1",
     "INSERT into t values (1);\nUPDATE t set a = 2;\nDELETE from t where a = 1"},
    {"bt-et", "end", "ET", "COMMIT"},
    {"bt-et", "as-column", "select bt from t", "select bt from t"},
    {"database-stmt", "quoted", "database \"Mixed\"", "SET search_path TO \"mixed\", public, syslib"},
    {"help", "volatile", "help table _ZAV_TEMP_ ",
     "SELECT * FROM dbc.help_table(NULL, '_zav_temp_', pg_catalog.current_schemas(true))"},
    {"help", "quotes-in-names", "help table \"O'Neil\".\"t;x\"", "SELECT * FROM dbc.help_table('o''neil', 't;x')"},
    {"help", "database", "help database Zav_User", "SELECT * FROM dbc.help_database('zav_user')"},
    {"help", "user", "help user zav_user", "SELECT * FROM dbc.help_database('zav_user')"},
    {"help", "other", "help column t.a", "ERROR: Only HELP TABLE, HELP VIEW, HELP STATISTICS, HELP DATABASE and HELP "
                                         "USER can be run on the TERADATA server."},
    {"help", "statistics-unqualified", "help stats table Orders",
     "SELECT * FROM dbc.help_statistics(NULL, 'orders', pg_catalog.current_schemas(true))"},
    {"help", "statistics-more", "help statistics t column a", "ERROR: HELP STATISTICS names one table."},
    {"show-table", "unqualified", "SHOW TABLE orders",
     "SELECT * FROM dbc.show_table(NULL, 'orders', pg_catalog.current_schemas(true))"},
    {"show-table", "server-setting-untouched", "show search_path", "show search_path"},
    // Mended: the alias upd of a count came back as a column named "update".
    {"abbreviations", "alias-upd", "sel count(*) upd, sum(a) del from t", "SELECT count(*) upd, sum(a) del from t"},
    {"abbreviations", "insert-sel", "ins into t sel * from u", "INSERT into t SELECT * from u"},
    {"abbreviations", "sel-in-parentheses", "select * from (sel a from t) x", "select * from (SELECT a from t) x"},
    {"create-table", "copy-no-data", "create table t2 as Sales.t with no data",
     "CREATE TABLE t2 as TABLE Sales.t with no data"},
    {"create-table", "copy-with-statistics", "create table t2 as t with data and statistics",
     "CREATE TABLE t2 as TABLE t with data"},
    {"create-table", "query-no-data", "create table t2 as (sel * from t) with no data",
     "CREATE TABLE t2 as (SELECT * from t) with no data"},
    {"format-phrase", "title-and-format", "sel a (format 'zz9', title 'A'), b (title 'B') from t",
     "SELECT a, b from t"},
    {"format-phrase", "cast-decimal", "select cast(x as decimal(5,2) format '999.99') from t",
     "select cast(x as decimal(5,2)) from t"},
    {"format-phrase", "create-column", "create table t (d date format 'YYYY-MM-DD', n integer)",
     "CREATE TABLE t (d date, n integer)"},
    {"format-phrase", "function-call-kept", "select f(format) from t", "select f(format) from t"},
    {"format-phrase", "unknown-letter", "select cast(s as date format 'YYYYQ') from t",
     "ERROR: The date format of CAST ... AS DATE FORMAT cannot be read by the TERADATA server."},
    {"current-date", "literal-and-type", "select date '2024-01-31', cast(x as date) from t where d > date",
     "select date '2024-01-31', cast(x as date) from t where d > CURRENT_DATE"},
    {"current-date", "column-default", "create table t (d date default date)",
     "CREATE TABLE t (d date default CURRENT_DATE)"},
    {"current-date", "select-list", "sel date, date - 1", "SELECT CURRENT_DATE, CURRENT_DATE - 1"},
    {"null-functions", "nested", "select zeroifnull(nullifzero(a) * 2) from t",
     "select coalesce(nullif(a, 0) * 2, 0) from t"},
    {"null-functions", "qualified-untouched", "select s.zeroifnull(a) from t", "select s.zeroifnull(a) from t"},
    {"insert-values", "with-into", "insert into t (1, null)", "insert into t VALUES (1, null)"},
    {"insert-values", "column-list-kept", "insert into t (a, b) values (1, 2)", "insert into t (a, b) values (1, 2)"},
    {"insert-values", "query-kept", "insert into t (a) select 1", "insert into t (a) select 1"},
    {"sample", "fraction", "sel a from t sample .25",
     "SELECT (zav_sample).* FROM (SELECT zav_sample, row_number() OVER (ORDER BY random()) AS zav_rn, count(*) OVER () "
     "AS zav_n FROM (SELECT a from t) AS zav_sample) AS zav_sampled WHERE zav_rn <= round(zav_n * .25)"},
    {"sample", "order-after", "sel a from t sample 3 order by a",
     "SELECT * FROM (SELECT * FROM (SELECT a from t) AS zav_sample ORDER BY random() LIMIT 3) AS zav_sampled order by a"},
    {"sample", "union-branch", "sel a from t sample 2 union all sel b from u",
     "(SELECT * FROM (SELECT a from t) AS zav_sample ORDER BY random() LIMIT 2) union all SELECT b from u"},
    {"sample", "column-named-sample", "select sample from t where sample = 1", "select sample from t where sample = 1"},
    {"sample", "several-sizes", "sel a from t sample 2, 3",
     "ERROR: SAMPLE with several sample sizes cannot be run on the TERADATA server."},
    {"sample", "with-replacement", "sel a from t sample with replacement 2",
     "ERROR: Only SAMPLE n and SAMPLE fraction can be run on the TERADATA server."},
    {"sample", "fraction-above-one", "sel a from t sample 1.5", "ERROR: A SAMPLE fraction must be above 0 and at most 1."},
    {"qualify", "star-and-order", "sel * from t qualify rank() over (partition by g order by x desc) = 1 order by g",
     "SELECT (zav_c1).* FROM (SELECT t AS zav_c1, (rank() over (partition by g order by x desc) = 1) AS zav_keep "
     "from t) AS zav_qualify WHERE zav_keep order by g"},
    {"qualify", "alias-as", "select g, sum(x) over (partition by g) as s from t qualify s > 10",
     "SELECT zav_c1 AS \"g\", zav_c2 AS \"s\" FROM (SELECT g AS zav_c1, sum(x) over (partition by g) AS zav_c2, "
     "((sum(x) over (partition by g)) > 10) AS zav_keep from t) AS zav_qualify WHERE zav_keep"},
    {"qualify", "no-from", "select 1 qualify 1 = 1", "ERROR: QUALIFY needs a FROM clause."},
    {"syslib-functions", "add-months", "select add_months(d, -1) from t", "select syslib.add_months(d, -1) from t"},
    {"create-table", "korinfo",
     "create volatile table zav_korInfo (\"weights\" Blob(60000), \"idd\" integer not null) no primary Index on "
     "commit preserve rows;",
     "CREATE TEMPORARY TABLE zav_korInfo (\"weights\" bytea, \"idd\" integer not null)"},
    {"create-table", "pelinfo",
     "create volatile table zav_pelInfo (\"id\" integer not null, \"levels\" Blob(60000) ) primary Index(id) on "
     "commit preserve rows;",
     "CREATE TEMPORARY TABLE zav_pelInfo (\"id\" integer not null, \"levels\" bytea )"},
    {"create-table", "tblob",
     " create volatile table zav_tblob(cc blob(256000), idd integer) primary index(idd) on commit preserve rows;",
     "CREATE TEMPORARY TABLE zav_tblob(cc bytea, idd integer)"},
    {"create-table", "help-temp-default-delete",
     "create volatile table _ZAV_TEMP_ as ( select top 1 * from \"S\".\"T\" ) with no data ",
     "CREATE TEMPORARY TABLE _ZAV_TEMP_ ON COMMIT DELETE ROWS as ( select * from \"s\".\"t\" LIMIT 1 ) with no data"},
    {"create-table", "explicit-delete", "create volatile table v (a int) on commit delete rows",
     "CREATE TEMPORARY TABLE v (a int) ON COMMIT DELETE ROWS"},
    {"create-table", "options-and-indexes",
     "create multiset table t, no fallback, no log (a int, b int) unique primary index pi (a), index (b)",
     "CREATE TABLE t (a int, b int)"},
    {"create-table", "ctas-preserve",
     "create volatile table x as (select a from t) with data primary index (a) on commit preserve rows",
     "CREATE TEMPORARY TABLE x as (select a from t) with data"},
    {"create-table", "view-untouched", "create view v as select 1", "create view v as select 1"},
    {"types", "cast-byteint", "select cast(x as byteint), cast(y as number(10,2)) from t",
     "select cast(x as smallint), cast(y as numeric(10,2)) from t"},
    {"types", "varbyte-clob", "create table t (v varbyte(16056), c clob(1000), b byte(4))",
     "CREATE TABLE t (v bytea, c text, b bytea)"},
    {"minus", "all", "select a from t minus all select a from u", "select a from t EXCEPT all select a from u"},
    {"top", "distinct", "select distinct top 5 a from t", "select distinct a from t LIMIT 5"},
    {"top", "ties", "select top 3 with ties a from t order by a", "select a from t order by a FETCH FIRST 3 ROWS WITH TIES"},
    {"top", "set-operator", "select top 2 a from t union select b from u", "(select a from t LIMIT 2) union select b from u"},
    {"top", "subquery", "select * from (select top 1 a from t) x", "select * from (select a from t LIMIT 1) x"},
    // Mended: a TOP in a later branch limited the whole result (3 rows where 2 + 3 were asked).
    {"top", "later-branch", "sel top 2 a from t union all sel top 3 b from t",
     "(SELECT a from t LIMIT 2) union all (SELECT b from t LIMIT 3)"},
    {"top", "after-except", "select a from t minus select top 1 b from u", "select a from t EXCEPT (select b from u LIMIT 1)"},
    {"top", "percent", "select top 10 percent a from t",
     "ERROR: SELECT TOP n PERCENT cannot be run on the TERADATA server."},
    {"delete-all", "no-from", "DELETE t ALL", "DELETE FROM t"},
    {"delete-all", "abbreviated", "del from t all", "DELETE from t"},
    {"table-operator", "korva-shape",
     "with tab1(_vrs ) as (select  \"zav_enc\".\"vrs\" as _vrs) select * from table(zav_korva(1, 4, 1., 1., "
     "tab1._vrs)) as tab1(ampnum,vtype, offset, fragnum, res);",
     "with tab1(_vrs ) as (select  \"zav_enc\".\"vrs\" as _vrs FROM \"zav_enc\") select * from (SELECT (zav_r).* FROM (SELECT "
     "unnest(syslib.zav_korva(1, 4, 1., 1., tab1._vrs)) AS zav_r FROM tab1) AS zav_s) AS tab1(\"ampnum\", \"vtype\", "
     "\"offset\", \"fragnum\", \"res\")"},
    {"table-operator", "tirn-quoted",
     " ) select *  from table(zav_tirn(0, \"tab1\".\"frq\" , 1., 1, null, null, \"tab1\".\"vf\")) as tf1(oType, oAmp)",
     ") select *  from (SELECT (zav_r).* FROM (SELECT unnest(syslib.zav_tirn(0, \"tab1\".\"frq\" , 1., 1, null, null, "
     "\"tab1\".\"vf\")) AS zav_r FROM \"tab1\") AS zav_s) AS tf1(\"otype\", \"oamp\")"},
    {"table-operator", "constant-arguments", "select * from table(generate_series(1, 3)) as g(n)",
     "select * from generate_series(1, 3) AS g(\"n\")"},
    {"table-operator", "table-word-elsewhere", "create table t (a int)", "CREATE TABLE t (a int)"},
    {"packing", "tovbs", "select zav_tovbs(1.0, case when a = 'x' then 0.0 else -1.0 end)",
     "select syslib.zav_tovbs_args((1.0)::float8, (case when a = 'x' then 0.0 else -1.0 end)::float8)"},
    {"packing", "nested-commas", "select zav_tovbs( f(a, b) , (c * d), zav_level(\"e\", '$1.', 1, zav_tovc('A', 'B, C')) )",
     "select syslib.zav_tovbs_args((f(a, b))::float8, ((c * d))::float8, (zav_level(\"e\", '$1.', 1, "
     "syslib.zav_tovc_args(('A')::text, ('B, C')::text)))::float8)"},
    {"packing", "explicit-variadic-untouched", "select zav_tovc(VARIADIC ARRAY['a'])",
     "select syslib.zav_tovc(VARIADIC ARRAY['a'])"},
    {"packing", "join-keeps-its-array", "select zav_joinvc(zav_tovc(a), zav_tovc(b))",
     "select syslib.zav_joinvc(VARIADIC ARRAY[syslib.zav_tovc_args(syslib.zav_text(a)), "
     "syslib.zav_tovc_args(syslib.zav_text(b))]::bytea[])"},
    // A value that is not a literal is never cast to text: the cast of a type made in the
    // database may be its owner's function.
    {"packing", "texts-by-their-output-function", "select zav_tovc(\"c\", 'x', 1.5, null, t.\"d\" || 'y') from t",
     "select syslib.zav_tovc_args(syslib.zav_text(\"c\"), ('x')::text, (1.5)::text, (null)::text, "
     "syslib.zav_text(t.\"d\" || 'y')) from t"},
    {"database-value", "select", "select database", "select current_schema()"},
    {"database-value", "create-database-untouched", "create database x as perm = 1", "create database x as perm = 1"},
    {"syslib-functions", "alias-untouched", "select * from f(1) as zav_put(a)", "select * from f(1) as zav_put(a)"},
    {"syslib-functions", "qualified-untouched", "select other.zav_put(a, 'x'), syslib.zav_tovb(1)",
     "select other.zav_put(a, 'x'), syslib.zav_tovb_args((1)::float8)"},
    {"syslib-functions", "substr-of-text-untouched", "select substr(a, 1, 2) from t", "select substr(a, 1, 2) from t"},
    {"syslib-functions", "column-named-like-one", "select zav_put from t", "select zav_put from t"},
    {"backslash-strings", "quote-and-backslash", "select 'it''s \\n' from t", "select E'it''s \\\\n' from t"},
    {"backslash-strings", "plain-untouched", "select 'a b', e'c\\d', $$e\\f$$", "select 'a b', e'c\\d', $$e\\f$$"},
    {"split", "several", "commit work; ; execute;", "commit work;\nexecute"},
    {"split", "inside-literal", "select ';' from t; select 2", "select ';' from t;\nselect 2"},
    {"literals", "no-change-inside",
     "select 'sel top 1 * from table(f(x.a)) as t(a) delete t all', $q$ help table x $q$, e'\\' sel' /* sel top 1 */",
     "select 'sel top 1 * from table(f(x.a)) as t(a) delete t all', $q$ help table x $q$, e'\\' sel' /* sel top 1 */"},
};

}  // namespace

// Every row rewrites its own example as the table says.
TEST(RewriteTable, EveryRowsExample) {
    // Holds the ids met so far. Two rows with one id could not be told apart by the cases, which
    // name their row by its id.
    std::set<std::string> ids;
    for (const auto& r : rewriteRules()) {
        // insert().second is false when the id is already in the set. EXPECT lets the loop go on,
        // so one run reports every bad row instead of stopping at the first.
        EXPECT_TRUE(ids.insert(r.id).second) << "duplicate row id " << r.id;
        // The example goes through rw like the cases below, so a row's result must be in the same
        // form: statements joined by ";\n", or "ERROR: " before the message of a refusal. The full
        // rewrite runs, not the one rule alone, so a change to another rule can break this row.
        EXPECT_EQ(rw(r.example), r.result) << "row " << r.id;
    }
}

// More cases of each row.
TEST(RewriteTable, Cases) {
    // The ids are gathered first so that a case whose row is misspelt, or whose rule was renamed,
    // fails instead of silently testing under a name that no rule has.
    std::set<std::string> rows;
    for (const auto& r : rewriteRules()) rows.insert(r.id);
    for (const Case& c : kCases) {
        // Adds "row/id" to each failure reported in this pass of the loop, as the line number
        // would be the same for all cases. The first part is made a std::string because two char
        // pointers cannot be added.
        SCOPED_TRACE(std::string(c.row) + "/" + c.id);
        // "split" and "literals" are about the cutting into statements and the texts left alone,
        // so they need no row in the table. std::string(c.row) makes == compare the characters and
        // not the pointers.
        EXPECT_TRUE(rows.count(c.row) || std::string(c.row) == "split" || std::string(c.row) == "literals");
        EXPECT_EQ(rw(c.in), c.out);
    }
}

// 101 and 130 values: one array argument, as a call takes at most 100 arguments; 100 values
// are still arguments of their own.
TEST(RewriteTable, PackingOfManyValues) {
    // 101 is the smallest count that no longer fits a call; together with the 100 below it pins
    // both sides of the limit. 130 shows that the form stays the same further on.
    for (int n : {101, 130}) {
        std::string args;
        // Builds "0.0, 1.0, 2.0" and so on; for n = 101 the last value is 100.0. The separator is
        // left out at i = 0 only.
        for (int i = 0; i < n; ++i) args += (i ? ", " : "") + std::to_string(i) + ".0";
        // The array form keeps the function's own name and copies the values as they are written,
        // with one cast of the whole array to float8[]. The form with separate arguments casts
        // each value and calls the name that ends in _args.
        EXPECT_EQ(rw("select zav_tovb(" + args + ")"), "select syslib.zav_tovb(VARIADIC ARRAY[" + args + "]::float8[])");
    }
    // args and out are built side by side in one loop, so the input and its expected rewrite hold
    // the same values in the same order.
    std::string args, out;
    // 100 values, 0.0 to 99.0, are the most that still go as separate arguments.
    for (int i = 0; i < 100; ++i) {
        args += (i ? ", " : "") + std::to_string(i) + ".0";
        // The separator and the opening parenthesis share one literal: i = 0 gives "(0.0)::float8"
        // and i = 1 gives ", (1.0)::float8".
        out += (i ? ", (" : "(") + std::to_string(i) + ".0)::float8";
    }
    // This uses zav_tovbs where the loop above uses zav_tovb, so the test covers both functions,
    // each on one side of the limit.
    EXPECT_EQ(rw("select zav_tovbs(" + args + ")"), "select syslib.zav_tovbs_args(" + out + ")");
    // Texts in the array are packed as in the call: columns by their output function.
    std::string cols, texts;
    // Makes the columns c0 to c100, again 101 values, the first count that needs the array.
    for (int i = 0; i < 101; ++i) {
        cols += (i ? ", c" : "c") + std::to_string(i);
        // The expected element for each column: i = 0 gives "syslib.zav_text(c0)" and i = 1 adds
        // ", syslib.zav_text(c1)". Columns are not literals, so a plain ::text cast in their place
        // would be wrong here.
        texts += (i ? ", syslib.zav_text(c" : "syslib.zav_text(c") + std::to_string(i) + ")";
    }
    // Each element is already made a text by zav_text, and the array as a whole is cast to text[],
    // where the numbers have float8[].
    EXPECT_EQ(rw("select zav_tovc(" + cols + ") from t"), "select syslib.zav_tovc(VARIADIC ARRAY[" + texts + "]::text[]) from t");
}

// Tokens give the text back byte for byte, whatever it holds.
TEST(SqlTokens, JoinGivesTheTextBack) {
    // The forms a tokenizer can lose bytes in: doubled quotes, a comment inside a comment, dollar
    // quotes, an escaped quote in an e'' string, numbers with no digit before or after the point,
    // and characters of two and three bytes. The two unclosed texts must come back as well, with
    // nothing dropped or added at the end.
    const char* texts[] = {"select 'a''b', \"c\"\"d\" -- x\n/* /* nested */ */ $1 $$x$$ e'\\''", "unclosed 'quote",
                           "unclosed /* comment", "a::int <> b || c", "1. .5 1e5 1.5e-3", "\xc3\xa4 \xe2\x82\xac"};
    // The rewrite depends on this round trip: whatever no rule changes must reach the server
    // exactly as the user wrote it, blanks and comments included.
    for (const char* t : texts) EXPECT_EQ(zavh::db::joinTokens(zavh::db::tokenize(t)), t);
}

// Names and values quoted for SQL.
TEST(SqlTokens, Quoting) {
    // A name is put in double quotes and each double quote inside it is doubled, so the three
    // characters a"b become six.
    EXPECT_EQ(zavh::db::sqlName("a\"b"), "\"a\"\"b\"");
    // Only the single quote needs doubling. The semicolon and the two dashes stay as they are,
    // since inside a literal they neither end the statement nor start a comment.
    EXPECT_EQ(zavh::db::sqlString("O'Neil; --"), "'O''Neil; --'");
}

// The relations a statement names, as the driver asks the server about them: "schema.table" of
// their tokens as written ("schema." for a database alone).
TEST(RewriteNames, TheRelationsAStatementNames) {
    // Each list holds relations only: aliases, functions in FROM, and the FROM inside extract or
    // substring must not appear. A table being created counts as named, as n does beside its
    // source src.
    const struct {
        const char* id;
        const char* sql;
        // The order counts, and it is not always that of the text: in the first case t6 comes
        // before t3, because the items of the outer FROM list precede the table inside the
        // subquery.
        std::vector<std::string> named;
    } cases[] = {
        {"from-list-joins-and-subqueries",
         "select a from s.t1 x, t2 as y, (select b from t3) z join \"S\".\"T4\" on x.a = z.b, only t6 where c in "
         "(select d from t5)",
         {"s.t1", "t2", "t6", "t3", "\"S\".\"T4\"", "t5"}},
        {"functions-are-not-relations",
         "select extract(year from d), substring(c from 2) from generate_series(1, 3) g, t, lateral f(t.a) h",
         {"t"}},
        {"insert-update-delete", "insert into \"T\" (\"A\", b) select x from u", {"\"T\"", "u"}},
        {"update-from", "update t set a = 1 from u where t.b = u.b", {"t", "u"}},
        {"delete", "delete from \"Sch\".t where a = 1", {"\"Sch\".t"}},
        {"teradata-abbreviations", "ins t (1, 'a')", {"t"}},
        {"teradata-delete-all", "del t all", {"t"}},
        {"teradata-update", "upd t set a = 2", {"t"}},
        {"for-update", "select a from t for update", {"t"}},
        {"create-as-source", "create table n as src with no data", {"n", "src"}},
        {"create-as-query", "create table n as (select * from u) with data", {"n", "u"}},
        {"volatile", "create volatile table zav_korInfo (w blob(60000)) on commit preserve rows", {"zav_korInfo"}},
        {"help-table", "help table \"Sch\".\"T\"", {"\"Sch\".\"T\""}},
        {"help-statistics", "help statistics table s.t", {"s.t"}},
        {"help-database", "help database \"Sales\"", {"\"Sales\"."}},
        {"database", "database Sales", {"Sales."}},
        {"none", "select 1 + 2", {}},
    };
    for (const auto& c : cases) {
        // The relations found refer to their tokens by index, so this vector has to stay alive and
        // unchanged while they are read.
        const std::vector<zavh::db::Token> t = zavh::db::tokenize(c.sql);
        std::vector<std::string> got;
        // kNoToken marks a part that the statement does not give and must be tested before it is
        // used as an index. A table alone gives "t2", both parts give "s.t1", and a database alone
        // gives "Sales." with its period. Token texts keep their quotes, hence "\"S\".\"T4\"" in
        // the expected values.
        for (const zavh::db::RelationTokens& r : zavh::db::namedRelations(t))
            got.push_back((r.schema == zavh::db::kNoToken ? "" : t[r.schema].text + ".") +
                          (r.table == zavh::db::kNoToken ? "" : t[r.table].text));
        // Vectors are equal only with the same elements in the same order, so a relation listed
        // twice or one too many fails as well.
        EXPECT_EQ(got, c.named) << c.id;
    }
}

// Mended: a table made outside the host with mixed-case column names could not be read through
// the driver ("column "race" does not exist"); then whether a quoted name kept its capitals
// depended on any object of the database. The server is asked about the statement's own
// objects: the relations it names (a part with capitals resolved case-blind, any other
// exactly), and its other quoted names with capitals; what it does not answer is folded.
TEST(RewriteNames, QuotedNamesAreAskedOfTheRelationsTheStatementNames) {
    // asked and askedNames keep what rewriteSql passed to the lookup, for the checks after the
    // call. The lambda holds them by reference, so they are declared before it.
    std::vector<zavh::db::NamedRelation> asked;
    std::vector<std::string> askedNames;
    const zavh::db::NameLookup lookup = [&](const std::vector<zavh::db::NamedRelation>& rels,
                                            const std::vector<std::string>& names, zavh::db::HeldNames* held,
                                            std::string*) {
        // Each call overwrites the record of the one before, so the checks see the last call only.
        asked = rels;
        askedNames = names;
        // schemas and tables have one entry per relation asked about, in the same order: "Sch" and
        // "T" answer "SCH"."T", while "" and "u" answer the relation without a schema.
        held->schemas = {"Sch", ""};
        held->tables = {"T", "u"};
        // Maps a name as the statement gives it to the name the server holds, without the outer
        // quotes and with inner quotes single. AGE is left out on purpose, to show what becomes of
        // a name without an answer.
        held->names = {{"Race", "Race"}, {"Mixed \"q\"", "Mixed \"q\""}};
        // true means that the server was asked successfully, even if some names got no answer.
        return true;
    };
    std::vector<std::string> out;
    std::string err;
    // One statement covers each outcome: a name that is held, one that is not, one with quotes
    // inside, one without capitals, a schema held in another case and a table with no schema.
    ASSERT_TRUE(rewriteSql("select \"Race\", \"AGE\", \"Mixed \"\"q\"\"\", \"low\" from \"SCH\".\"T\" join \"u\" on 1 = 1",
                           &out, &err, &lookup))
        << err;
    // ASSERT, because out[0] is read next and must exist.
    ASSERT_EQ(out.size(), 1u);
    // "Race" keeps its capital because it was answered, and "AGE" is folded because it was not.
    // The quotes around q are doubled again on the way out, and "SCH" takes the spelling "Sch" of
    // the answer.
    EXPECT_EQ(out[0], "select \"Race\", \"age\", \"Mixed \"\"q\"\"\", \"low\" from \"Sch\".\"T\" join \"u\" on 1 = 1");
    // Ends the test here if the count is wrong, as the checks below index both elements.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].schema, "SCH");
    // SCH has capitals, so it may be matched without regard to case; that is how the answer "Sch"
    // can belong to it.
    EXPECT_FALSE(asked[0].schemaExact);
    EXPECT_EQ(asked[0].table, "T");
    // T has a capital too. Each part of a relation carries its own flag.
    EXPECT_FALSE(asked[0].tableExact);
    // A relation written without a schema is passed with an empty one.
    EXPECT_EQ(asked[1].schema, "");
    EXPECT_EQ(asked[1].table, "u");
    // The name u has no capitals, so only a table of exactly that name may answer.
    EXPECT_TRUE(asked[1].tableExact);
    // "low" is not asked about because it has no capitals, and SCH and T are missing because they
    // went with the relations. The inner quotes are already single here. The extra parentheses
    // keep the preprocessor from splitting the macro's arguments at the commas in the braces.
    EXPECT_EQ(askedNames, (std::vector<std::string>{"Race", "AGE", "Mixed \"q\""}));
    // A statement without quoted capitals asks nothing.
    asked.clear();
    ASSERT_TRUE(rewriteSql("select \"low\" from t", &out, &err, &lookup)) << err;
    // The statement does name the relation t, yet nothing was recorded since the list was cleared:
    // with no quoted capitals there is nothing an answer could change.
    EXPECT_TRUE(asked.empty());
    // The lookup's refusal (a name that stands for several) is the statement's.
    const zavh::db::NameLookup refuse = [](const std::vector<zavh::db::NamedRelation>&, const std::vector<std::string>&,
                                           zavh::db::HeldNames*, std::string* e) {
        *e = "The name \"aB\" stands for several names";
        // false makes rewriteSql fail as a whole, so the statement is not sent on with a guessed
        // name.
        return false;
    };
    // "aB" is quoted and has a capital, which is what makes rewriteSql call the lookup at all.
    EXPECT_FALSE(rewriteSql("select \"aB\" from amb", &out, &err, &refuse));
    // The lookup's message must arrive unchanged, with nothing put before or after it.
    EXPECT_EQ(err, "The name \"aB\" stands for several names");
    // Without a lookup every quoted name is folded, as before.
    ASSERT_TRUE(rewriteSql("select \"Race\" from t", &out, &err)) << err;
    // out was filled by the earlier calls, so finding the new text at index 0 also shows that a
    // call replaces the vector's contents and does not append to them.
    EXPECT_EQ(out[0], "select \"race\" from t");
}
