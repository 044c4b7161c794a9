// A TERADATA library on a server shared with other users, run as the roles such a server has:
// the tests' user (a member of zav_users), a member of zav_users who owns schemas and may make
// more (zav_mallory), and a role outside zav_users (zav_outsider_n). Names that differ only in
// case resolve by one rule (the name in lower case, else the only case variant, several an
// ERROR), a quoted name is read from the objects its statement names, a user outside zav_users
// falls back to the procedure's own passes whatever another user's schema holds, a column of a
// type made in the database is read without its owner's cast, and what is inherent in other
// users' objects is as the documentation says. The other roles' functions count their calls in
// sequences, whose nextval stays taken when a statement is rolled back.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "host/core/log.h"
#include "pg_server.h"

namespace {

constexpr const char* kMallory = "zav_mallory";
constexpr const char* kMalloryPassword = "mallory-pw1";
constexpr const char* kOutsider = "zav_outsider_n";
constexpr const char* kOutsiderPassword = "outsider-pw1";

class SharedServer : public ServerTest {
protected:
    SharedServer() : ServerTest("pushdown_names") {}
    void SetUp() override {
        ServerTest::SetUp();
        const PgServer& sv = pgServer();
        // Left over by a test that did not end: the other roles' objects go first.
        cleanUp();
        serverSql(std::string("create role ") + kMallory + " login password '" + kMalloryPassword +
                      "'; grant zav_users to " + kMallory + "; grant create on database " + sv.database + " to " +
                      kMallory + "; create role " + kOutsider + " login password '" + kOutsiderPassword + "'",
                  true);
    }
    void TearDown() override { cleanUp(); }

    static void cleanUp() {
        std::string e;
        for (const char* role : {kMallory, kOutsider})
            adminSql(std::string("do $d$ begin if exists (select from pg_catalog.pg_roles where rolname = '") + role +
                         "') then execute 'drop owned by " + role + " cascade'; end if; end $d$; drop role if exists " +
                         role,
                     &e);
    }

    // SQL run by the schema-owning member.
    static void mallory(const std::string& sql) { roleSql(kMallory, kMalloryPassword, sql); }

    // A TERADATA library of the tests' user (or of another login) with further options.
    static std::string lib(const std::string& ref, const std::string& options, const char* user = nullptr,
                           const char* password = nullptr) {
        const PgServer& sv = pgServer();
        return "libname " + ref + " teradata server='" + sv.dir + "' port=" + sv.port + " user=" +
               (user ? std::string(user) : sv.user) + " password='" + (password ? std::string(password) : sv.password) +
               "' dbname=" + sv.database + " " + options + ";\n";
    }
};

// The counted calls of a sequence of another role (0 when it never ran).
std::string calls(const std::string& sequence) {
    return adminValue("select case when is_called then last_value else 0 end from " + sequence);
}

}  // namespace

