// The in-database client's diagnostic reports: each debug switch submits its report program,
// which runs when the step has ended, writes its title to the log and prints what the database
// says in the listing; no switch, no report.
// The programs connect through the library or the macro variable INDCONN, so the password is
// in no line of the log or the listing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/core/log.h"
#include "host/db/session.h"
#include "pg_server.h"

namespace {

void sql(const std::string& text, bool admin = false) { serverSql(text, admin); }

class DiagnosticReports : public ServerTest {
protected:
    DiagnosticReports() : ServerTest("indb_reports") {}
};

}  // namespace

TEST_F(DiagnosticReports, SwitchesAndPassword) {
    sql("drop table if exists diag_t; create table diag_t (y float, x1 float, x2 float); "
        "insert into diag_t select i, i % 3, i % 5 from generate_series(1, 12) as g(i)");
    sql("create or replace function zav_user.zav_ols() returns integer language sql as 'select 1'", true);
    const PgServer& pg = pgServer();
    const std::string step = "libname td teradata " + pg.libnameOptions() + " sqlgeneration=dbms;\n"
                             "proc tirn data=td.diag_t catalog=work.c; var y x1 x2; target y; run;\n"
                             "proc korva data=td.diag_t tirncat=work.c; model y = x1 x2; run;\n";
    const struct {
        const char* id;
        std::string before;                  // statements before the step
        std::vector<std::string> titles;     // report titles in the log
        std::vector<std::string> rows;       // texts the reports print
    } cases[] = {
        {"none", "", {}, {}},
        {"table", "options dbgopt='sql_table';\n", {"Information for SQL Table"}, {"x1", "x2"}},
        {"udf", "options dbgopt='zav_udf';\n", {"Information for Zav UDFs"}, {"ZAV_OLS"}},
        // The parameters of ZAV_PUT: its value and format text in, its formatted text out.
        {"put-args", "options dbgopt='zav_put_args';\n", {"Information for ZAV_PUT Arguments"},
         {"ZAV_PUTI", "PARAMETER_4", "RETURN0", "Result", "Default (Client)"}},
        {"put-level-2", "options dbgopt='zav_put=2';\n",
         {"Information for ZAV_PUT UDFs", "Information for ZAV_PUT Arguments"}, {"specificname", "direction"}},
        {"user-and-database", "options dbgopt='sql_user sql_database';\n",
         {"Information for SQL USER", "Information for SQL DATABASE"}, {"DIAG_T"}},
        {"indconn", "%let indconn = " + std::string("server=\"") + pg.dir + "\" port=" + pg.port + " user=" + pg.user +
                        " password=\"" + pg.password + "\" database=" + pg.database + ";\n"
                        "options dbgopt='sql_table';\n",
         {"Information for SQL Table"}, {"x1"}},
    };
    for (const auto& c : cases) {
        LogCapture log;
        std::string listing;
        zavh::theListing().setObserver([&](std::string_view t) { listing += t; }, false);
        const int rc = run(c.before + step + "options dbgopt='';\n");
        zavh::theListing().setObserver(nullptr, true);
        EXPECT_EQ(rc, 0) << c.id << "\n" << log.text();
        EXPECT_EQ(log.text().find("ERROR"), std::string::npos) << c.id << "\n" << log.text();
        for (const std::string& t : c.titles) EXPECT_NE(log.text().find(t), std::string::npos) << c.id << "\n" << log.text();
        for (const std::string& t : c.rows) EXPECT_NE(listing.find(t), std::string::npos) << c.id << "\n" << listing;
        if (c.titles.empty()) {
            EXPECT_EQ(log.text().find("Information for"), std::string::npos) << c.id << "\n" << log.text();
        }
        EXPECT_EQ(log.text().find(pg.password), std::string::npos) << c.id;
        EXPECT_EQ(listing.find(pg.password), std::string::npos) << c.id;
    }
    sql("drop function zav_user.zav_ols()", true);
}
