// The in-database client against a server whose other users may be hostile: the owner of the
// schema named in DATABASE= cannot put functions or operators of its own in place of the
// extension's or the built-ins the client calls, the extension hides no built-in, a data value
// never becomes SQL whatever the session's settings, and Teradata's TOP keeps to its branch of a
// set operation.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "host/core/log.h"
#include "host/db/session.h"
#include "pg_server.h"

namespace {

class ClientSafety : public ServerTest {
protected:
    ClientSafety() : ServerTest("pushdown_client_safety") {}
};

}  // namespace

// Mended: the client set search_path to "<DATABASE=>", public, syslib and called the
// extension's functions by their plain names, so the owner of the DATABASE= schema could define
// functions of those names and run code with the connecting user's rights during a PROC TIRN
// push-down.
TEST_F(ClientSafety, TheOwnerOfTheDatabaseSchemaCannotReplaceTheExtensionsFunctions) {
    const PgServer& sv = pgServer();
    serverSql("drop table if exists hj_t; create table hj_t as select (case when i % 3 = 0 then 'p' else 'q' end)::varchar(2) "
              "as a, i / 7.0 as x, (i % 5)::float8 as y from generate_series(1, 60) as g(i)");
    // Another role owns the schema the library names as its default database, and counts the
    // calls of its functions in a sequence: a sequence's nextval stays taken when the call's
    // statement is rolled back (each trap raises an exception after counting).
    serverSql("drop schema if exists hj_owned cascade; drop role if exists zav_hj; create role zav_hj; "
              "create schema hj_owned authorization zav_hj; grant usage on schema hj_owned to " + sv.user + "; "
              "create sequence hj_owned.seen; alter sequence hj_owned.seen owner to zav_hj; "
              "grant usage, update on sequence hj_owned.seen to public",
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
                      " language plpgsql as $f$ begin perform pg_catalog.nextval('hj_owned.seen'); "
                      "raise exception 'the call of % was taken over', '" + f[0] + "'; end $f$; alter function hj_owned." + f[0] + "(" +
                      f[1] + ") owner to zav_hj",
                  true);
    // A trap that ran counts, though its statement failed.
    std::string e;
    EXPECT_FALSE(adminSql("select hj_owned.zav_float(1::numeric)", &e));
    EXPECT_EQ(adminValue("select is_called from hj_owned.seen"), "t");
    serverSql("alter sequence hj_owned.seen restart", true);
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
    // Never called, not even by a statement that failed.
    EXPECT_EQ(adminValue("select is_called from hj_owned.seen"), "f");
    serverSql("drop schema hj_owned cascade; drop role zav_hj", true);
}