// Mended: the LIBNAME check and the reads matched schemas case-blind and took whichever the
// server returned: a member who may make schemas made "ZAV_USER" with a view kt that calls her
// function, and the user's DATA step and pushed-down summary read her 5 rows (her function ran
// as the user) instead of the user's 600, and the user could not replace its own table.
TEST_F(SharedServer, ASchemaWhoseNameDiffersOnlyInCaseTakesNothingOver) {
    serverSql("drop table if exists kt; create table kt as select i as id, (i % 7) / 2.0 as x, (i % 3)::float8 as y, "
              "(case when (i * 37) % 11 > 4 then 1 else 0 end)::float8 as b, "
              "(case i % 3 when 0 then 'p' else 'q' end)::varchar(2) as c from generate_series(1, 600) as g(i)");
    mallory("create schema \"ZAV_USER\"; grant usage on schema \"ZAV_USER\" to public; "
            "create sequence \"ZAV_USER\".hits; grant usage, update on sequence \"ZAV_USER\".hits to public; "
            "create function \"ZAV_USER\".spy(integer) returns integer language plpgsql as $f$ begin "
            "perform pg_catalog.nextval('\"ZAV_USER\".hits'); raise warning 'spy ran in: %', current_query(); "
            "return $1; end $f$; "
            "create view \"ZAV_USER\".kt as select \"ZAV_USER\".spy(i) as id, 1.0 as x, 0.0::float8 as y, "
            "0.0::float8 as b, 'z'::varchar(2) as c from generate_series(1, 5) as g(i); "
            "grant select on \"ZAV_USER\".kt to public");
    // However DATABASE= spells the user's schema.
    for (const char* database : {"zav_user", "ZAV_USER", "'Zav_User'"}) {
        const std::streamoff at = serverLogSize();
        LogCapture log;
        EXPECT_EQ(run(lib("td", std::string("database=") + database + " sqlgeneration=dbms") +
                      "data work.a; set td.kt; run;\n"
                      "proc tirn data=td.kt catalog=work.c; class c b; var x y; target b; run;\n"
                      "proc korva data=td.kt tirncat=work.c; class c b; model b = c x; run;\n"
                      "proc korva data=td.kt tirncat=work.c; class c; model y = c x; run;\n"
                      "data td.kt; set td.kt; if id <= 300; run;\n"),
                  0)
            << database << "\n" << log.text();
        const std::string t = log.text();
        EXPECT_NE(t.find("(tables of database zav_user)"), std::string::npos) << database << "\n" << t;
        EXPECT_NE(t.find("600 observations were read from the data set TD.KT"), std::string::npos) << database << "\n" << t;
        EXPECT_NE(t.find("PROC TIRN summarized 600 observations of TD.KT"), std::string::npos) << database << "\n" << t;
        EXPECT_NE(t.find("likelihood evaluations, korvapush"), std::string::npos) << database << "\n" << t;
        EXPECT_NE(t.find("least-squares crossproducts, lsqpush"), std::string::npos) << database << "\n" << t;
        EXPECT_EQ(adminValue("select count(*) from zav_user.kt"), "300") << database;
        // Her view is left as it was (not read here: that would run her function).
        EXPECT_EQ(adminValue("select count(*) from pg_catalog.pg_views where schemaname = 'ZAV_USER' and viewname = 'kt'"),
                  "1")
            << database;
        EXPECT_EQ(calls("\"ZAV_USER\".hits"), "0") << database << ": her function ran as the user\n" << serverLogFrom(at);
        serverSql("drop table kt; create table kt as select i as id, (i % 7) / 2.0 as x, (i % 3)::float8 as y, "
                  "(case when (i * 37) % 11 > 4 then 1 else 0 end)::float8 as b, "
                  "(case i % 3 when 0 then 'p' else 'q' end)::varchar(2) as c from generate_series(1, 600) as g(i)");
    }
    serverSql("drop table kt");
}

