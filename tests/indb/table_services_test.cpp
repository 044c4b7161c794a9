// The table-services session of the in-database client against the project's server: every
// driver call is checked, a failing one reported with the server's own words (SQLSTATE, message,
// detail) through the session's journal; the checks whose failure the client expects (HELP
// TABLE, a format the database rejects) hold their diagnostics and read them instead; values go
// to the server bound to parameter markers, never inside the SQL text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/support/modglobals.h"
#include "host/core/step.h"
#include "host/core/vector.h"
#include "indb/wide.h"
#include "indb/zvqts.h"
#include "pg_server.h"

namespace {

void sql(const std::string& text, bool admin = false) { serverSql(text, admin); }

bool has(const std::string& log, const std::string& line) { return log.find(line) != std::string::npos; }

// The ERROR lines of a log.
std::vector<std::string> errorLines(const std::string& log) {
    std::vector<std::string> out;
    size_t b = 0;
    while (b < log.size()) {
        size_t e = log.find('\n', b);
        if (e == std::string::npos) e = log.size();
        if (log.compare(b, 6, "ERROR:") == 0) out.push_back(log.substr(b, e - b));
        b = e + 1;
    }
    return out;
}

class TableServices : public ServerTest {
protected:
    TableServices() : ServerTest("indb_table_services") {}
    void SetUp() override {
        ServerTest::SetUp();
        sql("drop table if exists ts_t; create table ts_t (y float, x1 float, x2 float); "
            "insert into ts_t select i * 0.5 + (i % 3), i % 5, (i * 7) % 4 from generate_series(1, 12) as g(i)");
    }
    // A least-squares step on a table of a TERADATA library (its further LIBNAME options
    // given), after the options given: its log.
    std::string step(const std::string& options, const std::string& table = "ts_t", const std::string& lib = "") {
        LogCapture log;
        const int rc = run(options + "libname td teradata " + pgServer().libnameOptions() + lib +
                           " sqlgeneration=dbms;\nproc tirn data=td." + table +
                           " catalog=work.c; var y x1 x2; target y; run;\n"
                           "proc korva data=td." + table + " tirncat=work.c; model y = x1 x2; run;\n"
                           "options sql_ip_trace='' dbgopt='';\n");
        EXPECT_EQ(rc, 0) << log.text();
        return log.text();
    }
};

// The dictionary view dbc.functions replaced, while the object lives, by one whose every read
// fails with a message and a detail.
class ClosedFunctionDictionary {
public:
    ClosedFunctionDictionary() {
        sql("alter view dbc.functions rename to functions_kept; "
            "create function dbc.ts_closed() returns setof dbc.functions_kept language plpgsql as "
            "$$begin raise exception 'the dictionary is closed' using detail = 'maintenance window', "
            "errcode = '42501'; end$$; "
            "create view dbc.functions as select * from dbc.ts_closed(); grant select on dbc.functions to public",
            true);
    }
    ~ClosedFunctionDictionary() {
        sql("drop view dbc.functions; drop function dbc.ts_closed(); alter view dbc.functions_kept rename to functions",
            true);
    }
};

// HELP TABLE withdrawn while the object lives: the check reads the dictionary DBC.Columns.
class NoHelpTable {
public:
    NoHelpTable() { sql("alter function dbc.help_table(text, text, name[]) rename to help_table_kept", true); }
    ~NoHelpTable() { sql("alter function dbc.help_table_kept(text, text, name[]) rename to help_table", true); }
};

}  // namespace

// A statement of the check that the server refuses is reported with the driver's outcome and the
// server's diagnostic: its message, its detail, its SQLSTATE and the driver routine.
TEST_F(TableServices, FailingStatementShowsTheServersDiagnostic) {
    std::string log;
    {
        ClosedFunctionDictionary closed;
        log = step("");
    }
    // Mended: the server's reason was kept in the session and never shown; the log said only
    // that the functions could not be looked up.
    EXPECT_EQ(errorLines(log),
              (std::vector<std::string>{
                  "ERROR: The driver call failed.",
                  "ERROR: the dictionary is closed (maintenance window) (SQLSTATE 42501, diagnostic 1 of 1, "
                  "VQTSExecDirect)"}))
        << log;
    EXPECT_TRUE(has(log, "NOTE:  INDB: DATA=TD.TS_T is not processed in the database, for these reasons:")) << log;
    EXPECT_EQ(log.find(pgServer().password), std::string::npos);
}

