// KORVA steps on TERADATA tables: the results equal those on a local copy, the usability
// check accepts a table it can use and refuses, with its reasons, each table it cannot, and a
// server that refuses the login, or a missing table, end the step with a clear message.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <cstring>
#include <sstream>

#include "host/core/commands.h"
#include "host/core/log.h"
#include "host/core/program.h"
#include "host/db/session.h"
#include "pg_server.h"


namespace {

// The least-squares function of the server, and its name while a test withdraws it.
constexpr const char* kOls = "syslib.zav_ols(integer, integer, double precision, double precision, bytea)";
constexpr const char* kOlsWithdrawn =
    "syslib.zav_ols_withdrawn(integer, integer, double precision, double precision, bytea)";

// Run native SQL as the tests' user (or the superuser).
void sql(const std::string& text, bool admin = false) { serverSql(text, admin); }

// A table of the tests' user with y, x1, x2 (numbers) and the given further columns and values.
void makeTable(const std::string& name, const std::string& extraColumns = "", const std::string& extraValues = "") {
    sql("drop table if exists " + name + " cascade");
    sql("create table " + name + " (y float, x1 float, x2 float" + extraColumns + ")");
    std::string rows;
    for (int i = 0; i < 12; ++i) {
        const double x1 = i % 5 - 2.0, x2 = (i * 7) % 4 + 0.5, y = 3 + 2 * x1 - x2 + ((i * 3) % 5 - 2) * 0.25;
        rows += std::string(i ? "," : "") + "(" + std::to_string(y) + "," + std::to_string(x1) + "," +
                std::to_string(x2) + extraValues + ")";
    }
    sql("insert into " + name + " values " + rows);
}

// The LIBNAME statement of TD with further options.
std::string libname(const std::string& options = "") {
    return "libname td teradata " + pgServer().libnameOptions() + " " + options + ";\n";
}

// A least-squares KORVA step on td.<table> (its catalog made by PROC TIRN first).
std::string korvaStep(const std::string& data) {
    return "proc tirn data=" + data.substr(0, data.find('(')) + " catalog=work.c; var y x1 x2; target y; run;\n"
           "proc korva data=" + data + " tirncat=work.c; model y = x1 x2; run;\n";
}

// A log without what changes from run to run: durations and the test server's folder.
std::string stable(std::string log) {
    log = std::regex_replace(log, std::regex("\\([0-9.]+ seconds\\)"), "(T)");
    for (size_t at; (at = log.find(pgServer().dir)) != std::string::npos;) log.replace(at, pgServer().dir.size(), "DIR");
    return log;
}

class InDatabase : public ServerTest {
protected:
    InDatabase() : ServerTest("indb_tests") {}
};

}  // namespace

// The same listing from the table and from a local copy (the passes run in the procedure).
TEST_F(InDatabase, KorvaAsOnALocalCopy) {
    makeTable("same_t");
    LogCapture log;
    std::string listing;
    zavh::theListing().setObserver([&](std::string_view t) { listing += t; }, false);
    const std::string lib = libname() + "libname loc '" + dir + "';\n";
    ASSERT_EQ(run(lib + "proc sql; connect to teradata (" + pgServer().libnameOptions() +
                  "); create table loc.same_t as select * from connection to teradata (sel y, x1, x2 from same_t); "
                  "quit;\n"),
              0)
        << log.text();
    listing.clear();
    ASSERT_EQ(run(lib + korvaStep("td.same_t")), 0) << log.text();
    std::string remote = listing;
    listing.clear();
    ASSERT_EQ(run(lib + korvaStep("loc.same_t")), 0) << log.text();
    std::string local = listing;
    zavh::theListing().setObserver(nullptr, true);
    ASSERT_NE(remote.find("Parameter Estimates"), std::string::npos) << remote;
    EXPECT_EQ(std::regex_replace(remote, std::regex("TD\\.SAME_T"), "LIB.SAME_T"),
              std::regex_replace(local, std::regex("LOC\\.SAME_T"), "LIB.SAME_T"));
    // SQLGENERATION is NONE by default: the client does not ask the database and says nothing.
    EXPECT_TRUE(indbLines(log.text()).empty()) << log.text();
}

