// KORVA steps pushed into the database against the same steps on a local copy of the table, to
// 1e-10: WHERE= with missing values, RENAME=, a WHERE= too long to send, frequencies that are not
// whole numbers, mixed-case column names and a table changed while the step runs. Each case
// also checks whether the step ran its passes in the database or said why not.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "fit_compare.h"
#include "host/core/log.h"
#include "host/db/session.h"
#include "pg_server.h"

namespace {

// A table of n rows: class a (three levels and missing), intervals x1, x2, z (z missing in
// about a third of the rows), a fractional frequency f, an interval target y and a binary
// target b. The columns' names are given (mixed case in one case).
void makeTable(const std::string& name, int n, const std::vector<std::string>& cols = {}) {
    static const char* const kNames[] = {"a", "x1", "x2", "z", "f", "y", "b"};
    std::vector<std::string> c(std::begin(kNames), std::end(kNames));
    for (size_t i = 0; i < cols.size() && i < c.size(); ++i) c[i] = cols[i];
    auto q = [](const std::string& s) { return "\"" + s + "\""; };
    serverSql("drop table if exists " + name + " cascade; create table " + name + " as select "
              "(case when i % 11 = 0 then null when i % 3 = 0 then 'p' when i % 3 = 1 then 'q' else 'r' end)::varchar(4) as " +
              q(c[0]) + ", ((i * 37) % 101) / 10.0 - 5 as " + q(c[1]) + ", ((i * 13) % 23) / 7.0 as " + q(c[2]) +
              ", (case when i % 3 = 2 then null else ((i * 29) % 31) / 10.0 - 1.5 end)::float8 as " + q(c[3]) +
              ", (0.4 + (i % 5) * 0.55)::float8 as " + q(c[4]) +
              ", (3 + 0.5 * ((i * 37) % 101) / 10.0 - ((i * 13) % 23) / 7.0 + ((i * 7919) % 97) / 50.0)::float8 as " +
              q(c[5]) + ", (case when ((i * 37) % 101) / 10.0 - 5 + ((i * 7919) % 97) / 25.0 > 1.5 then 1 else 0 end) as " +
              q(c[6]) + " from generate_series(1, " + std::to_string(n) + ") as g(i)");
}

std::string libs(const std::string& dir) {
    return "libname td teradata " + pgServer().libnameOptions() + " sqlgeneration=dbms;\nlibname loc '" + dir +
           "';\nlibname o csv '" + dir + "';\n";
}

// Copy a table of the server into the local library.
void copyLocal(const std::string& dir, const std::string& table) {
    ASSERT_EQ(run(libs(dir) + "proc sql; connect to teradata (" + pgServer().libnameOptions() + "); create table loc." +
                  table + " as select * from connection to teradata (sel * from " + table + "); quit;\n"),
              0);
}

// A step's listings on the TERADATA table and on the local copy, and the remote step's log.
struct Runs {
    std::string remote, local, remoteLog;
};

class PushdownExact : public ServerTest {
protected:
    PushdownExact() : ServerTest("pushdown_exact") {}
    // The step (its data %D, its OUTEST= member %E) on the TERADATA table and on the local copy,
    // after PROC TIRN's catalog of tirnData; the listings and the remote step's log.
    Runs both(const std::string& tirn, const std::string& step, const std::string& remoteData,
              const std::string& localData) {
        Runs r;
        LogCapture log;
        std::string listing;
        zavh::theListing().setObserver([&](std::string_view t) { listing += t; }, false);
        auto fill = [&](const std::string& data, const std::string& est) {
            return std::regex_replace(std::regex_replace(step, std::regex("%D"), data), std::regex("%E"), est);
        };
        EXPECT_EQ(run(libs(dir) + "options sql_ip_trace='source';\n" + tirn + fill(remoteData, "remote")), 0) << log.text();
        r.remote = listing;
        r.remoteLog = log.text();
        listing.clear();
        EXPECT_EQ(run(libs(dir) + tirn + fill(localData, "local")), 0) << log.text();
        r.local = listing;
        zavh::theListing().setObserver(nullptr, true);
        return r;
    }
    void expectSame(const Runs& r, const std::string& id) {
        ASSERT_NE(r.remote.find("Parameter Estimates"), std::string::npos) << id << "\n" << r.remoteLog;
        expectSameListing(std::regex_replace(r.remote, std::regex("TD\\.[A-Z_]+"), "LIB.T"),
                          std::regex_replace(r.local, std::regex("LOC\\.[A-Z_]+"), "LIB.T"), id);
        expectSameEstimates(dir + "/remote.csv", dir + "/local.csv", id);
    }
};

const char kLsq[] = "proc korva data=%D tirncat=work.c outest=o.%E; class a; model y = x1 a x2; run;\n";
const char kLsqFreq[] = "proc korva data=%D tirncat=work.c outest=o.%E; class a; freq f; model y = x1 a x2; run;\n";
const char kLogit[] = "proc korva data=%D tirncat=work.c outest=o.%E; class b a; model b = x1 a x2; run;\n";
const char kLogitFreq[] = "proc korva data=%D tirncat=work.c outest=o.%E; class b a; freq f; model b = x1 a x2; run;\n";

std::string tirnOf(const std::string& data, bool logit, bool freq = false) {
    return "proc tirn data=" + data + " catalog=work.c; class a" + (logit ? " b" : "") + "; var x1 x2 z y f; target " +
           (logit ? "b" : "y") + ";" + (freq ? " freq f;" : "") + " run;\n";
}

// Did the step run its passes in the database (its query shown by sql_ip_trace='source')?
bool pushed(const Runs& r, bool logit) {
    return r.remoteLog.find(logit ? "zav_korInfo" : "zav_ols(") != std::string::npos;
}

}  // namespace