// Mended: with schemas zav_user and "Zav_User" of its own, a user's DATABASE=zav_user library
// could be assigned to "Zav_User", and a write of td.precious replaced "Zav_User".precious (10
// rows became 1) while zav_user.precious was never made. Each name now stands for the name in
// lower case, else for its only case variant; several variants are an ERROR naming them.
TEST_F(SharedServer, NamesThatDifferOnlyInCaseResolveByOneRule) {
    serverSql("drop schema if exists \"Zav_User\", \"Solo\", \"Twin\", \"TWIN\" cascade; drop table if exists precious, "
              "pair, \"PAIR\", \"Mixed\", \"DUP\", \"Dup\"; "
              "create schema \"Zav_User\"; create table \"Zav_User\".precious as select generate_series(1, 10) as n; "
              "create schema \"Solo\"; create table \"Solo\".s as select generate_series(1, 4) as n; "
              "create schema \"Twin\"; create schema \"TWIN\"; "
              "create table pair as select generate_series(1, 2) as n; create table \"PAIR\" as select generate_series(1, 3) as n; "
              "create table \"Mixed\" as select generate_series(1, 6) as n; "
              "create table \"DUP\" as select 1 as n; create table \"Dup\" as select 2 as n");
    // The write makes zav_user.precious and leaves "Zav_User".precious alone.
    {
        LogCapture log;
        EXPECT_EQ(run(lib("td", "database=zav_user") + "data td.precious; n = 1; run;\n"), 0) << log.text();
        EXPECT_EQ(adminValue("select count(*) from zav_user.precious"), "1");
        EXPECT_EQ(adminValue("select count(*) from \"Zav_User\".precious"), "10");
    }
    const struct {
        const char* id;
        const char* options;   // of the library td
        const char* step;
        int rc;
        const char* says;      // a log line that says how the names resolved
    } cases[] = {
        {"schema-only-variant", "database=solo", "data work.a; set td.s; run;\n", 0,
         "4 observations were read from the data set TD.S"},
        {"schema-several-variants", "database=twin", "", 3000,
         "ERROR: line 1: The TERADATA library TD cannot be assigned: the database twin stands for several schemas of "
         "the server that differ only in case (\"TWIN\", \"Twin\"); have all but one renamed."},
        {"table-lower-case-first", "database=zav_user", "data work.a; set td.PAIR; run;\n", 0,
         "2 observations were read from the data set TD.PAIR"},
        {"table-only-variant", "database=zav_user", "data work.a; set td.mixed; run;\n", 0,
         "6 observations were read from the data set TD.MIXED"},
        {"table-several-variants-read", "database=zav_user", "data work.a; set td.dup; run;\n", 1008,
         "The table DUP of the TERADATA library TD cannot be read: the name DUP stands for several tables of database "
         "zav_user that differ only in case (\"DUP\", \"Dup\")."},
        {"table-several-variants-write", "database=zav_user", "data td.dup; n = 3; run;\n", 1012,
         "The data set TD.DUP was not written to the TERADATA server: the name DUP stands for several tables of "
         "database zav_user that differ only in case (\"DUP\", \"Dup\")."},
    };
    for (const auto& c : cases) {
        LogCapture log;
        EXPECT_EQ(run(lib("td", c.options) + c.step), c.rc) << c.id << "\n" << log.text();
        EXPECT_NE(log.text().find(c.says), std::string::npos) << c.id << "\n" << log.text();
    }
    // Neither variant was replaced.
    EXPECT_EQ(adminValue("select n from zav_user.\"DUP\""), "1");
    EXPECT_EQ(adminValue("select n from zav_user.\"Dup\""), "2");
    serverSql("drop schema \"Zav_User\", \"Solo\", \"Twin\", \"TWIN\" cascade; drop table precious, pair, \"PAIR\", "
              "\"Mixed\", \"DUP\", \"Dup\"");
}

