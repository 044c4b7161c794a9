// The server extension's bounds in all and the texts it keeps, called by the roles that meet it:
// a member of zav_users (its settings lowered by the administrator, as ALTER ROLE ... SET does),
// a member who owns the schema it passes SQL through with, and a role outside zav_users.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/core/commands.h"
#include "host/db/session.h"
#include "pg_server.h"

namespace {

// The login roles of these tests: a member of zav_users whose states may hold 16MB in all and
// whose one state 1MB; a member that owns the schema zav_bound_own (and may create schemas); a
// role outside zav_users.
const char* const kMember = "zav_bounded";
const char* const kOwner = "zav_bound_owner";
const char* const kOutsider = "zav_bound_outsider";
const char* const kPassword = "bound-5c1e";

bool rolesMade = false;
void makeRoles() {
    if (rolesMade) return;
    serverSql(std::string("drop schema if exists zav_bound_own cascade; ") +
                  "drop role if exists " + kMember + "; drop role if exists " + kOwner + "; drop role if exists " +
                  kOutsider + "; create role " + kMember + " login password '" + kPassword + "'; grant zav_users to " +
                  kMember + "; alter role " + kMember + " set zav.max_total_state_size = '16MB'; alter role " + kMember +
                  " set zav.max_state_size = '1MB'; create role " + kOwner + " login password '" + kPassword +
                  "'; grant zav_users to " + kOwner + "; grant create on database " + pgServer().database + " to " +
                  kOwner + "; create schema zav_bound_own authorization " + kOwner + "; create role " + kOutsider +
                  " login password '" + kPassword + "'",
              true);
    rolesMade = true;
}

std::string connection(const char* role) {
    const PgServer& s = pgServer();
    return "SERVER=" + s.dir + ";PORT=" + s.port + ";UID=" + role + ";PWD=" + kPassword + ";DBNAME=" + s.database +
           ";DATABASE=zav_bound_own;";
}

// A login of its own (a role's settings apply at login) with the search path of SQL passed through.
void login(zavh::db::Session& s, const char* role) {
    std::string e;
    ASSERT_TRUE(s.connect(connection(role), &e, false, zavh::db::SearchPath::User)) << role << ": " << e;
}

// The rows of a query, the columns of a row joined by "|" (NULL as "NULL"); a failure fails the test.
std::vector<std::string> rowsOf(zavh::db::Session& s, const std::string& sql) {
    std::string e;
    std::vector<std::string> out;
    if (!s.exec(sql, &e, true)) {
        ADD_FAILURE() << sql << "\n" << e;
        return out;
    }
    zavh::db::Row r;
    while (s.fetch(&r, &e) == 1) {
        std::string line;
        for (size_t i = 0; i < r.size(); ++i) line += (i ? "|" : "") + (r[i] ? *r[i] : std::string("NULL"));
        out.push_back(line);
    }
    return out;
}

// The message of a statement that must end in an ERROR (empty, and a failure, when it ran).
std::string refusal(zavh::db::Session& s, const std::string& sql) {
    std::string e;
    zavh::db::Row r;
    if (s.exec(sql, &e, true)) {
        while (s.fetch(&r, &e) == 1) {
        }
        ADD_FAILURE() << "not refused: " << sql.substr(0, 300);
        return "";
    }
    return e;
}

// A TIRNINFO blob (as hexadecimal text) of one variable of role 'I': its name's bytes (hex),
// level kind ('I' interval, 'C' class), value kind ('N' or 'C'), formatted width and storage.
std::string tirnBlob(const std::string& nameHex, char levelKind, char valueKind, int width, int storage) {
    auto word = [](int v) {
        static const char kHex[] = "0123456789abcdef";
        std::string s;
        for (int i = 0; i < 4; ++i, v >>= 8) {
            s += kHex[(v >> 4) & 15];
            s += kHex[v & 15];
        }
        return s;
    };
    auto byte = [](char c) {
        static const char kHex[] = "0123456789abcdef";
        return std::string{kHex[(c >> 4) & 15], kHex[c & 15]};
    };
    std::string e = word(0) + word(width) + word(storage) + word((int)nameHex.size() / 2) + std::string(24, '0') +
                    byte('I') + byte(levelKind) + byte(valueKind) + "00" + word(0) + nameHex;
    e += std::string(208 - e.size(), '0');
    return "decode('" + word(1) + std::string(120, '0') + e + "', 'hex')";
}

class ServerBounds : public ::testing::Test {
protected:
    void SetUp() override {
        zavh::hostInit();
        makeRoles();
    }
};

}  // namespace

