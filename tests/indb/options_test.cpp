// The LIBNAME and data set options of a TERADATA table as the in-database check reads them:
// by option code from the access engine's arrays, the pseudo-options USER, DATABASE and SCHEMA
// resolved through one another (set by default), data set options ahead of LIBNAME options, the
// listing of every option (the password masked) and the zsqlopt_test switch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/core/log.h"
#include "pg_server.h"

namespace {

void sql(const std::string& text, bool admin = false) { serverSql(text, admin); }

class InDatabaseOptions : public ServerTest {
protected:
    InDatabaseOptions() : ServerTest("indb_options") {}
    void SetUp() override {
        ServerTest::SetUp();
        sql("drop table if exists opt_t; create table opt_t (y float, x1 float, x2 float); "
            "insert into opt_t select i * 0.7 + (i % 3), i % 5, (i * 7) % 4 from generate_series(1, 12) as g(i)");
        sql("create or replace function zav_user.zav_ols() returns integer language sql as 'select 1'", true);
    }
    void TearDown() override { sql("drop function if exists zav_user.zav_ols()", true); }

    // A least-squares step on DATA= with the LIBNAME options and statements before it: its log.
    std::string step(const std::string& libOptions, const std::string& data, const std::string& before = "") {
        const PgServer& pg = pgServer();
        LogCapture log;
        const int rc = run(before + "libname td teradata server='" + pg.dir + "' port=" + pg.port + " user=" + pg.user +
                           " password='" + pg.password + "' " + libOptions + " sqlgeneration=dbms;\n"
                           "proc tirn data=td.opt_t catalog=work.c; var y x1 x2; target y; run;\n"
                           "proc korva data=" + data + " tirncat=work.c; model y = x1 x2; run;\n"
                           "options dbgopt='' sql_ip_trace='';\n");
        EXPECT_EQ(rc, 0) << log.text();
        EXPECT_EQ(log.text().find(pg.password), std::string::npos) << log.text();
        return log.text();
    }
};

const char kInDatabase[] = "NOTE:  INDB: The data passes of DATA=TD.OPT_T run in the database (least-squares "
                           "crossproducts, lsqpush).";
const char kRuledOut[] = "NOTE:  INDB: DATA=TD.OPT_T is not processed in the database, for these reasons:";

}  // namespace

// Data set options rule the database out as LIBNAME options do, and a data set option is taken
// before the LIBNAME option of the same name.
TEST_F(InDatabaseOptions, DataSetOptionsAheadOfLibnameOptions) {
    const struct {
        const char* id;
        const char* lib;
        const char* data;
        std::vector<std::string> lines;
    } cases[] = {
        {"dbtype", "", "td.opt_t(dbtype=(x1='float'))",
         {kRuledOut, "   1) The option DBTYPE=(x1='float') rules out in-database computation."}},
        {"dbcondition", "", "td.opt_t(dbcondition='where x1 > 0')",
         {kRuledOut, "   1) The option DBCONDITION=where x1 > 0 rules out in-database computation."}},
        {"preserve-col-names-no", "", "td.opt_t(preserve_col_names=no)",
         {kRuledOut, "   1) The option PRESERVE_COL_NAMES=no rules out in-database computation."}},
        {"data-set-yes-hides-libname-no", "preserve_col_names=no", "td.opt_t(preserve_col_names=yes)", {kInDatabase}},
        {"libname-no", "preserve_col_names=no", "td.opt_t",
         {kRuledOut, "   1) The option PRESERVE_COL_NAMES=no rules out in-database computation."}},
        {"dbforce-kept", "", "td.opt_t(dbforce=yes nullchar=no)", {kInDatabase}},
    };
    for (const auto& c : cases) {
        const std::string log = step(c.lib, c.data);
        EXPECT_EQ(indbLines(log), c.lines) << c.id << "\n" << log;
    }
}

// The in-database data set options belong to TERADATA tables read by a step.
TEST_F(InDatabaseOptions, DataSetOptionsOfOtherLibrariesRefused) {
    LogCapture log;
    EXPECT_EQ(run("data work.a; x = 1; run;\nproc korva data=work.a(dbtype=(x='int')); model x = x; run;\n"), 3000);
    EXPECT_NE(log.text().find("The data-set option DBTYPE= applies to the tables of TERADATA libraries read by a step "
                              "only."),
              std::string::npos)
        << log.text();
}

// The notes of the options: who set each (the user, or the library by default), and DATABASE
// and SCHEMA resolved from USER when not given.
TEST_F(InDatabaseOptions, NotesSayWhoSetEachOption) {
    const std::string log = step("", "td.opt_t", "options sql_ip_trace=note dbgopt='zsqluse1=2';\n");
    const PgServer& pg = pgServer();
    for (const std::string& line : {"SERVER=" + pg.dir + " was set by the user as a LIBNAME option.",
                                    "USER=" + pg.user + " was set by the user as a LIBNAME option.",
                                    std::string("ACCOUNT= was not specified as a LIBNAME option."),
                                    "DATABASE=" + pg.user + " was set by default.",
                                    "SCHEMA=" + pg.user + " was set by default.",
                                    std::string("DBCONDITION= was not specified as a data set option."),
                                    std::string("PRESERVE_COL_NAMES=YES was set by default."),
                                    std::string("CONNECTION=SHAREDREAD was set by default.")})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_NE(log.find(kInDatabase), std::string::npos) << log;
}

// The debug switches zsqlopt_test (USER, DATABASE and SCHEMA with and without a pool) and
// zsqlopt_all (every option listed, the password masked).
TEST_F(InDatabaseOptions, DebugSwitches) {
    const PgServer& pg = pgServer();
    std::string log = step("database=" + pg.user, "td.opt_t(schema=" + pg.user + ")", "options dbgopt='zsqlopt_test';\n");
    const std::string withPool = "Testing zsqlopt with memory pool:", without = "Testing zsqlopt without memory pool:";
    const size_t a = log.find(withPool), b = log.find(without);
    ASSERT_NE(a, std::string::npos) << log;
    ASSERT_NE(b, std::string::npos) << log;
    for (size_t from : {a, b})
        for (const std::string& line : {"USER=" + pg.user + " was set by the user.",
                                        "DATABASE=" + pg.user + " was set by the user.",
                                        // SCHEMA as a LIBNAME option, else DATABASE's value
                                        "SCHEMA=" + pg.user + " was set by default."})
            EXPECT_NE(log.find(line, from), std::string::npos) << line << "\n" << log;
    log = step("", "td.opt_t(dbforce=yes)", "options dbgopt='zsqlopt_all';\n");
    for (const char* line : {"******  LIBNAME and data set options ******", "*** Portable LIBNAME options ***",
                             "*** Access engine specific LIBNAME options ***", "*** Portable data set options ***",
                             "*** Access engine specific data set options ***", "------ alias 0: DBFORCE",
                             "--- text length=3 value=yes", "------ alias 0: PASSWORD", "value=********",
                             "****** End of LIBNAME and data set options ******"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}
