// The connection description of a TERADATA table (ZSQLCONN): the DBMS kind, the library's
// connection values pointing into its connection text, the copies in the record's pool; and a
// schema whose name holds quotes, a semicolon and a comment marker, through which the usability
// check still finds the table's columns.
#include <gtest/gtest.h>

#include <string>

#include "frame/support/modglobals.h"
#include "host/core/commands.h"
#include "host/core/program.h"
#include "host/core/step.h"
#include "host/core/vector.h"
#include "host/data/dataset_api.h"
#include "host/db/session.h"
#include "indb/wide.h"
#include "indb/zsqlconn.h"
#include "pg_server.h"
#include "tests/support/checked_run.h"

namespace {

std::string text(const char16_t* p, int64_t n) { return p ? zsqlnarrow(std::u16string_view(p, (size_t)n)) : "(null)"; }

// The description of td.<member> after the given LIBNAME statement.
void describe(const std::string& libname, const std::string& member, const std::function<void(const ZSQLCONN&)>& check) {
    zavh::hostInit();
    zav_host = zavh::hostVector();
    zav_toolkit = zav_host->toolkit;
    LogCapture log;
    ASSERT_EQ(zavcheck::runProgram(libname, "t.zav").highest, 0) << log.text();
    zavh::runStep("DESCRIBE", [&] {
        std::string e;
        ZDATASET* ds = zavh::data::openDataSet("td." + member, zavh::data::OpenMode::Input, {}, &e);
        ASSERT_TRUE(ds) << e;
        VQPOOLSPEC spec{};
        ZSQLCONN c{};
        c.pool = vqPoolCreate(ztoolkit(), &spec, nullptr, "ZSQLCONN");
        ASSERT_EQ(zsqllib(ds, &c), 1);
        check(c);
        poolDestroy(c.pool);
    });
}

void userSql(const std::string& sql) {
    zavh::db::Session s;
    std::string e;
    ASSERT_TRUE(s.connect(pgServer().connectionString(), &e, true, zavh::db::SearchPath::User)) << e;
    ASSERT_TRUE(s.exec(sql, &e, true)) << sql << "\n" << e;
}

}  // namespace

TEST(ConnectionDescription, TeradataTable) {
    const PgServer& pg = pgServer();
    userSql("drop table if exists desc_t; create table desc_t (y float)");
    const std::string base = "libname td teradata server='" + pg.dir + "' port=" + pg.port + " user=" + pg.user +
                             " password='" + pg.password + "' dbname=" + pg.database;
    describe(base + " database=zav_user;\n", "desc_t", [&](const ZSQLCONN& c) {
        EXPECT_EQ(c.kind, 1);
        EXPECT_EQ(c.readsconn, 1);
        EXPECT_EQ(std::string(c.engine, 8), "TERADATA");
        EXPECT_EQ(text(c.libref, c.libreflen), "TD");
        EXPECT_EQ(text(c.table, c.tablelen), "desc_t");   // as the server holds it, for the statements
        EXPECT_EQ(text(c.server, c.serverlen), pg.dir);
        EXPECT_EQ(text(c.port, c.portlen), pg.port);
        EXPECT_EQ(text(c.uid, c.uidlen), pg.user);
        EXPECT_EQ(text(c.database, c.databaselen), "zav_user");
        EXPECT_EQ(text(c.schema, c.schemalen), "zav_user");
        EXPECT_EQ(c.dbdiffers, 0);
        // The password is not copied: it points into the connection text.
        EXPECT_EQ(text(c.pwd, c.pwdlen), pg.password);
        EXPECT_TRUE(c.pwd >= c.conn && c.pwd + c.pwdlen <= c.conn + c.connlen);
        EXPECT_EQ(text(c.encname, c.encnamelen), "utf-8");
        EXPECT_EQ(c.encread, 1);
    });
    // Without DATABASE= the database value is the UID= value.
    describe(base + ";\n", "desc_t", [&](const ZSQLCONN& c) {
        EXPECT_EQ(text(c.database, c.databaselen), pg.user);
        EXPECT_EQ(c.database, c.uid);
    });
}

// A schema named o'ne"il;-- holds a table with a column of a type the database functions cannot
// read: the check's queries find it (the reason names the column), no statement breaks.
TEST(ConnectionDescription, SchemaWithQuotesInTheCheck) {
    std::string e;
    ASSERT_TRUE(adminSql("drop schema if exists \"o'ne\"\"il;--\" cascade; create schema \"o'ne\"\"il;--\" "
                         "authorization zav_user",
                         &e))
        << e;
    userSql("create table \"o'ne\"\"il;--\".q_t (y float, x1 float, x2 float, b bytea); "
            "insert into \"o'ne\"\"il;--\".q_t values (1, 2, 3, '\\x01'), (2, 3, 1, null), (3, 1, 2, null)");
    zavh::hostInit();
    // The least-squares function withdrawn: the check reports it with the column's type.
    const std::string ols = "syslib.zav_ols(integer, integer, double precision, double precision, bytea)";
    serverSql("alter aggregate " + ols + " rename to zav_ols_withdrawn", true);
    LogCapture log;
    const PgServer& pg = pgServer();
    const int rc = zavcheck::runProgram("libname td teradata " + pg.libnameOptions() +
                                        " schema='o''ne\"il;--' sqlgeneration=dbms;\n"
                                        "proc tirn data=td.q_t catalog=work.c; var y x1 x2; target y; run;\n"
                                        "proc korva data=td.q_t tirncat=work.c; model y = x1 x2; run;\n",
                                    "t.zav")
                       .highest;
    EXPECT_EQ(rc, 0) << log.text();
    EXPECT_NE(log.text().find("NOTE:  INDB: DATA=TD.Q_T is not processed in the database, for these reasons:\n"
                              "   1) The variable b has an unsupported DBMS data type of BV=VARBYTE.\n"
                              "   2) 1 in-database function required"),
              std::string::npos)
        << log.text();
    serverSql("alter aggregate syslib.zav_ols_withdrawn(integer, integer, double precision, double precision, bytea) "
              "rename to zav_ols",
              true);
}