// Mended: zav.max_state_size bounded each state, and one statement holds a state per call: 240
// calls of zav_tirn of 1,500 levels each held 338MB in one server process at a bound of 1MB. What
// the states of a process hold together is bounded too (zav.max_total_state_size, 1GB unless a
// superuser sets it), before each allocation; memory a statement held is free again after it,
// whether it ended well or with an ERROR.
TEST_F(ServerBounds, TheStatesOfOneProcessAreBoundedInAll) {
    zavh::db::Session s;
    login(s, kMember);
    std::string e;
    ASSERT_TRUE(s.exec("select syslib.zav_buildvars(" + tirnBlob("61", 'C', 'C', 4, 8) + ", 1)", &e, true)) << e;
    EXPECT_EQ(rowsOf(s, "show zav.max_total_state_size"), std::vector<std::string>{"16MB"});
    // One call over 1,500 levels keeps well within both bounds.
    const std::string oneCall = "pg_catalog.cardinality(syslib.zav_tirn(%, 1.0, 1.0, 1, null, syslib.zav_tovc(g::text), null))";
    auto calls = [&](int n) {
        std::string q = "select ";
        for (int i = 1; i <= n; ++i) {
            std::string c = oneCall;
            c.replace(c.find('%'), 1, std::to_string(i));
            q += (i > 1 ? " + " : "") + c;
        }
        return q + " from pg_catalog.generate_series(1, 1500) g";
    };
    EXPECT_EQ(rowsOf(s, calls(1)), std::vector<std::string>{"1508"});
    // 240 calls of one statement would hold some 50MB: refused before the state that passes 16MB.
    const std::string m = refusal(s, calls(240));
    EXPECT_EQ(m.rfind("zav_tirn: the states of this server process would hold ", 0), 0u) << m;
    EXPECT_NE(m.find(" bytes, more than zav.max_total_state_size allows (16777216 bytes)"), std::string::npos) << m;
    // The memory of the refused statement, and of each statement that ran, is free again.
    for (int k = 0; k < 8; ++k) EXPECT_EQ(rowsOf(s, calls(40)), std::vector<std::string>{std::to_string(40 * 1508)});
    // Levels that change from row to row hold one table of zav_level's, not one per row (2,000
    // tables of 1,000 levels, some 24kB each, were all kept until the statement's end).
    EXPECT_EQ(rowsOf(s, "select pg_catalog.sum(syslib.zav_level('7'::text, '$1.', 1, syslib.zav_tovc(variadic "
                        "pg_catalog.array_fill((g % 10)::text, array[1000])))) from pg_catalog.generate_series(1, 2000) g"),
              std::vector<std::string>{"-1800"});
    // The bound is the administrator's: the member may not raise it.
    EXPECT_EQ(refusal(s, "set zav.max_total_state_size = '64GB'"),
              "permission denied to set parameter \"zav.max_total_state_size\"");
    zavh::db::Session plain;
    ASSERT_TRUE(plain.connect(pgServer().connectionString(), &e, false)) << e;
    ASSERT_TRUE(plain.exec("select syslib.zav_put(1::float8, 'BEST12.')", &e, true)) << e;
    EXPECT_EQ(rowsOf(plain, "show zav.max_total_state_size"), std::vector<std::string>{"1GB"});
}