// Each refusal the check can meet here: the reasons, numbered, after the note that the table
// is not processed in the database. The function the least-squares fit needs is withdrawn from
// the test server here, so every check that reaches the database also records that reason.
TEST_F(InDatabase, Refusals) {
    sql(std::string("alter aggregate ") + kOls + " rename to zav_ols_withdrawn", true);
    const std::string functions =
        "1 in-database function required by the procedure is not published: 'ZAV_OLS', 'ZAV_TOVBS','ZAV_TOVB'.";
    makeTable("ref_plain");
    makeTable("ref_type");
    sql("comment on table ref_type is 'zav:TYPE=EST'");
    makeTable("ref_tn", ", _type_ varchar(8), _name_ varchar(8)", ", 'a', 'b'");
    makeTable("ref_bytes", ", b bytea", ", '\\x01'");
    makeTable("ref_big", ", n bigint", ", 7");
    makeTable("ref_okfmt", ", x3 float, c varchar(20)", ", 1234.5, 'ab'");
    sql("comment on column ref_okfmt.x3 is 'zav:FORMAT=DOLLAR12.2'");
    sql("comment on column ref_okfmt.c is 'zav:FORMAT=$CHAR20.'");
    makeTable("ref_longc", ", c varchar(300)", ", 'ab'");
    sql("create or replace view ref_view as select * from ref_plain");
    makeTable("ref_nofmt", ", x3 float", ", 1.5");
    sql("comment on column ref_nofmt.x3 is 'zav:FORMAT=NOSUCHFMT8.'");
    sql("comment on column ref_longc.c is 'zav:FORMAT=$200.'");
    const struct {
        const char* id;
        const char* options;    // further LIBNAME options
        const char* before;     // statements before the steps
        const char* data;       // the DATA= of the steps
        std::vector<std::string> reasons;
    } cases[] = {
        {"dbmstemp", "dbmstemp=yes", "", "td.ref_plain",
         {"The option DBMSTEMP=yes rules out in-database computation."}},
        {"preserve-col-names", "preserve_col_names=no", "", "td.ref_plain",
         {"The option PRESERVE_COL_NAMES=no rules out in-database computation."}},
        {"conterm-and-condition", "dbconterm='select 1' dbgen_name=s", "", "td.ref_plain",
         {"The option DBGEN_NAME=s rules out in-database computation.",
          "The option DBCONTERM=select 1 rules out in-database computation."}},
        {"obs", "", "", "td.ref_plain(obs=10)", {"The data set option OBS= is in effect."}},
        {"firstobs", "", "", "td.ref_plain(firstobs=2)", {"The data set option FIRSTOBS= is in effect."}},
        {"type-attribute", "", "", "td.ref_type", {"The data set has the TYPE attribute EST."}},
        {"type-and-name", "", "", "td.ref_tn",
         {"The data set has the variables _TYPE_ and _NAME_ of a special data set."}},
        {"sqlmapputto", "", "options sqlmapputto=upcase;\n", "td.ref_plain",
         {"The system option SQLMAPPUTTO=upcase is not supported by the TERADATA engine."}},
        {"unsupported-type", "", "", "td.ref_bytes",
         {"The variable b has an unsupported DBMS data type of BV=VARBYTE.", functions}},
        {"unrecognized-type", "", "", "td.ref_big",
         {"The variable n has an unrecognized DBMS data type of I8.", functions}},
        {"format-long-character", "", "", "td.ref_longc",
         {"The character variable c has the length 300, more than the 256 that the database can format.", functions}},
        {"formats-applied", "", "", "td.ref_okfmt", {functions}},
        {"functions", "", "", "td.ref_plain", {functions}},
        // Mended: a view of the server was taken for a table (its member type was always DATA).
        {"view", "", "", "td.ref_view", {"The data set is a view."}},
        // Mended: a format this host cannot resolve was dropped without a word.
        {"unresolved-format", "", "", "td.ref_nofmt", {"The formats of some variables cannot be resolved."}},
    };
    for (const auto& c : cases) {
        LogCapture log;
        const int rc = run(std::string(c.before) + libname(std::string("sqlgeneration=dbms ") + c.options) +
                           korvaStep(c.data) + "options strictfmt=1 sqlmapputto='';\n");
        EXPECT_EQ(rc, 0) << c.id << "\n" << log.text();
        std::string table = c.data + 3;
        table = table.substr(0, table.find('('));
        for (char& ch : table) ch = (char)std::toupper((unsigned char)ch);
        std::vector<std::string> want;
        if (std::string(c.id) == "type-and-name")
            want.push_back("NOTE:  INDB: A data set with the variables _TYPE_ and _NAME_ is taken for a special data set, "
                           "whose rows are not observations.");
        want.push_back("NOTE:  INDB: DATA=TD." + table + " is not processed in the database, for these reasons:");
        for (size_t i = 0; i < c.reasons.size(); ++i) want.push_back("   " + std::to_string(i + 1) + ") " + c.reasons[i]);
        EXPECT_EQ(indbLines(log.text()), want) << c.id << "\n" << log.text();
    }
    sql(std::string("alter aggregate ") + kOlsWithdrawn + " rename to zav_ols", true);
}

