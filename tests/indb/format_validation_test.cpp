// The formats of a TERADATA table's variables, applied once by the database's ZAV_PUT before a
// KORVA step pushes its passes down: a format the database rejects rules the table out under
// STRICTFMT=1, and under STRICTFMT=0 the variable is used without it (with a note), named
// formats and nameless w.d formats alike.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/core/log.h"
#include "pg_server.h"

namespace {

void sql(const std::string& text, bool admin = false) { serverSql(text, admin); }

class FormatValidation : public ServerTest {
protected:
    FormatValidation() : ServerTest("indb_formats") {}
    void SetUp() override {
        ServerTest::SetUp();
        sql("drop table if exists fv_t; create table fv_t (y float, x1 float, x2 float, x3 float); "
            "insert into fv_t select i * 0.7 + (i % 3), i % 5, (i * 7) % 4, i * 1.5 from generate_series(1, 12) as g(i)");
        // The least-squares function published in the user's database: formats are the only reason left.
        sql("create or replace function zav_user.zav_ols() returns integer language sql as 'select 1'", true);
    }
    void TearDown() override { sql("drop function if exists zav_user.zav_ols()", true); }

    // A least-squares step on fv_t with the format of x3 and the STRICTFMT= given: its log. A
    // format ruled out under STRICTFMT=1 is an ERROR the step goes on after (code 8).
    std::string step(const std::string& format, int strict, int code) {
        sql("comment on column fv_t.x3 is 'zav:FORMAT=" + format + "'");
        LogCapture log;
        const int rc = run("options strictfmt=" + std::to_string(strict) + ";\nlibname td teradata " +
                           pgServer().libnameOptions() + " sqlgeneration=dbms;\n"
                           "proc tirn data=td.fv_t catalog=work.c; var y x1 x2 x3; target y; run;\n"
                           "proc korva data=td.fv_t tirncat=work.c; model y = x1 x2 x3; run;\noptions strictfmt=1;\n");
        EXPECT_EQ(rc, code) << log.text();
        return log.text();
    }
};

const char kInDatabase[] = "NOTE:  INDB: The data passes of DATA=TD.FV_T run in the database (least-squares "
                           "crossproducts, lsqpush).";
const char kRuledOut[] = "NOTE:  INDB: DATA=TD.FV_T is not processed in the database, for these reasons:";
const char kStrict[] = "NOTE:  INDB: With STRICTFMT=1 a format that the database cannot apply rules out in-database "
                       "computation; with STRICTFMT=0 the variable is used without its format where its type allows.";
const char kFallback[] = "NOTE:  INDB: Some variables are used without their formats, which the database could not apply.";

}  // namespace

// ZAV_PUT of this server rejects the formats 8.2 and COMMA10.2; the others it applies.
TEST_F(FormatValidation, RejectedFormatsUnderEitherStrictness) {
    ReplacedFunction put("zav_puti", "double precision, text, text, text", "text",
                         "begin if $2 in ('8.2', 'COMMA10.2') then raise exception 'The format % is not known.', $2 "
                         "using errcode = '22023'; end if; return syslib.zav_puti_orig($1, $2, $3, $4); end;");
    const struct {
        const char* id;
        const char* format;
        int strict;
        std::vector<std::string> lines;
        int code;   // the run's highest completion code
    } cases[] = {
        // Mended: a nameless w.d format was never given to ZAV_PUT, and the table went to the
        // database with a format the database cannot apply.
        {"nameless-strict", "8.2", 1, {kStrict, kRuledOut, "   1) A format could not be validated by the function ZAV_PUT of the database."}, 8},
        {"nameless-lenient", "8.2", 0, {kFallback, kInDatabase}, 0},
        {"named-strict", "COMMA10.2", 1,
         {kStrict, kRuledOut, "   1) A format could not be validated by the function ZAV_PUT of the database."}, 8},
        {"named-lenient", "COMMA10.2", 0, {kFallback, kInDatabase}, 0},
        {"applied", "8.3", 1, {kInDatabase}, 0},
    };
    for (const auto& c : cases) {
        const std::string log = step(c.format, c.strict, c.code);
        EXPECT_EQ(indbLines(log), c.lines) << c.id << "\n" << log;
    }
}

// HELP TABLE is not there and DBC.Columns gives no type for x2: the type check stops at x2 with
// its notes, the session is ended and opened again (the dictionary's answer was cut short), and
// the formats are validated on the new session.
TEST_F(FormatValidation, NullColumnTypeStartsANewSession) {
    sql("alter function dbc.help_table(text, text, name[]) rename to help_table_kept; "
        "alter view dbc.columns rename to columns_kept; "
        "create view dbc.columns as select databasename, tablename, columnname, case when tablename = 'fv_t' and "
        "columnname = 'x2' then null else columntype end as columntype, columnlength, decimaltotaldigits, "
        "decimalfractionaldigits, columnid from dbc.columns_kept; grant select on dbc.columns to public",
        true);
    std::string log;
    {
        ReplacedFunction put("zav_puti", "double precision, text, text, text", "text",
                             "begin if $2 = '8.2' then raise exception 'The format % is not known.', $2 using errcode = "
                             "'22023'; end if; return syslib.zav_puti_orig($1, $2, $3, $4); end;");
        sql("comment on column fv_t.x3 is 'zav:FORMAT=8.2'");
        LogCapture capture;
        EXPECT_EQ(run("options sql_ip_trace=note dbgopt='zvqts';\nlibname td teradata " + pgServer().libnameOptions() +
                      " sqlgeneration=dbms;\nproc tirn data=td.fv_t catalog=work.c; var y x1 x2 x3; target y; run;\n"
                      "proc korva data=td.fv_t tirncat=work.c; model y = x1 x2 x3; run;\n"
                      "options sql_ip_trace='' dbgopt='';\n"),
                  8);
        log = capture.text();
    }
    sql("drop view dbc.columns; alter view dbc.columns_kept rename to columns; "
        "alter function dbc.help_table_kept(text, text, name[]) rename to help_table",
        true);
    for (const char* line : {"NOTE: The variable x2 has a NULL data type in DBC.Columns.\n",
                             "NOTE: The procedure cannot check for unsupported DBMS types and implicit conversion problems "
                             "in DATA=TD.FV_T because of one or more columns with a NULL DBMS data type.\n",
                             "   1) A format could not be validated by the function ZAV_PUT of the database.\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << log;
    // Sessions: the type check, the new one after x2, the function check.
    size_t made = 0;
    for (size_t at = 0; (at = log.find("zvqtsi: Connection made.", at)) != std::string::npos; ++at) ++made;
    EXPECT_EQ(made, 3u) << log;
    EXPECT_EQ(log.find(pgServer().password), std::string::npos);
}