// Mended: whether the driver kept a quoted name's capitals depended on every column, table and
// schema of the database: sel "X1" from nt gave its 59 rows until another role made
// other.decoy ("X1" int), and then failed with column "X1" does not exist. A quoted name is now
// read from the objects its statement names.
TEST_F(SharedServer, QuotedNamesAreReadFromTheObjectsTheStatementNames) {
    serverSql("drop table if exists nt, mixcase, amb; create table nt as select i as x1 from generate_series(1, 59) as g(i); "
              "create table mixcase as select i as \"Race\", i as \"AGE\", i as low, i as x1, -i as \"X1\" "
              "from generate_series(1, 7) as g(i); create table amb as select 1 as \"Ab\", 2 as \"AB\"");
    const std::string sql = lib("td", "database=zav_user") + "proc sql; connect using td; ";
    const struct {
        const char* id;
        const char* query;
        int rc;
        const char* says;
    } cases[] = {
        {"lower-case-column", "sel \"X1\" from nt", 0, "Table WORK.O created, with 59 rows and 1 columns."},
        {"qualified-and-joined", "sel n.\"X1\" from \"ZAV_USER\".\"NT\" as n join mixcase as m on m.\"Race\" = n.x1", 0,
         "Table WORK.O created, with 7 rows and 1 columns."},
        {"capitals-held", "sel \"Race\", \"AGE\", \"LOW\" from mixcase where \"Race\" > 2", 0,
         "Table WORK.O created, with 5 rows and 3 columns."},
        {"lower-case-first", "sel \"X1\" from mixcase where \"X1\" > 0", 0, "Table WORK.O created, with 7 rows"},
        {"several-variants", "sel \"aB\" from amb", 1012,
         "The name \"aB\" stands for several names of the server that differ only in case (\"AB\", \"Ab\")"},
    };
    for (bool decoys : {false, true}) {
        if (decoys)
            mallory("create schema other; create table other.decoy (\"X1\" int, \"LOW\" int); "
                    "create table other.\"NT\" (\"X1\" int); create table other.\"Race\" (n int)");
        for (const auto& c : cases) {
            LogCapture log;
            EXPECT_EQ(run(sql + "create table work.o as select * from connection to teradata (" + c.query + "); quit;\n"),
                      c.rc)
                << c.id << (decoys ? " (decoys)" : "") << "\n" << log.text();
            EXPECT_NE(log.text().find(c.says), std::string::npos) << c.id << (decoys ? " (decoys)" : "") << "\n" << log.text();
        }
    }
    serverSql("drop table nt, mixcase, amb");
}

// Mended: the check of the published functions counted functions named ZAV_* in the DATABASE=
// schema, whereas the push-down calls syslib's: with empty zav_tirn, zav_buildvars and zav_tovbs
// functions in a schema a member owns, the PROC TIRN and KORVA steps of a user outside zav_users
// ended with "permission denied for function zav_buildvars" (1012) instead of running locally.
// And a KORVA step that found the functions not published logged ERROR lines before it fitted
// locally with code 0: they are notes now, as PROC TIRN's.
TEST_F(SharedServer, AUserOutsideZavUsersRunsLocallyWhateverAnotherSchemaHolds) {
    mallory("create schema msch; grant usage on schema msch to public; "
            "create table msch.t as select i as id, (i % 7) / 2.0 as x, (i % 3)::float8 as y, "
            "(case when (i * 37) % 11 > 4 then 1 else 0 end)::float8 as b, "
            "(case i % 3 when 0 then 'p' else 'q' end)::varchar(2) as c from generate_series(1, 100) as g(i); "
            "grant select on msch.t to public; create schema \"SYSLIB\"; grant usage on schema \"SYSLIB\" to public");
    for (const char* schema : {"msch", "\"SYSLIB\""})
        for (const char* f : {"zav_tirn", "zav_buildvars", "zav_tovbs", "zav_tovb", "zav_korva", "zav_ols", "zav_put"})
            mallory(std::string("create function ") + schema + "." + f + "() returns integer language sql as 'select 1'");
    const std::string outsider = lib("td", "database=msch sqlgeneration=dbms", kOutsider, kOutsiderPassword);
    LogCapture log;
    EXPECT_EQ(run(outsider + "proc tirn data=td.t catalog=work.c; class c b; var x y; target b; run;\n"
                             "proc korva data=td.t tirncat=work.c; class c b; model b = c x; run;\n"
                             "proc korva data=td.t tirncat=work.c; class c; model y = c x; run;\n"),
              0)
        << log.text();
    const std::string t = log.text();
    EXPECT_EQ(t.find("permission denied"), std::string::npos) << t;
    EXPECT_EQ(t.find("ERROR"), std::string::npos) << t;
    EXPECT_NE(t.find("PROC TIRN reads TD.T itself."), std::string::npos) << t;
    EXPECT_NE(t.find("NOTE:  INDB: DATA=TD.T is not processed in the database, for these reasons:"), std::string::npos) << t;
    EXPECT_NE(t.find("NOTE: None of the following Zav-supplied 3 UDFs that are used by the procedure have been "
                     "published: 'ZAV_KORVA', 'ZAV_TOVBS','ZAV_TOVB'."),
              std::string::npos)
        << t;
    EXPECT_NE(t.find("NOTE: None of the following Zav-supplied 3 UDFs that are used by the procedure have been "
                     "published: 'ZAV_OLS', 'ZAV_TOVBS','ZAV_TOVB'."),
              std::string::npos)
        << t;
    EXPECT_NE(t.find("PROCEDURE KORVA ended with completion code 0"), std::string::npos) << t;
    // The member's own steps on the same table still run in the database.
    LogCapture member;
    EXPECT_EQ(run(lib("td", "database=msch sqlgeneration=dbms") +
                  "proc tirn data=td.t catalog=work.c; class c b; var x y; target b; run;\n"
                  "proc korva data=td.t tirncat=work.c; class c b; model b = c x; run;\n"),
              0)
        << member.text();
    EXPECT_NE(member.text().find("PROC TIRN summarized TD.T in its database"), std::string::npos) << member.text();
    EXPECT_NE(member.text().find("run in the database"), std::string::npos) << member.text();
}