// HELP TABLE is not there: its failure is expected, held and not reported; the dictionary's
// query carries the schema and table names as bound values, so a schema whose name holds quotes,
// a backslash, a semicolon and a comment marker is looked up as it is, and no SQL text holds it.
TEST_F(TableServices, BoundNamesStayValues) {
    std::string e;
    ASSERT_TRUE(adminSql("drop schema if exists \"o'ne\\il;--\" cascade; create schema \"o'ne\\il;--\" "
                         "authorization zav_user",
                         &e))
        << e;
    sql("create table \"o'ne\\il;--\".b_t (y float, x1 float, x2 float); "
        "insert into \"o'ne\\il;--\".b_t select i * 0.5 + (i % 3), i % 5, (i * 7) % 4 from generate_series(1, 12) as g(i)");
    std::string log;
    {
        NoHelpTable none;
        log = step("options dbgopt='zsqluse1=2';\n", "b_t", " schema='o''ne\\il;--'");
    }
    // Mended: the names were written into the dictionary query's text. (The dictionary compares
    // names case-blind: the query names each row's schema and table, of which the check keeps
    // those the data set's names stand for.)
    EXPECT_TRUE(has(log, "NOTE:  INDB: SQL text:  select \"ColumnType\", \"ColumnName\", \"ColumnLength\", "
                         "\"DecimalTotalDigits\", \"DecimalFractionalDigits\", cast(\"DatabaseName\" as varchar(128)), "
                         "cast(\"TableName\" as varchar(128)) from DBC.Columns where DatabaseName = ? and TableName = ? "
                         "order by 6, 7, ColumnId\n"))
        << log;
    for (const char* type : {"NOTE: The variable y has a DBMS data type of F =FLOAT(8).",
                             "NOTE: The variable x1 has a DBMS data type of F =FLOAT(8).",
                             "NOTE: The variable x2 has a DBMS data type of F =FLOAT(8)."})
        EXPECT_TRUE(has(log, type)) << type << "\n" << log;
    EXPECT_TRUE(errorLines(log).empty()) << log;
    EXPECT_TRUE(has(log, "NOTE:  INDB: HELP TABLE failed: function dbc.help_table(unknown, unknown) does not exist "
                         "(SQLSTATE 42883, diagnostic 1 of 1, VQTSExecDirect)\n"))
        << log;
    sql("drop schema \"o'ne\\il;--\" cascade", true);
}

// Mended: DBC.Columns compares names case-blind, and the check took the columns of every table
// whose schema and name matched so: another role's schema "ZAV_USER" with a table ts_t of its
// own gave the check its columns too ("The variable name y occurs more than once"). The check
// keeps the columns of the table the data set's names stand for (schema=ZAV_USER as written:
// zav_user, the name in lower case, before "ZAV_USER").
TEST_F(TableServices, TheDictionaryAnswersForTheTableTheNamesStandFor) {
    sql("drop schema if exists \"ZAV_USER\" cascade; drop role if exists zav_ts_other; "
        "create role zav_ts_other; create schema \"ZAV_USER\" authorization zav_ts_other; "
        "create table \"ZAV_USER\".ts_t (y float, x1 bytea, x9 float); alter table \"ZAV_USER\".ts_t owner to zav_ts_other; "
        "grant usage on schema \"ZAV_USER\" to public; grant select on \"ZAV_USER\".ts_t to public",
        true);
    std::string log;
    {
        NoHelpTable none;
        log = step("options dbgopt='zsqluse1=2';\n", "ts_t", " schema=ZAV_USER");
    }
    EXPECT_TRUE(errorLines(log).empty()) << log;
    EXPECT_FALSE(has(log, "occurs more than once")) << log;
    EXPECT_TRUE(has(log, "NOTE: The variable x1 has a DBMS data type of F =FLOAT(8).")) << log;
    EXPECT_TRUE(has(log, "run in the database (least-squares crossproducts, lsqpush)")) << log;
    sql("drop schema \"ZAV_USER\" cascade; drop role zav_ts_other", true);
}

// A format the database rejects is an expected answer: the check holds its diagnostics (no
// ERROR line reaches the log) and reports them as the database's words with their SQLSTATE.
TEST_F(TableServices, RejectedFormatIsHeld) {
    sql("create or replace function zav_user.zav_ols() returns integer language sql as 'select 1'", true);
    sql("comment on column ts_t.x2 is 'zav:FORMAT=8.2'");
    std::string log;
    {
        ReplacedFunction put("zav_puti", "double precision, text, text, text", "text",
                             "begin if $2 = '8.2' then raise exception 'The format % is not known.', $2 using errcode = "
                             "'22023'; end if; return syslib.zav_puti_orig($1, $2, $3, $4); end;");
        log = step("options sql_ip_trace=note strictfmt=0;\n");
    }
    sql("drop function if exists zav_user.zav_ols()", true);
    EXPECT_TRUE(errorLines(log).empty()) << log;
    // Mended: the database's words came without their SQLSTATE or the routine that met them.
    EXPECT_TRUE(has(log, "NOTE:  INDB: The database said: The format 8.2 is not known. (SQLSTATE 22023, diagnostic "
                         "1 of 1, VQTSExecDirect)\n"))
        << log;
    EXPECT_TRUE(has(log, "NOTE:  INDB: Some variables are used without their formats")) << log;
}