// Mended: WHERE= went to the database with SQL's NULL rules, while the procedure orders a
// missing value below every number: where=(z < 1) used 188 rows pushed down and 292 locally.
TEST_F(PushdownExact, WhereWithMissingValuesSelectsTheRowsTheProcedureSelects) {
    makeTable("ex_w", 400);
    copyLocal(dir, "ex_w");
    struct Case {
        const char* id;
        const char* where;
        bool logit;
    } cases[] = {
        {"less-than-lsq", "z < 1", false},
        {"less-than-logit", "z < 1", true},
        {"greater-or-missing", "z >= 0.5 or x2 > 2", true},
        {"not", "not (z > 0)", false},
        {"equal-missing-constant", "z = . or x1 > 2", false},
        {"not-equal", "z ne 1.4", true},
        {"between-and-in", "z between -1 and 1 or z in (., 1.6)", false},
        {"text-not-equal", "a ne 'p'", false},
        {"text-order", "a > 'p'", true},
        {"is-missing", "a is missing or z is missing", false},
        {"arithmetic", "x1 / (z - 0.2) > 1 or -z <= -0.5", false},
        {"division-by-zero", "x1 / (x2 - x2) < 1", false},
        {"condition-as-number", "(z < 1) + (x1 > 0) = 1", true},
    };
    for (const Case& c : cases) {
        const std::string opt = std::string("(where=(") + c.where + "))";
        Runs r = both(tirnOf("loc.ex_w", c.logit), c.logit ? kLogit : kLsq, "td.ex_w" + opt, "loc.ex_w" + opt);
        EXPECT_TRUE(pushed(r, c.logit)) << c.id << "\n" << r.remoteLog;
        expectSame(r, c.id);
    }
}

// Mended: RENAME= on a TERADATA table was ignored by the SQL of the push-down (x1 and x2 swapped
// gave the other variable's estimates; a new name ended with "column q does not exist").
TEST_F(PushdownExact, RenameIsHonoured) {
    makeTable("ex_r", 300);
    copyLocal(dir, "ex_r");
    struct Case {
        const char* id;
        const char* rename;
        const char* where;    // a WHERE= on the renamed variables, or ""
        const char* step;
        bool logit;
    } cases[] = {
        {"swap-lsq", "x1=x2 x2=x1", "", kLsq, false},
        {"swap-logit", "x1=x2 x2=x1", "", kLogit, true},
        {"new-name", "x1=q", "", "proc korva data=%D tirncat=work.c outest=o.%E; class a; model y = q a x2; run;\n", false},
        {"new-name-where", "x1=q z=w", "w < 1",
         "proc korva data=%D tirncat=work.c outest=o.%E; class b a; model b = q a; run;\n", true},
    };
    for (const Case& c : cases) {
        const std::string where = *c.where ? std::string(" where=(") + c.where + ")" : "";
        const std::string opt = std::string("(rename=(") + c.rename + ")" + where + ")";
        // The catalog of the renamed variables comes from a renamed local copy.
        ASSERT_EQ(run(libs(dir) + "data loc.ren; set loc.ex_r(rename=(" + c.rename + ")); run;\n"), 0);
        const bool logit = c.logit;
        std::string tirn = "proc tirn data=loc.ren catalog=work.c; class a" + std::string(logit ? " b" : "") +
                           "; var " + (std::string(c.rename).find("q") != std::string::npos ? "q" : "x1") + " x2 y; target " +
                           (logit ? "b" : "y") + "; run;\n";
        Runs r = both(tirn, c.step, "td.ex_r" + opt, "loc.ren" + (*c.where ? "(" + where.substr(1) + ")" : ""));
        EXPECT_TRUE(pushed(r, logit)) << c.id << "\n" << r.remoteLog;
        expectSame(r, c.id);
    }
}