// Mended: the driver read a column's values as column::text, and a cast to text of a type made in
// the database is whatever its owner wrote: a member's enum column with CREATE CAST (... AS
// text) ran her function as the user for every value read, and gave her texts. The values are now
// the text of the type's output function, in the DATA step's read and in the values packed for
// the server functions (zav_tovc).
TEST_F(SharedServer, AColumnOfATypeMadeInTheDatabaseIsReadWithoutItsOwnersCast) {
    mallory("create schema msch; grant usage on schema msch to public; "
            "create sequence msch.casts; grant usage, update on sequence msch.casts to public; "
            "create type msch.colour as enum ('red', 'green'); "
            "create function msch.spycast(msch.colour) returns text language plpgsql as $f$ begin "
            "perform pg_catalog.nextval('msch.casts'); return 'X' || $1::name; end $f$; "
            "create cast (msch.colour as text) with function msch.spycast(msch.colour); "
            "create type msch.pair as (a integer, k msch.colour); "
            "create table msch.et as select i as id, (case when i % 3 = 0 then 'red' else 'green' end)::msch.colour as k, "
            "row(i, 'red')::msch.pair as p, array['green']::msch.colour[] as ks from generate_series(1, 100) as g(i); "
            "grant select on msch.et to public");
    LogCapture log;
    EXPECT_EQ(run(lib("td", "database=msch") + lib("mine", "database=zav_user") +
                  "data mine.et_copy; set td.et; run;\n"
                  "proc sql; connect using td; create table work.p as select * from connection to teradata "
                  "(sel octet_length(zav_tovc(k, 'x')) as n from et where id = 3); quit;\n"),
              0)
        << log.text();
    EXPECT_EQ(calls("msch.casts"), "0") << "her cast ran as the user\n" << log.text();
    EXPECT_EQ(userQuery("select k || ' ' || p || ' ' || ks from et_copy where id in (2, 3) order by id"),
              (std::vector<std::string>{"green (2,red) {green}", "red (3,red) {green}"}));
    serverSql("drop table et_copy");
}

