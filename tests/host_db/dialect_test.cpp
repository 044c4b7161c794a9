// The Teradata forms a user writes in PROC SQL pass-through, run on the server through zav: each
// group's answers are compared with values worked out by hand or with the server's answer to the
// same question asked in its own SQL.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "host/core/log.h"
#include "pg_server.h"

namespace {

class TeradataDialect : public ServerTest {
protected:
    TeradataDialect() : ServerTest("host_db_dialect") {}
    void SetUp() override {
        ServerTest::SetUp();
        serverSql("drop table if exists dlg, dlg2; create table dlg (g integer, x integer, v float); "
                  "insert into dlg select i % 3, i, case when i % 4 = 0 then null else i * 0.5 end "
                  "from generate_series(1, 10) as s(i); analyze dlg");
    }
};

// The listing of a PROC SQL step that connects and runs the statements given.
std::string procSql(const std::string& statements, int* rc, std::string* logText) {
    LogCapture log;
    std::string listing;
    zavh::theListing().setObserver([&](std::string_view t) { listing += t; }, false);
    *rc = run("proc sql;\n  connect to teradata (" + pgServer().libnameOptions() + ");\n" + statements + "quit;\n");
    zavh::theListing().setObserver(nullptr, true);
    *logText = log.text();
    return listing;
}

// The rows of a one-column pass-through query, its header line first.
std::vector<std::string> column(const std::string& query) {
    int rc = 0;
    std::string log;
    const std::string listing = procSql("  select * from connection to teradata (" + query + ");\n", &rc, &log);
    EXPECT_EQ(rc, 0) << query << "\n" << log;
    std::vector<std::string> lines;
    std::istringstream in(listing);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) lines.push_back(line);
    return lines;
}

using Lines = std::vector<std::string>;

}  // namespace

// SAMPLE and QUALIFY.
TEST_F(TeradataDialect, SampleAndQualify) {
    // SAMPLE n draws n distinct rows of the table; SAMPLE f that share of them, rounded.
    EXPECT_EQ(column("sel count(*) as n from (sel x from dlg sample 4) s"), (Lines{"n", "4"}));
    EXPECT_EQ(column("sel count(*) as n from (sel x from dlg sample .25) s"), (Lines{"n", "3"}));
    EXPECT_EQ(column("sel count(distinct x) as n from (sel x from dlg sample 10) s where x in (sel x from dlg)"),
              (Lines{"n", "10"}));
    EXPECT_EQ(column("sel count(*) as n from (sel x from dlg sample 40) s"), (Lines{"n", "10"}));
    // QUALIFY keeps the rows whose window condition holds: the largest x of each group, as the
    // server's own query with max() over the group finds them.
    Lines want{"r"};
    for (const std::string& r : userQuery("select g || ':' || x from (select g, x, max(x) over (partition by g) as m "
                                       "from dlg) q where x = m order by 1", ":"))
        want.push_back(r);
    EXPECT_EQ(column("sel g || ':' || x as r from dlg qualify row_number() over (partition by g order by x desc) = 1 "
                     "order by r"),
                     want);
    // The list's alias in the condition.
    EXPECT_EQ(column("sel x, rank() over (order by x desc) as rk from dlg qualify rk <= 2 order by x"),
              (Lines{"x   rk", "9   2", "10  1"}));
}

// DATE as the current date, ADD_MONTHS, ZEROIFNULL, NULLIFZERO and the FORMAT phrase.
TEST_F(TeradataDialect, ValueForms) {
    EXPECT_EQ(column("sel cast(date as varchar(10)) as d"), (Lines{"d", userQuery("select current_date", ":")[0]}));
    EXPECT_EQ(column("sel cast(add_months(date '2024-01-31', 1) as varchar(10)) as d"), (Lines{"d", "2024-02-29"}));
    EXPECT_EQ(column("sel cast(add_months(date '2024-03-31', -13) as varchar(10)) as d"), (Lines{"d", "2023-02-28"}));
    // v is NULL where x is a multiple of 4: 4 and 8.
    EXPECT_EQ(column("sel sum(zeroifnull(v)) + 0.25 as s from dlg"), (Lines{"s", userQuery("select sum(x) * 0.5 - 6 + 0.25 "
                                                                                     "from dlg", ":")[0]}));
    EXPECT_EQ(column("sel count(nullifzero(x - 3)) as n from dlg"), (Lines{"n", "9"}));
    EXPECT_EQ(column("sel x (format 'zz9') as y from dlg where x = 7"), (Lines{"y", "7"}));
    EXPECT_EQ(column("sel cast(cast('29/02/2024' as date format 'DD/MM/YYYY') (format 'YYYY-MM-DD') as varchar(10)) as d"),
              (Lines{"d", "2024-02-29"}));
}

// INS without VALUES, CREATE TABLE AS a table WITH NO DATA, HELP STATISTICS, SHOW TABLE and an
// alias named like an abbreviation.
TEST_F(TeradataDialect, Statements) {
    int rc = 0;
    std::string log;
    procSql("  execute (create table dlg2 as dlg with no data) by teradata;\n"
            "  execute (ins dlg2 (1, 2, 0.5); ins into dlg2 (2, 3, null)) by teradata;\n",
            &rc, &log);
    ASSERT_EQ(rc, 0) << log;
    EXPECT_EQ(userQuery("select g, x, v from dlg2 order by x", ":"), (Lines{"1:2:0.5", "2:3:NULL"}));
    EXPECT_EQ(userQuery("select count(*) from information_schema.columns where table_name = 'dlg2'", ":"), (Lines{"3"}));
    // Mended: the alias upd came back as a column named "update".
    EXPECT_EQ(column("sel count(*) upd from dlg2"), (Lines{"upd", "2"}));
    // HELP STATISTICS: the columns with statistics and their distinct values (g has 3).
    std::string listing = procSql("  select * from connection to teradata (help statistics dlg);\n", &rc, &log);
    EXPECT_EQ(rc, 0) << log;
    EXPECT_NE(listing.find("Unique_Values"), std::string::npos) << listing;
    EXPECT_NE(listing.find("3              g"), std::string::npos) << listing;
    EXPECT_NE(listing.find("10             x"), std::string::npos) << listing;
    // SHOW TABLE: the statement that makes the table.
    listing = procSql("  select * from connection to teradata (show table dlg2);\n", &rc, &log);
    EXPECT_EQ(rc, 0) << log;
    EXPECT_NE(listing.find("CREATE TABLE zav_user.dlg2"), std::string::npos) << listing;
    EXPECT_NE(listing.find("x integer"), std::string::npos) << listing;
}