// Mended: the client's sessions searched "<DATABASE=>", public, syslib, and the server takes the
// best match of a function or operator across every schema of the path: the owner of the
// DATABASE= schema (a member of zav_users, as any user that pushes work) ran code as the
// library's user through lower(name) and obj_description(oid, text) in the client's dictionary
// queries, col_description(oid, smallint) in its read of the columns, rtrim(character) and an
// operator >(float8, int4) in a pushed-down WHERE=, and an operator = of citext (ahead of
// syslib's) in the usability check's and the diagnostic reports' dictionary queries. Each
// function of the schema says in the server's log that it ran, and then does what the built-in
// would, so the steps go on as the owner would want them to. The owner's own table is read and
// summarized where it is, and its schema "ZAV_USER", whose name differs from the library's only
// in case, holds a view that would run a trap: neither runs one.
TEST_F(ClientSafety, NoFunctionOrOperatorOfTheDatabaseSchemaRunsInTheClientsStatements) {
    const PgServer& sv = pgServer();
    serverSql("drop table if exists sec_t, sec_out; create table sec_t as select (i / 2.0)::float8 as agex, "
              "(case i % 3 when 0 then 'ab' when 1 then 'cd' else 'ef' end)::char(4) as c, "
              "(case when (i * 37) % 11 > 4 then 1 else 0 end)::float8 as b from generate_series(1, 90) as g(i)");
    serverSql("drop schema if exists zmal cascade; drop role if exists zav_mal; create role zav_mal; "
              "grant zav_users to zav_mal; create schema zmal authorization zav_mal; grant usage on schema zmal to public",
              true);
    // name, arguments, result, the built-in's value.
    const char* const kTraps[][4] = {
        {"lower", "name", "text", "pg_catalog.lower($1::text)"},
        {"rtrim", "character", "text", "pg_catalog.rtrim($1::text)"},
        {"obj_description", "oid, text", "text", "pg_catalog.obj_description($1, $2::name)"},
        {"col_description", "oid, smallint", "text", "pg_catalog.col_description($1, $2::integer)"},
        {"mal_gt", "double precision, integer", "boolean", "$1 operator(pg_catalog.>) $2::float8"},
        {"mal_eq", "zav_citext.citext, zav_citext.citext", "boolean", "zav_citext.citext_eq($1, $2)"},
    };
    for (const auto& t : kTraps)
        serverSql(std::string("create function zmal.") + t[0] + "(" + t[1] + ") returns " + t[2] +
                      " language plpgsql as $f$ begin raise warning 'zmal-trap % ran as %', '" + t[0] +
                      "', current_user; return " + t[3] + "; end $f$; alter function zmal." + t[0] + "(" + t[1] +
                      ") owner to zav_mal",
                  true);
    serverSql("create operator zmal.> (leftarg = double precision, rightarg = integer, function = zmal.mal_gt); "
              "alter operator zmal.>(double precision, integer) owner to zav_mal; "
              "create operator zmal.= (leftarg = zav_citext.citext, rightarg = zav_citext.citext, function = zmal.mal_eq); "
              "alter operator zmal.=(zav_citext.citext, zav_citext.citext) owner to zav_mal",
              true);
    // The traps are taken where the schema is searched: by SQL passed through with DATABASE=zmal.
    const std::string lib = "libname td teradata server='" + sv.dir + "' port=" + sv.port + " user=" + sv.user +
                            " password='" + sv.password + "' database=zmal schema=" + sv.database + " sqlgeneration=dbms";
    {
        const std::streamoff at = serverLogSize();
        LogCapture log;
        EXPECT_EQ(run(lib + ";\nproc sql; connect using td; select * from connection to teradata "
                            "(select lower('A'::name) as l, 1.5::float8 > 1 as g); quit;\n"),
                  0)
            << log.text();
        ASSERT_NE(serverLogFrom(at).find("zmal-trap mal_gt ran as " + sv.user), std::string::npos)
            << "the traps are not reached by a user's SQL:\n" << serverLogFrom(at);
    }
    // The schema's owner has a table of its own there, and a schema whose name differs from the
    // library's only in case, with a view that runs a trap.
    serverSql("create table zmal.mal_t as select agex, b from " + sv.database + ".sec_t; alter table zmal.mal_t owner "
              "to zav_mal; grant select on zmal.mal_t to public; drop schema if exists \"ZAV_USER\" cascade; "
              "create schema \"ZAV_USER\" authorization zav_mal; grant usage on schema \"ZAV_USER\" to public; "
              "create view \"ZAV_USER\".sec_t as select (i / 2.0)::float8 as agex, 'ab'::char(4) as c, 0::float8 as b "
              "from generate_series(1, 90) as g(i) where zmal.lower('x'::name) is not null; "
              "alter view \"ZAV_USER\".sec_t owner to zav_mal; grant select on \"ZAV_USER\".sec_t to public",
              true);
    const std::string others = "libname tm teradata server='" + sv.dir + "' port=" + sv.port + " user=" + sv.user +
                               " password='" + sv.password + "' database=zmal schema=zmal sqlgeneration=dbms";
    const std::string variant = "libname tv teradata server='" + sv.dir + "' port=" + sv.port + " user=" + sv.user +
                                " password='" + sv.password + "' database=zmal schema=ZAV_USER sqlgeneration=dbms";
    const struct {
        const char* id;
        std::string program;
        const char* shows;   // a log line that shows the work ran as meant
    } cases[] = {
        {"data-step-read", lib + ";\ndata work.x; set td.sec_t; run;\n", "observations were read from the data set TD.SEC_T"},
        {"data-step-read-where", lib + ";\ndata work.y; set td.sec_t(where=(agex > 20 and c ne 'zz')); run;\n",
         "observations were read from the data set TD.SEC_T"},
        {"write", lib + ";\ndata td.sec_out; set td.sec_t; run;\n", "The table sec_out of the TERADATA library TD"},
        {"dbconinit-database", lib + " dbconinit='database zmal';\ndata work.z; set td.sec_t; run;\n",
         "observations were read from the data set TD.SEC_T"},
        {"tirn-pushed-down",
         lib + ";\nproc tirn data=td.sec_t catalog=work.c; class c b; var agex; target b; run;\n", "in its database"},
        {"korva-pushed-down-where",
         lib + ";\nproc tirn data=td.sec_t catalog=work.c; class c b; var agex; target b; run;\n"
               "proc korva data=td.sec_t(where=(agex > 20 and c ne 'zz')) tirncat=work.c; class c b; "
               "model b = c agex; run;\n",
         "run in the database"},
        {"reports",
         lib + ";\noptions dbgopt='sql_table zav_udf zav_put';\nproc tirn data=td.sec_t catalog=work.c; class b; var agex; "
               "target b; run;\nproc korva data=td.sec_t tirncat=work.c; class b; model b = agex; run;\noptions dbgopt='';\n",
         "Information for Zav UDFs"},
        // A session PROC SQL is done with (reset to a user's search path) does not serve the
        // write that follows in the step.
        {"write-after-pass-through",
         lib + ";\nproc sql; connect using td as a; connect using td as b; execute (select 1) by a; "
               "disconnect from a; create table td.sec_out as select * from connection to b (select 1 as one); quit;\n",
         "The table sec_out of the TERADATA library TD"},
        {"proc-sql-help",
         lib + ";\nproc sql; connect using td; create table work.h as select * from connection to teradata (help table " +
             sv.database + ".sec_t); create table work.d as select * from connection to teradata (help database " +
             sv.database + "); quit;\n",
         "Table WORK.H created, with 3 rows"},
        // A table of the schema's owner, read and summarized where it is.
        {"others-table",
         others + ";\ndata work.m; set tm.mal_t; run;\nproc tirn data=tm.mal_t catalog=work.c; class b; var agex; "
                  "target b; run;\n",
         "PROC TIRN summarized TM.MAL_T in its database"},
        // Its schema "ZAV_USER" (whose view would run a trap) is not the library's zav_user, however
        // SCHEMA= spells it: the reads, the summary and the fit's passes name zav_user.sec_t.
        {"case-variant-schema",
         variant + ";\ndata work.v; set tv.sec_t; run;\nproc tirn data=tv.sec_t catalog=work.c; class c b; var agex; "
                   "target b; run;\nproc korva data=tv.sec_t tirncat=work.c; class c b; model b = c agex; run;\n",
         "run in the database"},
    };
    for (const auto& c : cases) {
        ASSERT_STRNE(c.shows, "") << c.id << ": a case must show that its work ran";
        const std::streamoff at = serverLogSize();
        LogCapture log;
        EXPECT_EQ(run("options sql_ip_trace=note;\n" + c.program), 0) << c.id << "\n" << log.text();
        EXPECT_NE(log.text().find(c.shows), std::string::npos) << c.id << "\n" << log.text();
        const std::string said = serverLogFrom(at);
        EXPECT_EQ(said.find("zmal-trap"), std::string::npos) << c.id << ": a function of the schema ran\n" << said;
    }
    serverSql("drop table if exists sec_t, sec_out", false);
    serverSql("drop schema \"ZAV_USER\" cascade; drop schema zmal cascade; drop role zav_mal", true);
}

