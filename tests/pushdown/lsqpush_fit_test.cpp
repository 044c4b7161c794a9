// KORVA's least-squares fit of a TERADATA table with its crossproducts computed in the
// database (lsqpush and zav_ols): the same estimates, standard errors and fit statistics as on a
// local copy, for any number of units and either byte order of the units; failures in the
// database end the step with their message and leave no table behind.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "host/core/log.h"
#include "host/db/session.h"
#include "fit_compare.h"
#include "pg_server.h"

namespace {

// A table of n rows: class a (four levels, one rare), interval x1, x2, frequency f, target y.
void makeTable(const std::string& name, int n) {
    serverSql("drop table if exists " + name + " cascade; create table " + name +
              " as select (case when i % 17 = 0 then 'd''x' when i % 3 = 0 then 'p' when i % 3 = 1 then 'q' else 'r' end)::varchar(4) as a, "
              "((i * 37) % 101) / 10.0 - 5 as x1, ((i * 13) % 23) / 7.0 as x2, (1 + i % 3)::float8 as f, "
              "(3 + 0.5 * ((i * 37) % 101) / 10.0 - ((i * 13) % 23) / 7.0 + (i % 3) * 0.75 + ((i * 7919) % 97) / 50.0)::float8 as y "
              "from generate_series(1, " + std::to_string(n) + ") as g(i)");
}

std::string libs(const std::string& dir) {
    return "libname td teradata " + pgServer().libnameOptions() + " sqlgeneration=dbms;\nlibname loc '" + dir +
           "';\nlibname o csv '" + dir + "';\n";
}

// PROC TIRN's catalog of tirnData (data itself when empty), then the fit of data.
std::string steps(const std::string& data, const std::string& est, const std::string& freq,
                  const std::string& tirnData = "") {
    return "proc tirn data=" + (tirnData.empty() ? data : tirnData) + " catalog=work.c; class a; var y x1 x2" + (freq.empty() ? "" : " f") +
           "; target y;" + (freq.empty() ? "" : " freq f;") + " run;\n"
           "proc korva data=" + data + " tirncat=work.c outest=o." + est + "; class a;" +
           (freq.empty() ? "" : " freq f;") + " model y = x1 a x2 x1*x2; run;\n";
}

class LsqFit : public ServerTest {
protected:
    LsqFit() : ServerTest("pushdown_lsq") {}
};

}  // namespace

TEST_F(LsqFit, EstimatesAsOnALocalCopyForAnyNumberOfUnits) {
    struct Case {
        const char* id;
        std::string freq;
        int units;
        const char* order;   // zav.byteorder: "big" sends every number of the rows and layout reversed
        int rows = 300;      // 30,000 rows (about 2MB) earn the query the test server's parallel workers
    } cases[] = {{"2-units", "", 2, "native"},
                 {"3-units", "", 3, "native"},
                 {"8-units", "", 8, "native"},
                 {"frequency-3-units", "f", 3, "native"},
                 {"big-endian-3-units", "", 3, "big"},
                 {"big-endian-frequency-8-units", "f", 8, "big"},
                 {"parallel-workers-3-units", "f", 3, "native", 30000},
                 {"parallel-workers-8-units", "", 8, "native", 30000}};
    int rows = 0;
    for (const Case& c : cases) {
        if (c.rows != rows) makeTable("lsq_t", rows = c.rows);
        serverSql("alter role " + pgServer().user + " set zav.units = " + std::to_string(c.units), true);
        serverSql("alter role " + pgServer().user + " set zav.byteorder = " + c.order, true);
        LogCapture log;
        std::string listing;
        zavh::theListing().setObserver([&](std::string_view t) { listing += t; }, false);
        ASSERT_EQ(run(libs(dir) + "proc sql; connect to teradata (" + pgServer().libnameOptions() +
                      "); create table loc.lsq_t as select * from connection to teradata (sel a, x1, x2, f, y from lsq_t); quit;\n"),
                  0)
            << log.text();
        listing.clear();
        // zav_tirn reads its layout in this machine's order: the catalog of big-endian units'
        // cases comes from the local copy.
        const std::string tirnData = std::string(c.order) == "big" ? "loc.lsq_t" : "";
        ASSERT_EQ(run(libs(dir) + "options sql_ip_trace='source';\n" + steps("td.lsq_t", "remote", c.freq, tirnData)), 0)
            << c.id << log.text();
        const std::string remote = listing, remoteLog = log.text();
        listing.clear();
        ASSERT_EQ(run(libs(dir) + steps("loc.lsq_t", "local", c.freq)), 0) << c.id << log.text();
        const std::string local = listing;
        zavh::theListing().setObserver(nullptr, true);
        EXPECT_NE(remoteLog.find("zav_ols(1,5,"), std::string::npos) << c.id << ": the crossproducts did not come from the database\n"
                                                                     << remoteLog;
        EXPECT_EQ(remoteLog.find("could not be set up in the database"), std::string::npos) << remoteLog;
        EXPECT_EQ(remoteLog.find(pgServer().password), std::string::npos) << "the password is never shown";
        ASSERT_NE(remote.find("Parameter Estimates"), std::string::npos) << remote;
        EXPECT_EQ(std::regex_replace(remote, std::regex("TD\\.LSQ_T"), "LIB.LSQ_T"),
                  std::regex_replace(local, std::regex("LOC\\.LSQ_T"), "LIB.LSQ_T"))
            << c.id;
        expectSameEstimates(dir + "/remote.csv", dir + "/local.csv", c.id);
        EXPECT_EQ(leftovers(), "") << c.id;
    }
    serverSql("alter role " + pgServer().user + " reset zav.units", true);
    serverSql("alter role " + pgServer().user + " reset zav.byteorder", true);
}