// With the functions published, a table of numbers and formats the database applies is
// accepted, and the least-squares pass runs in the database with the note that says so.
TEST_F(InDatabase, Accepted) {
    makeTable("acc_t", ", x3 float", ", 1234.5");
    sql("comment on column acc_t.x3 is 'zav:FORMAT=DOLLAR12.2'");
    sql("create or replace function zav_user.zav_ols() returns integer language sql as 'select 1'", true);
    LogCapture log;
    EXPECT_EQ(run(libname("sqlgeneration=dbms") + korvaStep("td.acc_t")), 0) << log.text();
    sql("drop function zav_user.zav_ols()", true);
    EXPECT_EQ(indbLines(log.text()),
              std::vector<std::string>{
                  "NOTE:  INDB: The data passes of DATA=TD.ACC_T run in the database (least-squares crossproducts, lsqpush)."})
        << log.text();
    EXPECT_EQ(log.text().find("ERROR"), std::string::npos) << log.text();
}

// The notes of SQL_IP_TRACE=NOTE: a local table is not in a database library, and without
// SQLGENERATION the database is not asked.
TEST_F(InDatabase, NotesWithoutAsking) {
    makeTable("notes_t");
    std::ofstream(dir + "/t.csv") << "y,x1,x2\n1,2,3\n2,3,1\n3,5,4\n4,1,2\n5,2,2\n";
    const struct {
        const char* id;
        const char* data;
        std::vector<std::string> notes;
    } cases[] = {
        {"local", "loc.t",
         {"NOTE:  INDB: DATA=LOC.T is in a library of engine CSV.",
          "NOTE:  INDB: DATA=LOC.T is not in a database library: its data passes are run by the procedure."}},
        {"sqlgeneration-none", "td.notes_t",
         {"NOTE:  INDB: DATA=TD.NOTES_T is in a library of engine TERADATA.",
          "NOTE:  INDB: SQLGENERATION=NONE: the data passes for DATA=TD.NOTES_T are not run in the database."}},
    };
    for (const auto& c : cases) {
        LogCapture log;
        EXPECT_EQ(run("options sql_ip_trace=note;\nlibname loc csv '" + dir + "';\n" + libname() + korvaStep(c.data) +
                      "options sql_ip_trace='';\n"),
                  0)
            << log.text();
        EXPECT_EQ(indbLines(log.text()), c.notes) << c.id << "\n" << log.text();
    }
}

// The trace of the connection (debug switch zsql_connect) shows the connection text and the
// connect options with the password masked; the password is in no line of the run.
TEST_F(InDatabase, ConnectionTraceMasksThePassword) {
    makeTable("trace_t");
    LogCapture log;
    std::string listing;
    zavh::theListing().setObserver([&](std::string_view t) { listing += t; }, false);
    EXPECT_EQ(run("options dbgopt='zsql_connect';\n" + libname("sqlgeneration=dbms") + korvaStep("td.trace_t") +
                  "options dbgopt='';\n"),
              0);
    zavh::theListing().setObserver(nullptr, true);
    const PgServer& pg = pgServer();
    EXPECT_NE(log.text().find("NOTE:  INDB: DATA=TD.TRACE_T: connection text SERVER=" + pg.dir + ";PORT=" + pg.port +
                              ";UID=zav_user;PWD=********;DATABASE=zav_user;"),
              std::string::npos)
        << log.text();
    EXPECT_NE(log.text().find("NOTE:  INDB: DATA=TD.TRACE_T: connect options server=\"" + pg.dir + "\" port=\"" +
                              pg.port + "\" user=\"zav_user\" password=******** database=\"zav_user\""),
              std::string::npos)
        << log.text();
    EXPECT_EQ(log.text().find(pg.password), std::string::npos);
    EXPECT_EQ(listing.find(pg.password), std::string::npos);
}

