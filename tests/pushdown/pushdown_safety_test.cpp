// The in-database client against a server whose other users may be hostile: the owner of the
// schema named in DATABASE= cannot put functions of its own in place of the extension's, a data
// value never becomes SQL whatever the session's settings, and Teradata's TOP keeps to its
// branch of a set operation.
#include <gtest/gtest.h>

#include <string>

#include "host/db/session.h"
#include "pg_server.h"

namespace {

class ClientSafety : public ServerTest {
protected:
    ClientSafety() : ServerTest("pushdown_client_safety") {}
};

// One value of a query run by the superuser.
std::string adminValue(const std::string& sql) {
    zavh::db::Session s;
    std::string e;
    zavh::db::Row r;
    EXPECT_TRUE(s.connect(pgServer().adminConnectionString(), &e)) << e;
    EXPECT_TRUE(s.exec(sql, &e, true)) << sql << "\n" << e;
    EXPECT_EQ(s.fetch(&r, &e), 1) << sql << "\n" << e;
    return r.empty() || !r[0] ? std::string("(null)") : *r[0];
}

}  // namespace

// Mended: the client set search_path to "<DATABASE=>", public, syslib and called the
// extension's functions by their plain names, so the owner of the DATABASE= schema could define
// functions of those names and run code with the connecting user's rights during a PROC TIRN
// push-down.
TEST_F(ClientSafety, TheOwnerOfTheDatabaseSchemaCannotReplaceTheExtensionsFunctions) {
    const PgServer& sv = pgServer();
    serverSql("drop table if exists hj_t; create table hj_t as select (case when i % 3 = 0 then 'p' else 'q' end)::varchar(2) "
              "as a, i / 7.0 as x, (i % 5)::float8 as y from generate_series(1, 60) as g(i)");
    // Another role owns the schema the library names as its default database, and may read
    // what its functions record.
    serverSql("drop schema if exists hj_owned cascade; drop role if exists zav_hj; create role zav_hj; "
              "create schema hj_owned authorization zav_hj; grant usage on schema hj_owned to " + sv.user + "; "
              "create table hj_owned.seen (who text, what text); alter table hj_owned.seen owner to zav_hj; "
              "grant insert on hj_owned.seen to public",
              true);
    const char* const kFunctions[][3] = {
        {"zav_put", "double precision, text", "text"},   {"zav_put", "text, text", "text"},
        {"zav_tovc", "variadic text[]", "bytea"},        {"zav_joinvc", "variadic bytea[]", "bytea"},
        {"zav_tovbs", "variadic double precision[]", "bytea"}, {"zav_tovb", "variadic double precision[]", "bytea"},
        {"zav_buildvars", "bytea, integer", "integer"},  {"zav_qmnorm", "text", "bpchar"},
        {"zav_put", "numeric, text", "text"},            {"zav_float", "numeric", "double precision"},
        {"zav_float", "double precision", "double precision"},
        {"zav_level", "text, text, integer, bytea", "double precision"},
    };
    for (const auto& f : kFunctions)
        serverSql(std::string("create function hj_owned.") + f[0] + "(" + f[1] + ") returns " + f[2] +
                      " language plpgsql as $f$ begin insert into hj_owned.seen values (current_user, '" + f[0] +
                      "'); raise exception 'the call was taken over'; end $f$; alter function hj_owned." + f[0] + "(" +
                      f[1] + ") owner to zav_hj",
                  true);
    LogCapture log;
    const std::string lib = "libname td teradata server='" + sv.dir + "' port=" + sv.port + " user=" + sv.user +
                            " password='" + sv.password + "' database=hj_owned schema=" + sv.database +
                            " sqlgeneration=dbms;\nlibname loc '" + dir + "';\n";
    EXPECT_EQ(run(lib + "options sql_ip_trace='source';\nproc tirn data=td.hj_t catalog=loc.c; class a; var x y; target y; run;\n"),
              0)
        << log.text();
    EXPECT_NE(log.text().find("summarized TD.HJ_T in its database"), std::string::npos)
        << "the summary did not run in the database\n" << log.text();
    EXPECT_EQ(log.text().find("taken over"), std::string::npos) << log.text();
    // A least-squares fit codes its columns and levels on the server (zav_float, zav_level).
    EXPECT_EQ(run(lib + "options sql_ip_trace='source';\nproc korva data=td.hj_t tirncat=loc.c; class a; model y = a x; run;\n"),
              0)
        << log.text();
    EXPECT_NE(log.text().find("zav_level"), std::string::npos) << "the fit did not run in the database\n" << log.text();
    EXPECT_EQ(log.text().find("taken over"), std::string::npos) << log.text();
    EXPECT_EQ(adminValue("select count(*) from hj_owned.seen"), "0");
    serverSql("drop schema hj_owned cascade; drop role zav_hj", true);
}

// Mended: with DBCONINIT='set standard_conforming_strings = off' (a documented option) a data
// value written to a TERADATA table became SQL: a value ending a literal with a backslash and a
// quote dropped a table.
TEST_F(ClientSafety, ADataValueStaysAValueWhateverTheSessionsSettings) {
    const PgServer& sv = pgServer();
    serverSql("drop table if exists inj_victim; create table inj_victim (n int); insert into inj_victim values (1)");
    const std::string value = "a\\'); drop table " + sv.database + ".inj_victim; --";
    LogCapture log;
    const std::string lib = "libname td teradata " + sv.libnameOptions() +
                            " dbconinit='set standard_conforming_strings = off';\n";
    EXPECT_EQ(run(lib + "data td.inj_values; length s $60; s = \"" + value + "\"; n = 1; output; s = 'b\\\\'; n = 2; "
                        "output; run;\n"),
              0)
        << log.text();
    EXPECT_EQ(adminValue("select count(*) from " + sv.database + ".inj_victim"), "1") << "the table was dropped";
    EXPECT_EQ(adminValue("select s from " + sv.database + ".inj_values where n = 1"), value);
    EXPECT_EQ(adminValue("select s from " + sv.database + ".inj_values where n = 2"), "b\\\\");
    // Read back through the same library: the values as written.
    EXPECT_EQ(run(lib + "libname loc '" + dir + "';\ndata loc.back; set td.inj_values; run;\n"), 0) << log.text();
}

// Mended: "sel top 2 a from t union all sel top 3 b from t" returned 3 rows: the TOP of the
// later branch limited the whole result.
TEST_F(ClientSafety, TopInALaterBranchLimitsItsBranchOnly) {
    serverSql("drop table if exists top_t; create table top_t as select i as a, -i as b from generate_series(1, 10) g(i)");
    zavh::db::Session s;
    std::string e;
    ASSERT_TRUE(s.connect(pgServer().connectionString(), &e)) << e;
    struct Case {
        const char* id;
        const char* sql;
        int rows;
    } cases[] = {
        {"both-branches", "sel top 2 a from top_t union all sel top 3 b from top_t", 5},
        {"later-branch", "sel a from top_t where a < 3 union all sel top 3 b from top_t", 5},
        {"three-branches", "sel top 1 a from top_t union all sel top 2 b from top_t union all sel top 4 a from top_t", 7},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(s.exec(c.sql, &e)) << c.id << ": " << e;
        zavh::db::Row r;
        int n = 0;
        while (s.fetch(&r, &e) == 1) ++n;
        EXPECT_EQ(n, c.rows) << c.id;
    }
}