// A function that raises, a malformed result row and a dropped connection: the step ends with
// 1012 and the reason in the log, and no table of the step is left.
TEST_F(LsqFit, FailuresInTheDatabaseEndTheStep) {
    makeTable("lsq_f", 60);
    struct Case {
        const char* id;
        const char* body;         // a plpgsql body returning syslib.zav_resrow[]
        const char* message;      // a line of the log
    } cases[] = {
        {"raising-function", "begin raise exception 'the unit ran out of room'; end",
         "ERROR: the unit ran out of room"},
        {"malformed-row",
         "begin return array[row(0, 0, 0, 0, '\\x0100000002000000'::bytea)::syslib.zav_resrow]; end",
         "ERROR: A result row is shorter than its 64-byte header."},
        {"short-row",
         "begin return array[row(0, 0, 0, 0, decode(repeat('00', 4) || '02000000' || repeat('00', 56) || repeat('00', 8), "
         "'hex'))::syslib.zav_resrow]; end",
         "ERROR: A result row of 72 bytes announces 2 values."},
        {"dropped-connection", "begin perform pg_terminate_backend(pg_backend_pid()); return null; end",
         "ERROR: The connection to the database server was lost"},
    };
    for (const Case& c : cases) {
        ReplacedFunction replaced("zav_ols", "integer, integer, double precision, double precision, bytea",
                                  "syslib.zav_resrow[]", c.body, true);
        LogCapture log;
        const int rc = run(libs(dir) + steps("td.lsq_f", "remote", ""));
        EXPECT_EQ(rc, 1012) << c.id << "\n" << log.text();
        EXPECT_NE(log.text().find(c.message), std::string::npos) << c.id << "\n" << log.text();
        EXPECT_EQ(log.text().find("Parameter Estimates"), std::string::npos) << c.id;
        EXPECT_EQ(leftovers(), "") << c.id;
    }
}

// Mended: the database's query covers the whole table, so a step with BY groups would have
// fitted every group to all the rows; such a step reads its groups itself.
TEST_F(LsqFit, ByGroupsAreReadByTheProcedure) {
    makeTable("lsq_byrows", 120);
    serverSql("drop table if exists lsq_by; create table lsq_by as select *, (case when x1 < 0 then 1 else 2 end) as g "
              "from lsq_byrows order by g, x1, x2");
    LogCapture log;
    std::string listing;
    zavh::theListing().setObserver([&](std::string_view t) { listing += t; }, false);
    ASSERT_EQ(run(libs(dir) + "proc sql; connect to teradata (" + pgServer().libnameOptions() +
                  "); create table loc.lsq_by as select * from connection to teradata (sel * from lsq_by order by g); quit;\n"),
              0)
        << log.text();
    const std::string step = "proc korva data=%D tirncat=work.c; class a; model y = x1 a; by g; run;\n";
    const std::string tirn = "proc tirn data=loc.lsq_by catalog=work.c; class a; var y x1; target y; run;\n";
    listing.clear();
    ASSERT_EQ(run(libs(dir) + "options sql_ip_trace='source';\n" + tirn + std::regex_replace(step, std::regex("%D"), "td.lsq_by")), 0)
        << log.text();
    const std::string remote = listing;
    EXPECT_EQ(log.text().find("zav_ols("), std::string::npos) << log.text();
    listing.clear();
    ASSERT_EQ(run(libs(dir) + tirn + std::regex_replace(step, std::regex("%D"), "loc.lsq_by")), 0) << log.text();
    const std::string local = listing;
    zavh::theListing().setObserver(nullptr, true);
    EXPECT_EQ(std::regex_replace(remote, std::regex("TD\\.LSQ_BY"), "LIB.LSQ_BY"),
              std::regex_replace(local, std::regex("LOC\\.LSQ_BY"), "LIB.LSQ_BY"));
}