// A login the server refuses once the library is assigned, a table that does not exist, and a
// server that never answers (its connect times out) end the step with the reason and without
// the password.
TEST_F(InDatabase, StepsThatCannotReachTheTable) {
    makeTable("gone_t");
    const std::string pw = "Pw-" + pgServer().password.substr(0, 12);
    sql("drop role if exists zav_other; create role zav_other login password '" + pw + "'; "
        "grant usage on schema zav_user to zav_other; grant select on zav_user.gone_t to zav_other",
        true);
    const PgServer& pg = pgServer();
    const std::string other = "libname td teradata server='" + pg.dir + "' port=" + pg.port +
                              " user=zav_other password='" + pw + "' database=zav_user dbname=zav_user;\n";
    {
        LogCapture assign;
        ASSERT_EQ(run(other), 0) << assign.text();
    }
    sql("alter role zav_other password 'changed-" + pw + "'", true);
    {
        LogCapture log;
        EXPECT_EQ(run(korvaStep("td.gone_t")), 3000) << log.text();
        const std::string refused = "Could not connect to the database server DIR: connection to server on socket "
                                    "\"DIR/.s.PGSQL.5432\" failed: FATAL:  password authentication failed for user "
                                    "\"zav_other\"\n";
        EXPECT_EQ(stable(log.text()), "ERROR: line 1, column 16: " + refused +
                                          "ERROR: PROCEDURE TIRN ended with completion code 1008 (T).\n"
                                          "ERROR: line 2, column 17: " + refused +
                                          "ERROR: PROCEDURE KORVA ended with completion code 3000 (T).\n");
        EXPECT_EQ(log.text().find(pw), std::string::npos);
    }
    {
        LogCapture log;
        EXPECT_EQ(run(libname() + "proc korva data=td.no_such_table; model y = x1; run;\n"), 3000);
        EXPECT_EQ(stable(log.text()),
                  "NOTE: Libref TD was assigned to the TERADATA server DIR as user zav_user (tables of database "
                  "zav_user).\n"
                  "ERROR: line 2, column 17: The table NO_SUCH_TABLE does not exist in the TERADATA library TD "
                  "(database zav_user).\n"
                  "ERROR: PROCEDURE KORVA ended with completion code 3000 (T).\n");
    }
    sql("drop owned by zav_other; drop role zav_other", true);
}

// A server that takes the connection and never answers: the LIBNAME statement ends after its
// connect timeout with an ERROR, and the step on the library ends at once.
TEST_F(InDatabase, ServerThatNeverAnswers) {
    const std::string sock = dir + "/.s.PGSQL.5432";
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    ASSERT_LT(sock.size(), sizeof a.sun_path);
    std::memcpy(a.sun_path, sock.c_str(), sock.size() + 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(fd, 4), 0);
    LogCapture log;
    const int rc = run("libname dead teradata server='" + dir +
                       "' user=zav_user password='Secret-Pw-77' connect_timeout=2;\n"
                       "proc korva data=dead.t; model y = x1; run;\n");
    close(fd);
    EXPECT_EQ(rc, 3000);
    EXPECT_EQ(stable(log.text()),
              "ERROR: line 1: The TERADATA library DEAD cannot be assigned: Could not connect to the database server " +
                  dir + ": connection to server on socket \"" + sock + "\" failed: timeout expired\n"
                  "ERROR: line 2, column 17: The libref DEAD is not assigned.\n"
                  "ERROR: PROCEDURE KORVA ended with completion code 3000 (T).\n");
    EXPECT_EQ(log.text().find("Secret-Pw-77"), std::string::npos);
}

// With SQL_IP_TRACE=NOTE the check notes the session encoding and locale that it hands the
// database's formatting functions, as the host has them (they used to be fixed texts).
TEST_F(InDatabase, SessionFactsNoted) {
    makeTable("ses_t");
    LogCapture log;
    EXPECT_EQ(run("options sql_ip_trace=note;\n" + libname("sqlgeneration=dbms") + korvaStep("td.ses_t") +
                  "options sql_ip_trace='';\n"),
              0)
        << log.text();
    for (const char* line : {"NOTE:  INDB: The session encoding is UTF-8.\n", "NOTE:  INDB: The session encoding is named utf-8.\n",
                             "NOTE: Session encoding=utf-8, locale=en_US.\n",
                             "NOTE:  INDB: The session locale is en_US (encoding 20).\n"})
        EXPECT_NE(log.text().find(line), std::string::npos) << line << log.text();
}