// Mended: zav_tirn copied a variable's name from the uploaded blob as it came, and a level's text
// as the packed values held it: a name of the bytes ff ff was returned and stored, and every later
// read of those rows failed ("invalid byte sequence for encoding "UTF8": 0xff"). Each text the
// function returns is checked against the database's encoding when it is kept, and a level cut
// to its formatted width ends before a character that does not fit.
TEST_F(ServerBounds, TextsOfABlobAreCheckedAgainstTheEncoding) {
    zavh::db::Session s;
    login(s, kMember);
    std::string e;
    const std::string tirn = "create temporary table t_out as select * from pg_catalog.unnest((select "
                             "syslib.zav_tirn(1, 1.0, 1.0, 1, null, %vc, %vf) from pg_catalog.generate_series(1, 3) g))";
    auto run = [&](const std::string& vc, const std::string& vf) {
        std::string q = tirn;
        q.replace(q.find("%vc"), 3, vc);
        q.replace(q.find("%vf"), 3, vf);
        return q;
    };
    s.exec("drop table if exists t_out", &e, true);
    // A name of the bytes ff ff: refused, nothing stored.
    ASSERT_TRUE(s.exec("select syslib.zav_buildvars(" + tirnBlob("ffff", 'I', 'N', 8, 8) + ", 1)", &e, true)) << e;
    EXPECT_EQ(refusal(s, run("null", "syslib.zav_tovbs(g::float8)")),
              "zav_tirn: the name of variable 1 of the variable information is not valid UTF8 text");
    // A valid name of two bytes a character is kept as it is.
    ASSERT_TRUE(s.exec("select syslib.zav_buildvars(" + tirnBlob("c3a9", 'I', 'N', 8, 8) + ", 1)", &e, true)) << e;
    ASSERT_TRUE(s.exec(run("null", "syslib.zav_tovbs(g::float8)"), &e, true)) << e;
    EXPECT_EQ(rowsOf(s, "select distinct pg_catalog.convert_from(pg_catalog.convert_to(oname, 'UTF8'), 'UTF8') from "
                        "t_out where oname is not null"),
              std::vector<std::string>{"\xc3\xa9"});
    ASSERT_TRUE(s.exec("drop table t_out", &e, true)) << e;
    // A character value packed by hand with a byte of no character: refused.
    ASSERT_TRUE(s.exec("select syslib.zav_buildvars(" + tirnBlob("61", 'C', 'C', 4, 8) + ", 1)", &e, true)) << e;
    const std::string badText = "decode('01000000430000000200000041ff', 'hex')";
    EXPECT_EQ(refusal(s, run(badText, "null")), "zav_tirn: a level of variable \"a\" is not valid UTF8 text");
    // A value whose formatted width of 1 byte ends inside its first character: the level is
    // blank, valid text, where it was the first byte alone; its raw text is kept whole.
    ASSERT_TRUE(s.exec("select syslib.zav_buildvars(" + tirnBlob("61", 'C', 'C', 1, 4) + ", 1)", &e, true)) << e;
    ASSERT_TRUE(s.exec(run("syslib.zav_tovc('\xc3\xa9t\xc3\xa9')", "null"), &e, true)) << e;
    EXPECT_EQ(rowsOf(s, "select pg_catalog.convert_from(pg_catalog.convert_to(olevel, 'UTF8'), 'UTF8'), "
                        "pg_catalog.convert_from(pg_catalog.convert_to(orlevel, 'UTF8'), 'UTF8'), omiss from "
                        "t_out where olevel is not null"),
              std::vector<std::string>{" |\xc3\xa9t\xc3\xa9|3"});
    s.exec("drop table if exists t_out", &e, true);
}

// Mended: zav.blob could be set by any user with SET, past the size that zav_buildvars refuses (a
// blob of 300MB that zav_buildvars refused was kept by SET). The setting checks what the session
// would keep of any value it is given, as zav_buildvars does, with the same message.
TEST_F(ServerBounds, TheBlobSettingIsBoundedHoweverItIsSet) {
    zavh::db::Session s;
    login(s, kMember);
    const std::string bound = "the state would take 1200018 bytes, more than zav.max_state_size allows (1048576 bytes)";
    EXPECT_EQ(refusal(s, "select syslib.zav_buildvars(decode(repeat('00', 400000), 'hex'), 1)"), "zav_buildvars: " + bound);
    EXPECT_EQ(refusal(s, "set zav.blob = '1:" + std::string(800000, '0') + "'"), "zav.blob: " + bound);
    EXPECT_EQ(refusal(s, "select pg_catalog.set_config('zav.blob', '1:' || pg_catalog.repeat('00', 400000), false)"),
              "zav.blob: " + bound);
    // A value within the bound is kept, and RESET clears it (as the driver does for a kept session).
    std::string e;
    ASSERT_TRUE(s.exec("select syslib.zav_buildvars(decode(repeat('00', 300000), 'hex'), 1)", &e, true)) << e;
    EXPECT_EQ(rowsOf(s, "select pg_catalog.length(pg_catalog.current_setting('zav.blob'))"),
              std::vector<std::string>{"600002"});
    ASSERT_TRUE(s.exec("reset zav.blob", &e, true)) << e;
    EXPECT_EQ(rowsOf(s, "select pg_catalog.current_setting('zav.blob')"), std::vector<std::string>{""});
    // A value set before the extension is loaded in the session is checked when it loads, and dropped.
    zavh::db::Session fresh;
    login(fresh, kMember);
    fresh.exec("set zav.blob = '1:" + std::string(800000, '0') + "'", &e, true);
    ASSERT_TRUE(fresh.exec("select syslib.zav_put(1::float8, 'BEST12.')", &e, true)) << e;
    EXPECT_EQ(rowsOf(fresh, "select pg_catalog.length(pg_catalog.current_setting('zav.blob'))"),
              std::vector<std::string>{"0"});
}

