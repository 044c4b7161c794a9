// The logins of a pushed-down step: its sessions with the server (the step's snapshot, the open
// of the table, the in-database checks, the push-down objects) share logins where one session
// is done before the next begins, and the step gives the same listing as on a local copy. A
// library with DBCONINIT= keeps one login per session, each running the statement once.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "fit_compare.h"
#include "host/core/log.h"
#include "host/db/session.h"
#include "pg_server.h"

namespace {

class StepSessions : public ServerTest {
protected:
    StepSessions() : ServerTest("pushdown_sessions") {}
};

std::string serverLog() { return serverLogFrom(0); }

// The server logs every login from here on.
void logLogins() {
    std::string e;
    ASSERT_TRUE(adminSql("alter system set log_connections = on", &e)) << e;
    ASSERT_TRUE(adminSql("select pg_reload_conf()", &e)) << e;
    for (int i = 0; i < 250; ++i) {
        zavh::db::Session s;
        ASSERT_TRUE(s.connect(pgServer().adminConnectionString(), &e, false, zavh::db::SearchPath::User)) << e;
        zavh::db::Row r;
        ASSERT_TRUE(s.exec("show log_connections", &e, true)) << e;
        if (s.fetch(&r, &e) == 1 && r[0] && *r[0] == "on") return;
        usleep(20000);
    }
    FAIL() << "the server does not log logins";
}

// The logins of the tests' user in a part of the server's log.
int logins(const std::string& log) {
    const std::string mark = "connection authorized: user=" + pgServer().user + " ";
    int n = 0;
    for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) ++n;
    return n;
}

std::string libs(const std::string& dir, const std::string& extra = "") {
    return "libname td teradata " + pgServer().libnameOptions() + " sqlgeneration=dbms" + extra + ";\nlibname loc '" +
           dir + "';\n";
}

}  // namespace

// The program's LIBNAME statement logs in once (outside a step, its session is not kept); a
// pushed-down step logs in for the holder of its snapshot (open through the whole step), for the
// session that opens the table, checks it and runs the step's query, and for a likelihood fit
// once more for the staged rows its evaluations read while the training pass runs; every other
// session takes a kept one. (Before, PROC TIRN logged in 4 times, least squares 6 and the logit 7.)
TEST_F(StepSessions, APushedDownStepLogsInOnlyForSessionsAliveAtOnce) {
    serverSql("drop table if exists ses_t; create table ses_t as select chr(65 + (i % 3)) as a, (i % 17) / 4.0 as x1, "
              "((i * 7) % 13)::float8 as x2, (case when (i * 7919) % 11 < 4 + (i % 3) then 1 else 0 end) as y, "
              "(1 + 0.5 * ((i % 17) / 4.0) - 0.2 * ((i * 7) % 13) + (i * 7919) % 11 / 5.0)::float8 as yi "
              "from generate_series(1, 400) g(i)");
    ASSERT_EQ(run(libs(dir) + "proc sql; connect to teradata (" + pgServer().libnameOptions() +
                  "); create table loc.ses_t as select * from connection to teradata (sel * from ses_t); quit;\n"
                  "proc tirn data=loc.ses_t catalog=loc.c; class a y; var x1 x2 yi; target y; run;\n"),
              0);
    logLogins();
    struct Case {
        const char* id;
        const char* step;     // %D: the data set
        int most;             // logins of the program at most
        const char* pushed;   // a line of the trace that says the work ran in the database
    } cases[] = {
        {"tirn", "proc tirn data=%D catalog=work.t; class a y; var x1 x2; target y; run;", 3, "summarized TD.SES_T in its database"},
        {"least-squares", "proc korva data=%D tirncat=loc.c; class a; model yi = a x1 x2; run;", 3, "(least-squares crossproducts, lsqpush)"},
        {"binary-logit", "proc korva data=%D tirncat=loc.c; class a y; model y = a x1 x2; run;", 4, "zav_korInfo"},
    };
    for (const Case& c : cases) {
        const size_t from = serverLog().size();
        LogCapture log;
        std::string listing;
        zavh::theListing().setObserver([&](std::string_view t) { listing += t; }, false);
        ASSERT_EQ(run(libs(dir) + "options sql_ip_trace='source';\n" +
                      std::regex_replace(c.step, std::regex("%D"), "td.ses_t") + "\n"),
                  0)
            << c.id << log.text();
        const std::string remote = listing, remoteLog = log.text();
        const int n = logins(serverLog().substr(from));
        listing.clear();
        ASSERT_EQ(run(libs(dir) + std::regex_replace(c.step, std::regex("%D"), "loc.ses_t") + "\n"), 0) << c.id;
        const std::string local = listing;
        zavh::theListing().setObserver(nullptr, true);
        EXPECT_NE(remoteLog.find(c.pushed), std::string::npos) << c.id << ": not pushed down\n" << remoteLog;
        EXPECT_GE(n, 3) << c.id;
        EXPECT_LE(n, c.most) << c.id;
        expectSameListing(std::regex_replace(remote, std::regex("TD\\.SES_T"), "LIB.SES_T"),
                          std::regex_replace(local, std::regex("LOC\\.SES_T"), "LIB.SES_T"), c.id);
        EXPECT_EQ(leftovers(), "") << c.id;
    }
    std::string e;
    EXPECT_TRUE(adminSql("alter system reset log_connections", &e)) << e;
    EXPECT_TRUE(adminSql("select pg_reload_conf()", &e)) << e;
}

// DBCONINIT= and DBCONTERM= run once on every session of the library, and each of those
// sessions is a login of its own: no session of such a library serves another.
TEST_F(StepSessions, ALibraryWithDbconinitLogsInForEverySession) {
    serverSql("drop table if exists ses_init, ses_term, ses_r; create table ses_init (pid int); "
              "create table ses_term (pid int); create table ses_r as select i as x from generate_series(1, 50) g(i)");
    LogCapture log;
    const std::string extra = " dbconinit='insert into ses_init select pg_backend_pid()' "
                              "dbconterm='insert into ses_term select pg_backend_pid()'";
    ASSERT_EQ(run(libs(dir, extra) + "data loc.a; set td.ses_r; run;\ndata loc.b; set td.ses_r; run;\n"), 0)
        << log.text();
    const auto init = userQuery("select count(*), count(distinct pid) from ses_init");
    const auto term = userQuery("select count(*), count(distinct pid) from ses_term");
    ASSERT_EQ(init.size(), 1u);
    const std::string n = init[0].substr(0, init[0].find('|'));
    EXPECT_GE(std::stoi(n), 3) << "the LIBNAME statement and each step's read";
    EXPECT_EQ(init[0], n + "|" + n) << "a session of the library served another";
    EXPECT_EQ(term, init) << "DBCONTERM= ran on other sessions than DBCONINIT=";
    serverSql("drop table ses_init, ses_term, ses_r");
}