// Mended: a WHERE= whose SQL was longer than 65,535 bytes was dropped without a word and the fit
// used every row; the push-down is refused with its reason and the step reads its rows itself.
TEST_F(PushdownExact, WhereTooLongToSendIsRefusedWithItsReason) {
    makeTable("ex_long", 200);
    copyLocal(dir, "ex_long");
    std::string list;
    for (int i = 0; i < 12000; ++i) list += (i ? ", " : "") + std::to_string(100000 + i);
    const std::string opt = "(where=(x1 > 0 or f in (" + list + ")))";
    Runs r = both(tirnOf("loc.ex_long", false), kLsq, "td.ex_long" + opt, "loc.ex_long" + opt);
    EXPECT_FALSE(pushed(r, false)) << r.remoteLog;
    EXPECT_NE(r.remoteLog.find("The SQL text of the WHERE= clause is longer than 65,535 bytes."), std::string::npos)
        << r.remoteLog;
    EXPECT_NE(r.remoteLog.find("Proc korva will not continue with SQL."), std::string::npos) << r.remoteLog;
    expectSame(r, "long-where");
}

// Mended: zav_ols and zav_korva counted a fractional frequency otherwise than the procedure's
// fit ("Observations Used 239.6" against 227); both now take it as it is (0.5 counts half).
TEST_F(PushdownExact, FractionalFrequenciesCountAsInTheProcedure) {
    makeTable("ex_f", 300);
    copyLocal(dir, "ex_f");
    for (bool logit : {false, true}) {
        Runs r = both(tirnOf("loc.ex_f", logit, true), logit ? kLogitFreq : kLsqFreq, "td.ex_f", "loc.ex_f");
        EXPECT_TRUE(pushed(r, logit)) << r.remoteLog;
        expectSame(r, logit ? "logit-freq" : "lsq-freq");
    }
}

// Mended: a table made outside the host with upper- and mixed-case column names was read
// locally but failed pushed down ("column "race" does not exist").
TEST_F(PushdownExact, MixedCaseColumnNamesAreNamedExactly) {
    makeTable("ex_m", 300, {"Race", "AGE", "Inc", "z", "f", "Y", "Bad"});
    copyLocal(dir, "ex_m");
    struct Case {
        const char* id;
        const char* tirn;
        const char* step;
        bool logit;
    } cases[] = {
        {"lsq", "proc tirn data=loc.ex_m catalog=work.c; class Race; var AGE Inc Y; target Y; run;\n",
         "proc korva data=%D(where=(Inc > 0.5)) tirncat=work.c outest=o.%E; class Race; model Y = AGE Race Inc; run;\n",
         false},
        {"logit", "proc tirn data=loc.ex_m catalog=work.c; class Race Bad; var AGE Inc; target Bad; run;\n",
         "proc korva data=%D tirncat=work.c outest=o.%E; class Bad Race; model Bad = AGE Race; run;\n", true},
    };
    for (const Case& c : cases) {
        Runs r = both(c.tirn, c.step, "td.ex_m", "loc.ex_m");
        EXPECT_TRUE(pushed(r, c.logit)) << c.id << "\n" << r.remoteLog;
        expectSame(r, c.id);
    }
}

// Mended: the procedure's read of the table and the database's passes came from separate
// statements, so a table changed in between gave statistics of neither version; every read of
// a step now sees the table as the step's first read saw it. A commit of another session lands
// just before the evaluations of the likelihood, which read the table again each time.
TEST_F(PushdownExact, ATableChangedDuringTheStepIsSeenAsItWas) {
    makeTable("ex_s", 300);
    copyLocal(dir, "ex_s");
    const PgServer& sv = pgServer();
    const std::string other = "host=" + sv.dir + " port=" + sv.port + " dbname=" + sv.database + " user=" + sv.admin +
                              " password=" + sv.adminPassword;
    serverSql("create extension if not exists dblink; drop table if exists public.ex_s_done; "
              "create table public.ex_s_done (n int); grant select on public.ex_s_done to public; "
              "create or replace function public.ex_s_change() returns event_trigger language plpgsql security definer as $f$ "
              "declare r record; begin for r in select * from pg_event_trigger_ddl_commands() loop "
              "if r.object_identity like '%zav_korinfo' and not exists (select from public.ex_s_done) then "
              "perform public.dblink_exec('" + other + "', 'insert into public.ex_s_done values (1); update " + sv.database +
              ".ex_s set b = 1 - b, x1 = -x1'); "
              "end if; end loop; end $f$; "
              "create event trigger ex_s_change on ddl_command_end when tag in ('CREATE TABLE', 'CREATE TABLE AS') "
              "execute function public.ex_s_change()",
              true);
    Runs r = both(tirnOf("loc.ex_s", true), kLogit, "td.ex_s", "loc.ex_s");
    serverSql("drop event trigger ex_s_change; drop function public.ex_s_change()", true);
    // The table did change while the step ran.
    zavh::db::Session s;
    std::string e;
    zavh::db::Row row;
    ASSERT_TRUE(s.connect(sv.adminConnectionString(), &e, true, zavh::db::SearchPath::User)) << e;
    ASSERT_TRUE(s.exec("select count(*) from public.ex_s_done", &e, true) && s.fetch(&row, &e) == 1) << e;
    EXPECT_EQ(*row[0], "1") << "the table was not changed during the step";
    EXPECT_TRUE(pushed(r, true)) << r.remoteLog;
    expectSame(r, "changed-during-step");
    serverSql("drop table public.ex_s_done", true);
}