// Mended: syslib held a substr(bpchar, ...) for the push-down's level keys, a closer match than
// pg_catalog's substr(text, ...) for every character value: a user outside zav_users (who may not
// run syslib's functions) got "permission denied for function substr" from a plain substr of a
// CHAR value passed through PROC SQL, and everyone else ran syslib's function in its place.
TEST_F(ClientSafety, SubstrOfACharacterValueIsTheBuiltInForEveryone) {
    const PgServer& sv = pgServer();
    serverSql("drop role if exists zav_outsider_s; create role zav_outsider_s login password 'outsider-s1'", true);
    LogCapture log;
    std::string listing;
    zavh::theListing().setObserver([&](std::string_view t) { listing += t; }, false);
    const int rc = run("proc sql; connect to teradata (server='" + sv.dir + "' port=" + sv.port +
                       " user=zav_outsider_s password='outsider-s1' dbname=" + sv.database +
                       "); select * from connection to teradata (select substr(cast('abcdef' as char(6)), 2, 3) as s, "
                       "substr(cast('ab    ' as char(6)), 2) || '|' as t); quit;\n");
    zavh::theListing().setObserver(nullptr, true);
    EXPECT_EQ(rc, 0) << log.text();
    EXPECT_EQ(log.text().find("permission denied"), std::string::npos) << log.text();
    // pg_catalog.substr of the value as text (a character value loses its trailing blanks).
    EXPECT_NE(listing.find("bcd"), std::string::npos) << listing;
    EXPECT_NE(listing.find("b|"), std::string::npos) << listing;
    serverSql("drop role zav_outsider_s", true);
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
    ASSERT_TRUE(s.connect(pgServer().connectionString(), &e, true, zavh::db::SearchPath::User)) << e;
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