// A session of the client used directly: the edges of its routines.
TEST_F(TableServices, SessionEdges) {
    const PgServer& pg = pgServer();
    zav_host = zavh::hostVector();
    zav_toolkit = zav_host->toolkit;
    LogCapture log;
    zavh::runStep("VQTS", [&] {
        {
            // Without a connection string the session starts without connecting; executing
            // says so.
            ZVQTS s;
            ASSERT_EQ(zvqtsi(&s), 0);
            EXPECT_NE(s.conn, nullptr);
            EXPECT_FALSE(s.connected);
            EXPECT_EQ(zvqtsq(&s, "select 1"), 1);
        }
        ZVQTS s;
        s.connection = zsqlwide(pg.connectionString());
        ASSERT_EQ(zvqtsi(&s), 0);
        // A second start reuses every object.
        VQTSHANDLE* stmt = s.stmt;
        ASSERT_EQ(zvqtsi(&s), 0);
        EXPECT_EQ(s.stmt, stmt);

        // Bound values: quotes, backslashes, a NULL and a marker inside a literal that stays text.
        const std::string hostile = "O'Ne\\il'); drop table ts_t; --";
        ASSERT_EQ(zvqtsbp(&s, 1, hostile), 0);
        ASSERT_EQ(zvqtsbp(&s, 2, std::nullopt), 0);
        ASSERT_EQ(zvqtsq(&s, "select ?, ?, '?' as q, cast(42 as integer) as n"), 0);
        ASSERT_EQ(s.ncols, 4);
        char* b1 = nullptr;
        int16_t size1 = 0;
        int64_t ind1 = 0, ind2 = 0, ind3 = 0, ind4 = 0;
        char b2[8], b3[8];
        int32_t n = 0;
        ASSERT_EQ(zvqtsac(&s, 1, &b1, &size1, &ind1), 0);
        EXPECT_EQ(size1, (int16_t)hostile.size());
        ASSERT_EQ(zvqtsbc(&s, 2, b2, sizeof b2 - 1, &ind2), 0);
        ASSERT_EQ(zvqtsbc(&s, 3, b3, 0, &ind3), 0);
        ASSERT_EQ(zvqtsbi32(&s, 4, &n, &ind4), 0);
        ASSERT_EQ(zvqtsf(&s), 0);
        EXPECT_EQ(std::string(b1, (size_t)ind1), hostile);
        EXPECT_EQ(ind2, VQTS_NULL_DATA);
        EXPECT_EQ(std::string(b3), "?");
        EXPECT_EQ(n, 42);
        EXPECT_EQ(ind4, 4);
        // After the last row: -1, and nothing is written.
        const std::string before = log.text();
        EXPECT_EQ(zvqtsf(&s), -1);
        EXPECT_EQ(log.text(), before);
        // The table is still there.
        ASSERT_EQ(zvqtsq(&s, "select count(*) from " + pg.database + ".ts_t"), 0);

        // Column numbers 0 and one past the last: the two range messages, 1.
        for (int col : {0, 2}) {
            LogCapture range;
            int32_t v = 0;
            EXPECT_EQ(zvqtsbi32(&s, col, &v, nullptr), 1);
            EXPECT_TRUE(has(range.text(), "Trying to bind column number " + std::to_string(col) +
                                              " when the result set contains 1 columns"))
                << range.text();
            EXPECT_TRUE(has(range.text(), "ERROR: Column number out of range in zvqtsbi32")) << range.text();
        }

        // More values than markers: the driver's diagnostic, reported.
        {
            LogCapture count;
            ASSERT_EQ(zvqtsbp(&s, 1, "a"), 0);
            ASSERT_EQ(zvqtsbp(&s, 2, "b"), 0);
            EXPECT_EQ(zvqtsq(&s, "select ?"), 1);
            EXPECT_TRUE(has(count.text(), "ERROR: The SQL text has 1 parameter markers and 2 values are bound. "
                                          "(SQLSTATE 07002, diagnostic 1 of 1, VQTSExecDirect)"))
                << count.text();
        }

        // Hold: the diagnostic records go into the journal, neither the code's text nor anything
        // to the log; the caller reads them.
        {
            LogCapture held;
            s.msg.hold = 1;
            EXPECT_EQ(zvqtsq(&s, "select * from no_such_table_here"), 1);
            s.msg.hold = 0;
            EXPECT_EQ(held.text(), "") << held.text();
            const std::string text = zvqtsmtext(&s.msg);
            EXPECT_EQ(text, "relation \"no_such_table_here\" does not exist (SQLSTATE 42P01, diagnostic 1 of 1, "
                            "VQTSExecDirect)");
            EXPECT_EQ(s.msg.ndiag, 1);
        }
        // Without hold the same failure reaches the log, and the journal is left empty.
        {
            LogCapture shown;
            EXPECT_EQ(zvqtsq(&s, "select * from no_such_table_here"), 1);
            EXPECT_TRUE(has(shown.text(), "ERROR: The driver call failed.\nERROR: relation \"no_such_table_here\" "
                                          "does not exist (SQLSTATE 42P01, diagnostic 1 of 1, VQTSExecDirect)\n"))
                << shown.text();
            EXPECT_EQ(zvqtsmtext(&s.msg), "");
        }
        EXPECT_EQ(zvqtse(&s), 0);
        EXPECT_EQ(s.journal, nullptr);
        EXPECT_EQ(s.stmt, nullptr);
    });
}