// Mended: the install put the extension citext into syslib, and with it 15 functions of the
// built-ins' names (replace, strpos, translate, split_part, min, max, regexp_*); on the path of SQL
// passed through, replace('ABC'::citext, 'b', 'x') gave AxC. citext has a schema of its own that
// no path searches; syslib keeps its operators, so that the dictionary's names still compare
// case-blind, for a member, a member who owns the DATABASE= schema, and a role outside zav_users.
TEST_F(ServerBounds, NoFunctionOfSyslibTakesABuiltInsName) {
    zavh::db::Session admin;
    std::string e;
    ASSERT_TRUE(admin.connect(pgServer().adminConnectionString(), &e, false)) << e;
    EXPECT_EQ(rowsOf(admin, "select count(*) from pg_catalog.pg_proc p where p.pronamespace = 'syslib'::regnamespace "
                            "and exists (select from pg_catalog.pg_proc b where b.pronamespace = 'pg_catalog'::regnamespace "
                            "and b.proname = p.proname)"),
              std::vector<std::string>{"0"});
    for (const char* role : {kMember, kOwner, kOutsider}) {
        SCOPED_TRACE(role);
        zavh::db::Session s;
        login(s, role);
        EXPECT_EQ(rowsOf(s, "show search_path"), std::vector<std::string>{"zav_bound_own, public, syslib"});
        // The built-ins, on every value of the dictionary.
        EXPECT_EQ(rowsOf(s, "select replace(databasename, 'S', 'x'), strpos(databasename, 'L'), "
                            "split_part(databasename, 'L', 1), translate(databasename, 'Y', '_'), "
                            "(regexp_match(databasename, 'SYS'))[1] from dbc.dbase where databasename = 'SYSLIB'"),
                  std::vector<std::string>{"syslib|0|syslib|syslib|NULL"});
        // Names compare case-blind (=, IN, LIKE), with the client's path as with this one.
        for (const char* path : {"", "set search_path = pg_catalog, syslib, pg_temp"}) {
            if (*path) {
                ASSERT_TRUE(s.exec(path, &e, true)) << e;
            }
            EXPECT_EQ(rowsOf(s, "select count(*) > 0 from dbc.tablesv where databasename in ('DBC', 'X') and "
                                "tablename = 'COLUMNSV' and tablename like 'COL%'"),
                      std::vector<std::string>{"t"});
            EXPECT_EQ(rowsOf(s, "select infodata like 'PostgreSQL%' from dbc.dbcinfov where infokey = 'Release'"),
                      std::vector<std::string>{"t"});
        }
    }
}

// Mended: the check that the push-down functions are published (a query on dbc.functions of a
// few names) was planned as a parallel scan of pg_proc, and each pushed-down step waited for two
// workers to start, each loading the extension, for a millisecond's work. Queries on the
// dictionary's functions run in the session's own process.
TEST_F(ServerBounds, TheFunctionDictionaryIsReadInTheSessionsOwnProcess) {
    zavh::db::Session s;
    std::string e;
    ASSERT_TRUE(s.connect(pgServer().connectionString(), &e, false)) << e;
    for (const std::string& q :
         {std::string("select distinct functionname from dbc.functions where functionname in ('ZAV_KORVA', "
                      "'ZAV_TOVBS', 'ZAV_TOVB') and (databasename = '") + pgServer().database +
              "' or databasename = 'SYSLIB')",
          std::string("select distinct specificname from dbc.functions where (functionname = 'ZAV_PUT') and "
                      "(databasename = '") + pgServer().database + "' or databasename = 'SYSLIB')"}) {
        std::string plan;
        for (const std::string& line : rowsOf(s, "explain " + q)) plan += line + "\n";
        EXPECT_EQ(plan.find("Gather"), std::string::npos) << q << "\n" << plan;
        EXPECT_FALSE(rowsOf(s, q).empty()) << q;
    }
}