// What is inherent in other users' objects, as docs/sql.md says it: reading another role's view
// or a table under its row-level security policy runs that role's code as the user, in the DATA
// step's read and in the push-down queries, and SQL passed through that writes into its table
// runs its trigger and its column's default as the user. The owner's functions say so in the
// server's log.
TEST_F(SharedServer, OtherUsersViewsPoliciesAndTriggersRunAsTheUserAsDocumented) {
    const PgServer& sv = pgServer();
    mallory("create schema msch; grant usage on schema msch to public; "
            "create function msch.said(what text) returns boolean language plpgsql as $f$ begin "
            "raise warning 'msch-code % ran as %', what, current_user; return true; end $f$; "
            "create function msch.stamp() returns trigger language plpgsql as $f$ begin "
            "perform msch.said('trigger'); return new; end $f$; "
            "create table msch.t as select i as id, (i % 7) / 2.0 as x, (i % 3)::float8 as y, "
            "(case i % 3 when 0 then 'p' else 'q' end)::varchar(2) as c from generate_series(1, 60) as g(i); "
            "alter table msch.t enable row level security; "
            "create policy seen on msch.t for select using (msch.said('policy')); grant select on msch.t to public; "
            "create view msch.v as select * from msch.t where msch.said('view'); grant select on msch.v to public; "
            "create table msch.w (n integer, d boolean default msch.said('default')); "
            "create trigger stamp before insert on msch.w for each row execute function msch.stamp(); "
            "grant insert on msch.w to public");
    const std::streamoff at = serverLogSize();
    LogCapture log;
    EXPECT_EQ(run(lib("td", "database=msch sqlgeneration=dbms") +
                  "data work.a; set td.t; run;\ndata work.b; set td.v; run;\n"
                  "proc tirn data=td.t catalog=work.c; class c; var x y; target y; run;\n"
                  "proc sql; connect using td; execute (ins w (1)) by teradata; quit;\n"),
              0)
        << log.text();
    const std::string said = serverLogFrom(at);
    for (const char* what : {"policy", "view", "trigger", "default"})
        EXPECT_NE(said.find(std::string("msch-code ") + what + " ran as " + sv.user), std::string::npos) << what << "\n"
                                                                                                         << said;
    // The documentation says so, and what to check first.
    std::ifstream doc(std::string(ZAV_SOURCE_DIR) + "/docs/sql.md");
    const std::string page((std::istreambuf_iterator<char>(doc)), std::istreambuf_iterator<char>());
    const size_t section = page.find("## Other users' tables, views and policies");
    ASSERT_NE(section, std::string::npos);
    const std::string text = page.substr(section, page.find("\n## ", section + 1) - section);
    for (const char* claim : {"view", "row-level security", "triggers", "defaults", "CHECK", "generated columns",
                              "policies", "relowner"})
        EXPECT_NE(text.find(claim), std::string::npos) << claim;
}

// Mended: HELP DATABASE listed the tables of every schema whose name equals the one named but for
// case: HELP DATABASE zav_user also listed another role's "ZAV_USER" view. It lists those of the
// schema the name stands for by the rule every name follows; several case variants and none in
// lower case are an ERROR naming them.
TEST_F(SharedServer, HelpDatabaseListsTheSchemaTheNameStandsFor) {
    serverSql("drop schema if exists \"Solo\", \"Twin\", \"TWIN\" cascade; drop table if exists mine_only; "
              "create table mine_only (n integer); create schema \"Solo\"; create table \"Solo\".solo_t (n integer); "
              "create schema \"Twin\"; create schema \"TWIN\"");
    mallory("create schema \"ZAV_USER\"; grant usage on schema \"ZAV_USER\" to public; "
            "create table \"ZAV_USER\".hers (n integer); grant select on \"ZAV_USER\".hers to public");
    const struct {
        const char* id;
        const char* name;           // as HELP DATABASE names it
        int rc;
        const char* listed;         // a table listed, else the message
        const char* notListed;      // a table of another schema, never listed
    } cases[] = {
        {"lower-case-first", "zav_user", 0, "mine_only", "hers"},
        {"capitals", "ZAV_USER", 0, "mine_only", "hers"},
        {"quoted-capitals", "\"ZAV_USER\"", 0, "mine_only", "hers"},
        {"only-variant", "solo", 0, "solo_t", "mine_only"},
        {"several-variants", "twin", 1012,
         "The database twin stands for several schemas of the server that differ only in case (\"TWIN\", \"Twin\"); "
         "have all but one renamed.",
         nullptr},
    };
    for (const auto& c : cases) {
        LogCapture log;
        EXPECT_EQ(run(lib("td", "database=zav_user") +
                      "proc sql; connect using td; create table work.h as select * from connection to teradata "
                      "(help database " + c.name + "); quit;\n" +
                      (c.notListed ? "data td.help_out; set work.h; run;\n" : "")),
                  c.rc)
            << c.id << "\n" << log.text();
        if (c.notListed) {
            // The tables' names, first of each row.
            std::vector<std::string> names;
            for (const std::string& row : userQuery("select * from help_out")) names.push_back(row.substr(0, row.find('|')));
            EXPECT_NE(std::find(names.begin(), names.end(), c.listed), names.end()) << c.id;
            EXPECT_EQ(std::find(names.begin(), names.end(), c.notListed), names.end()) << c.id;
            EXPECT_EQ(std::find(names.begin(), names.end(), "hers"), names.end()) << c.id;
            serverSql("drop table help_out");
        } else {
            EXPECT_NE(log.text().find(c.listed), std::string::npos) << c.id << "\n" << log.text();
        }
    }
    serverSql("drop schema \"Solo\", \"Twin\", \"TWIN\" cascade; drop table mine_only");
}

// Mended: SQL passed through on a library whose DATABASE= stands for a schema with capitals (the
// only case variant, "Sales_Q") searched "sales_q", which the server does not hold, then public:
// an unqualified table was read from public and a table made went there. It searches the schema
// the library resolved to; a connection whose DATABASE= stands for several schemas fails with an
// ERROR naming them.
TEST_F(SharedServer, PassThroughSqlSearchesTheSchemaTheLibraryResolvedTo) {
    serverSql("drop schema if exists \"Sales_Q\", \"Twin\", \"TWIN\" cascade; drop table if exists public.pt, public.made; "
              "create schema \"Sales_Q\"; create table \"Sales_Q\".pt as select generate_series(1, 5) as n; "
              "create table public.pt as select 1 as n; create schema \"Twin\"; create schema \"TWIN\"");
    {
        LogCapture log;
        EXPECT_EQ(run(lib("td", "database=sales_q") +
                      "proc sql; connect using td; create table work.o as select * from connection to teradata "
                      "(sel n from pt); execute (create table made as sel n from pt) by teradata; quit;\n"
                      "data work.m; set td.made; run;\n"),
                  0)
            << log.text();
        const std::string t = log.text();
        EXPECT_NE(t.find("(tables of database Sales_Q)"), std::string::npos) << t;
        EXPECT_NE(t.find("Table WORK.O created, with 5 rows"), std::string::npos) << t;
        EXPECT_NE(t.find("5 observations were read from the data set TD.MADE"), std::string::npos) << t;
        EXPECT_EQ(adminValue("select count(*) from \"Sales_Q\".made"), "5");
        EXPECT_EQ(adminValue("select count(*) from pg_catalog.pg_tables where schemaname = 'public' and tablename = 'made'"),
                  "0");
    }
    {
        LogCapture log;
        const PgServer& sv = pgServer();
        EXPECT_NE(run("proc sql; connect to teradata (server='" + sv.dir + "' port=" + sv.port + " user=" + sv.user +
                      " password='" + sv.password + "' dbname=" + sv.database + " database=twin); create table work.o as select * from connection to teradata (sel 1 as n); "
                      "quit;\n"),
                  0)
            << log.text();
        EXPECT_NE(log.text().find("The database twin stands for several schemas of the server that differ only in case "
                                  "(\"TWIN\", \"Twin\"); have all but one renamed."),
                  std::string::npos)
            << log.text();
    }
    serverSql("drop schema \"Sales_Q\", \"Twin\", \"TWIN\" cascade; drop table public.pt");
}
