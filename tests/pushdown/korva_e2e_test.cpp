// KORVA's likelihood fits of a TERADATA table with their objective, gradient and Hessian
// evaluated in the database (korvapush and zav_korva): the same listing, estimates and
// covariances as on a local copy, for any number of units; failures in the database end the
// step with their message and leave no table behind.
#include <gtest/gtest.h>

#include <cctype>
#include <regex>
#include <string>
#include <vector>

#include "fit_compare.h"
#include "host/core/log.h"
#include "host/db/records.h"
#include "pg_server.h"

namespace {

const std::string kOracle = std::string(ZAV_SOURCE_DIR) + "/tests/oracles/pushdown_korva/";

// The rows of the fixture (a three-level class input a, one level holding a quote, the
// intervals x1 and x2, a frequency f, a binary target y and a three-level target yn) into
// table name.
void loadTable(const std::string& name) {
    serverSql("drop table if exists " + name + " cascade; create table " + name +
              " (a varchar(4), x1 float8, x2 float8, f float8, w float8, y int, yn int); insert into " + name +
              " values " + valuesSql(plainCsvRows(kOracle + "data.csv")) + "; update " + name +
              " set a = 'q''x' where a = '1'");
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

// The summary and the KORVA step on data (%D in step) of target y or yn.
std::string steps(const std::string& data, const std::string& step) {
    const std::string target = step.find("model yn") != std::string::npos ? "yn" : "y";
    return "proc tirn data=" + data + " catalog=work.c; class a y yn; var x1 x2 f; target " + target + "; run;\n" +
           std::regex_replace(step, std::regex("%D"), data) + "\n";
}

class KorvaFit : public ServerTest {
protected:
    KorvaFit() : ServerTest("pushdown_korva_e2e") {}
};

}  // namespace

TEST_F(KorvaFit, EstimatesAsOnALocalCopyForAnyNumberOfUnits) {
    loadTable("kor_t");
    copyLocal(dir, "kor_t");
    // The fixture with missing values: a class value, an interval value and a frequency missing
    // in a few rows each (such rows are not used).
    serverSql("drop table if exists kor_tn; create table kor_tn as select * from kor_t; "
              "update kor_tn set a = null where x1 < 0.35; update kor_tn set x1 = null where x2 > 1.9; "
              "update kor_tn set f = null where x1 between 1.0 and 1.02");
    copyLocal(dir, "kor_tn");
    const std::string binary = "proc korva data=%D tirncat=work.c outest=o.%E covout; class y a; %F model y = a x1 x1*x2; run;";
    const std::string nominal =
        "proc korva data=%D tirncat=work.c outest=o.%E covout; class yn a; %F model yn = a x1 x2 / link=glogit; run;";
    struct Case {
        const char* id;
        std::string step;
        const char* freq;
        int units;
        bool parallel = false;   // the server plans every statement on parallel workers (the staging too)
        const char* table = "kor_t";
    } cases[] = {
        {"binary-2-units", binary, "", 2},
        {"binary-3-units", binary, "", 3},
        {"binary-8-units", binary, "", 8},
        {"binary-frequency", binary, "freq f;", 3},
        {"binary-missing-values", binary, "freq f;", 3, false, "kor_tn"},
        {"nominal-missing-values", nominal, "freq f;", 2, false, "kor_tn"},
        {"binary-reference-coding",
         "proc korva data=%D tirncat=work.c outest=o.%E covout; class y a(param=ref ref=first); %F model y = a x2 x1*x1; run;",
         "", 2},
        {"binary-backward",
         "proc korva data=%D tirncat=work.c outest=o.%E; class y a; %F model y = a x1 x2 x1*x2 / selection=backward; run;",
         "", 3},
        {"nominal-2-units", nominal, "", 2},
        {"nominal-3-units", nominal, "freq f;", 3},
        {"nominal-8-units", nominal, "", 8},
        {"binary-parallel-workers", binary, "freq f;", 3, true},
        {"nominal-parallel-workers", nominal, "", 2, true},
    };
    const std::string role = "alter role " + pgServer().user;
    const char* const parallelSettings[] = {"parallel_setup_cost", "parallel_tuple_cost", "min_parallel_table_scan_size"};
    for (const Case& c : cases) {
        serverSql(role + " set zav.units = " + std::to_string(c.units), true);
        for (const char* setting : parallelSettings)
            serverSql(role + (c.parallel ? std::string(" set ") + setting + " = 0" : std::string(" reset ") + setting), true);
        std::string step = std::regex_replace(c.step, std::regex("%F"), c.freq);
        LogCapture log;
        std::string listing;
        zavh::theListing().setObserver([&](std::string_view t) { listing += t; }, false);
        ASSERT_EQ(run(libs(dir) + "options sql_ip_trace='source';\n" +
                      steps(std::string("td.") + c.table, std::regex_replace(step, std::regex("%E"), "remote"))),
                  0)
            << c.id << log.text();
        const std::string remote = listing, remoteLog = log.text();
        listing.clear();
        ASSERT_EQ(run(libs(dir) + steps(std::string("loc.") + c.table, std::regex_replace(step, std::regex("%E"), "local"))), 0)
            << c.id << log.text();
        const std::string local = listing;
        zavh::theListing().setObserver(nullptr, true);
        EXPECT_NE(remoteLog.find("sel zav_buildvars(\"weights\",1) from zav_korInfo"), std::string::npos)
            << c.id << ": the likelihood was not evaluated in the database\n" << remoteLog;
        EXPECT_EQ(remoteLog.find("could not be set up in the database"), std::string::npos) << remoteLog;
        EXPECT_EQ(remoteLog.find(pgServer().password), std::string::npos) << "the password is never shown";
        ASSERT_NE(remote.find("Parameter Estimates"), std::string::npos) << remote;
        expectSameListing(std::regex_replace(remote, std::regex("TD\\.KOR_T"), "LIB.KOR_T"),
                          std::regex_replace(local, std::regex("LOC\\.KOR_T"), "LIB.KOR_T"), c.id);
        // Of the 240 rows, 80 have no missing value and a frequency of at least 1 (counted from
        // data.csv with the updates above); the others are not used.
        if (std::string(c.table) == "kor_tn") {
            EXPECT_TRUE(std::regex_search(remote, std::regex("Number of Observations +80\n"))) << c.id << remote;
        }
        expectSameEstimates(dir + "/remote.csv", dir + "/local.csv", c.id);
        EXPECT_EQ(leftovers(), "") << c.id;
    }
    serverSql(role + " reset zav.units", true);
    for (const char* setting : parallelSettings) serverSql(role + " reset " + setting, true);
}

// A function that raises (at the first evaluation or in the middle of the fit), a malformed
// result row and a connection dropped in the middle of the fit: the step ends with 1012 and
// the reason in the log, no estimates are shown, and no table of the step is left.
TEST_F(KorvaFit, FailuresInTheDatabaseEndTheStep) {
    loadTable("kor_f");
    const std::string schema = pgServer().database;
    const char* const korva = "zav_korva";
    const char* const korvaArgs = "integer, integer, double precision, double precision, bytea";
    const char* const build = "zav_buildvars";
    const char* const buildArgs = "bytea, integer";
    // The blob of every evaluation passes zav_buildvars: its third call once the table of the
    // blob is made (the preparation's upload reads it first) is the second evaluation of the fit.
    const std::string third =
        "begin if to_regclass('zav_korinfo') is not null and nextval('" + schema + ".kor_calls') >= 3 then ";
    const std::string pass = " end if; return syslib.zav_buildvars_orig($1, $2); end";
    struct Case {
        const char* id;
        const char* function;     // the function of syslib replaced
        const char* args;         // its arguments
        bool aggregate;           // an aggregate
        std::string returns;
        std::string body;         // its plpgsql body
        const char* message;      // a line of the log
    } cases[] = {
        {"raising-function", korva, korvaArgs, true, "syslib.zav_resrow[]", "begin raise exception 'the unit ran out of room'; end",
         "ERROR: the unit ran out of room"},
        {"malformed-row", korva, korvaArgs, true, "syslib.zav_resrow[]",
         "begin return array[row(0, 0, 0, 0, '\\x0100000002000000'::bytea)::syslib.zav_resrow]; end",
         "ERROR: A result row is shorter than its 64-byte header."},
        {"unknown-row-kind", korva, korvaArgs, true, "syslib.zav_resrow[]",
         "begin return array[row(0, 0, 0, 0, decode(repeat('00', 52) || '07000000' || repeat('00', 8), "
         "'hex'))::syslib.zav_resrow]; end",
         "ERROR: A result row of the likelihood is of kind 7, which is not known."},
        {"gradient-outside", korva, korvaArgs, true, "syslib.zav_resrow[]",
         "begin return array[row(0, 0, 0, 0, decode('0000000001000000' || repeat('00', 8) || '63000000' || "
         "repeat('00', 32) || '08000000' || repeat('00', 8) || '000000000000f03f', 'hex'))::syslib.zav_resrow]; end",
         "ERROR: A result row places 1 values at offset 99 of an array of 5."},
        {"raising-mid-fit", build, buildArgs, false, "integer", third + "raise exception 'the blob store is full';" + pass,
         "ERROR: the blob store is full"},
        {"dropped-mid-fit", build, buildArgs, false, "integer", third + "perform pg_terminate_backend(pg_backend_pid());" + pass,
         "ERROR: The connection to the database server was lost"},
    };
    for (const Case& c : cases) {
        serverSql("drop sequence if exists " + schema + ".kor_calls; create sequence " + schema + ".kor_calls");
        ReplacedFunction replaced(c.function, c.args, c.returns, c.body, c.aggregate);
        LogCapture log;
        const int rc = run(libs(dir) +
                           steps("td.kor_f", "proc korva data=%D tirncat=work.c; class y a; model y = a x1 x1*x2; run;"));
        EXPECT_EQ(rc, 1012) << c.id << "\n" << log.text();
        EXPECT_NE(log.text().find(c.message), std::string::npos) << c.id << "\n" << log.text();
        EXPECT_NE(log.text().find("The likelihood could not be evaluated in the database: the fit stops."),
                  std::string::npos)
            << c.id << "\n" << log.text();
        EXPECT_EQ(log.text().find("Parameter Estimates"), std::string::npos) << c.id;
        EXPECT_EQ(log.text().find(pgServer().password), std::string::npos) << c.id;
        EXPECT_EQ(leftovers(), "") << c.id;
    }
    serverSql("drop sequence " + schema + ".kor_calls");
}

// The database's query covers the whole table, so a step with BY groups fits each group on
// its cached rows: the same listing as on a local copy.
TEST_F(KorvaFit, ByGroupsAreFittedByTheProcedure) {
    loadTable("kor_byrows");
    serverSql("drop table if exists kor_by; create table kor_by as select *, (case when x2 < 1.5 then 1 else 2 end) "
              "as g from kor_byrows order by g, x1");
    copyLocal(dir, "kor_by");
    const std::string step = "proc korva data=%D tirncat=work.c; class y a; model y = a x1; by g; run;";
    LogCapture log;
    std::string listing;
    zavh::theListing().setObserver([&](std::string_view t) { listing += t; }, false);
    ASSERT_EQ(run(libs(dir) + "options sql_ip_trace='source';\n" + steps("td.kor_by", step)), 0) << log.text();
    const std::string remote = listing;
    EXPECT_EQ(log.text().find("zav_korInfo"), std::string::npos) << log.text();
    listing.clear();
    ASSERT_EQ(run(libs(dir) + steps("loc.kor_by", step)), 0) << log.text();
    const std::string local = listing;
    zavh::theListing().setObserver(nullptr, true);
    ASSERT_NE(remote.find("Parameter Estimates"), std::string::npos) << remote;
    EXPECT_EQ(std::regex_replace(remote, std::regex("TD\\.KOR_BY"), "LIB.KOR_BY"),
              std::regex_replace(local, std::regex("LOC\\.KOR_BY"), "LIB.KOR_BY"));
}

// A Newton-type optimizer asks for -log L, the gradient and the Hessian at every point it keeps:
// each point is one query in the database, which takes all three along (the Hessian's mode, 3,
// in every evaluation's blob). A quasi-Newton fit takes the gradient along (mode 1) and the
// Hessian only where it is asked (at most the start and the estimates). (Each point cost up
// to three queries of the rows before.)
TEST_F(KorvaFit, OneQueryPerPointOfTheOptimizer) {
    loadTable("kor_pts");
    const struct Case {
        const char* id;
        const char* model;
        const char* options;
        bool newton;
    } cases[] = {
        {"newton-raphson-ridge", "class y a; model y = a x1 x2;", "", true},
        {"newton-raphson", "class y a; model y = a x1 x2;", "technique=newrap", true},
        {"quasi-newton", "class y a; model y = a x1 x2;", "technique=quanew", false},
        {"nominal", "class yn a; model yn = a x1 x2 / link=glogit;", "", true},
    };
    for (const Case& c : cases) {
        LogCapture log;
        std::string listing;
        zavh::theListing().setObserver([&](std::string_view t) { listing += t; }, false);
        ASSERT_EQ(run(libs(dir) + "options sql_ip_trace='source';\n" +
                      steps("td.kor_pts", std::string("proc korva data=%D tirncat=work.c; ") + c.model + " nloptions " +
                                              c.options + "; run;")),
                  0)
            << c.id << log.text();
        zavh::theListing().setObserver(nullptr, true);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(listing, m, std::regex("Function Calls +([0-9]+)"))) << c.id << listing;
        const int calls = std::stoi(m[1]);
        const std::string text = log.text();
        int queries = 0;
        for (size_t at = 0; (at = text.find("delete from zav_korInfo all", at)) != std::string::npos; ++at) ++queries;
        // At most the optimizer's points but the start, whose slopes are all 0 (the training
        // pass's crossproducts, and a nominal target's sums of the columns by level, give -log L
        // and its derivatives there), and one more (the Hessian at the estimates of a technique
        // that did not take it along).
        EXPECT_LE(queries, c.newton ? calls - 1 : calls) << c.id << ": " << queries << " queries for " << calls << " points";
        const std::regex blob("insert into zav_korInfo values\\(E'\\\\\\\\x[0-9a-f]{16}([0-9a-f]{8})");
        int evaluations = 0, hessians = 0;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), blob); it != std::sregex_iterator(); ++it) {
            if (++evaluations == 1) continue;   // the preparation's
            const std::string mode = (*it)[1].str();
            hessians += mode == "03000000";
            EXPECT_TRUE(mode == "03000000" || (!c.newton && mode == "01000000")) << c.id << ": mode " << mode;
        }
        EXPECT_EQ(evaluations, queries + 1) << c.id;
        if (!c.newton) {
            EXPECT_LE(hessians, 2) << c.id;
        }
    }
}

// The training pass of a likelihood fit in the database: the level frequencies, counts,
// crossproducts (the active columns), input statistics and column ranges (the optimizer's
// scaling) come from one aggregate query, the separation check from the evaluation at the
// estimates: no row of the table is read into the procedure, and the listing is the local
// copy's. (The procedure read every row for this pass before, and cached them.)
TEST_F(KorvaFit, TheTrainingPassReadsNoRowThroughTheClient) {
    loadTable("kor_np");
    copyLocal(dir, "kor_np");
    // y is 1 exactly where x1 is above 0.5: x1 separates the levels completely.
    serverSql("drop table if exists kor_sep; create table kor_sep as select a, x1, x2, f, w, "
              "(case when x1 > 0.5 then 1 else 0 end) as y, yn from kor_np");
    copyLocal(dir, "kor_sep");
    const struct Case {
        const char* id;
        const char* table;
        const char* step;
        int units;
        bool separated;
    } cases[] = {
        {"binary", "kor_np", "proc korva data=%D tirncat=work.c; class y a; model y = a x1 x2; run;", 2, false},
        {"binary-crossing", "kor_np", "proc korva data=%D tirncat=work.c; class y a; model y = a x1 x1*x2; run;", 3, false},
        {"binary-frequency", "kor_np", "proc korva data=%D tirncat=work.c; class y a; freq f; model y = x2 a x1; run;", 8,
         false},
        {"binary-reference-coding", "kor_np",
         "proc korva data=%D tirncat=work.c; class y a(param=ref ref=first); model y = a x2 x1*x1; run;", 2, false},
        {"nominal", "kor_np", "proc korva data=%D tirncat=work.c; class yn a; model yn = a x1 x2 / link=glogit; run;", 3,
         false},
        {"binary-separated", "kor_sep", "proc korva data=%D tirncat=work.c; class y a; model y = x1 x2; run;", 2, true},
        {"nominal-separated", "kor_sep",
         "proc korva data=%D tirncat=work.c; class y a; model y = x1 a / link=glogit; run;", 3, true},
    };
    for (const Case& c : cases) {
        serverSql("alter role " + pgServer().user + " set zav.units = " + std::to_string(c.units), true);
        const std::string table = c.table;
        // The summary catalog is made from the local copy in both runs: only the KORVA step
        // reads the TERADATA table.
        const std::string step = c.step;
        std::string catalog = steps("loc." + table, step);
        catalog = catalog.substr(0, catalog.find("proc korva"));
        RemoteLocal r;
        ASSERT_NO_FATAL_FAILURE(runRemoteThenLocal(
            libs(dir) + "options sql_ip_trace='source';\n" + catalog +
                std::regex_replace(step, std::regex("%D"), "td." + table) + "\n",
            libs(dir) + catalog + std::regex_replace(step, std::regex("%D"), "loc." + table) + "\n",
            c.separated ? 4 : 0, c.id, &r));
        expectLikelihoodInDatabase(r, c.id);
        const bool sepRemote = r.remoteLog.find("separate") != std::string::npos;
        const bool sepLocal = r.localLog.find("separate") != std::string::npos;
        EXPECT_EQ(sepRemote, c.separated) << c.id << "\n" << r.remoteLog;
        EXPECT_EQ(sepLocal, c.separated) << c.id << "\n" << r.localLog;
        ASSERT_NE(r.remote.find("Parameter Estimates"), std::string::npos) << r.remote;
        if (!c.separated) expectSameListingOf(r, table, c.id);
        EXPECT_EQ(leftovers(), "") << c.id;
    }
    serverSql("alter role " + pgServer().user + " reset zav.units", true);
}

namespace {

// A value whose square overflows in a table of the server: the crossproducts that the database
// sums (least squares through lsqpush, a likelihood fit through korvapush) overflow, and the
// step used to go on without the column. Now the group is refused with an ERROR that names the
// input and the observations used, and completion code 112, as for a local table.
TEST_F(KorvaFit, ValuesTooLargeAreRefusedInTheDatabase) {
    loadTable("kor_np");
    copyLocal(dir, "kor_np");
    serverSql("drop table if exists kor_huge; create table kor_huge as select * from kor_np; "
              "update kor_huge set x1 = 1e300 where x1 = (select max(x1) from kor_np)");
    const std::string catalog = "proc tirn data=loc.kor_np catalog=work.c; class a y yn; var x1 x2 f; target y; run;\n";
    for (const char* step : {"proc korva data=td.kor_huge tirncat=work.c; class a; model x2 = x1 a; run;",
                             "proc korva data=td.kor_huge tirncat=work.c; class y a; model y = x1 x2 a; run;"}) {
        LogCapture log;
        EXPECT_EQ(run(libs(dir) + catalog + step + "\n"), 112) << step << "\n" << log.text();
        EXPECT_NE(log.text().find("run in the database"), std::string::npos) << step << "\n" << log.text();
        EXPECT_NE(log.text().find("ERROR: The sum of squares of x1 overflows over the "), std::string::npos)
            << step << "\n" << log.text();
    }
    EXPECT_EQ(leftovers(), "");
}

}  // namespace

namespace {

// A table made with capitals outside the host ("MixKor") and columns the host reads under other
// names ("semi;col" as semi_col, "X One" as X_One): the passes in the database name the table as
// the server holds it (they once asked for mixkor, which does not exist, and ended with 1012),
// and a likelihood fit and least squares give the estimates of a local copy.
TEST_F(KorvaFit, AMixedCaseTableIsFittedInTheDatabase) {
    serverSql("drop table if exists \"MixKor\"; create table \"MixKor\" as select "
              "((i * 7) % 13) / 2.0 as \"semi;col\", (array['a', 'B', 'c'])[1 + (i / 3) % 3]::varchar(4) as \"Grp\", "
              "((i * i * 7 + i / 5) % 3 = 0)::int as \"Y\", ((i * 37) % 101) / 10.0 as \"X One\", "
              "(1 + i % 3)::float8 as \"f r\" from generate_series(1, 600) as g(i)");
    ASSERT_EQ(run(libs(dir) + "data loc.mixkor; set td.MixKor; run;\n"
                              "proc tirn data=loc.mixkor catalog=work.c; class Grp Y; var semi_col X_One; target Y; "
                              "freq f_r; run;\n"),
              0);
    for (const std::string model : {"class Grp Y; model Y = Grp semi_col X_One;", "class Grp; model X_One = Grp semi_col;"}) {
        for (const char* where : {"td", "loc"}) {
            LogCapture log;
            EXPECT_EQ(run(libs(dir) + "proc korva data=" + where + ".mixkor tirncat=work.c outest=o." + where + "; " + model +
                          " freq f_r; run;\n"),
                      0)
                << model << "\n" << log.text();
            if (std::string(where) == "td") {
                EXPECT_NE(log.text().find("run in the database"), std::string::npos) << model << "\n" << log.text();
            }
        }
        expectSameEstimates(dir + "/td.csv", dir + "/loc.csv", model);
    }
    serverSql("drop table \"MixKor\"");
    EXPECT_EQ(leftovers(), "");
}

// A fit whose points are passes over the table in the database takes Newton-Raphson with ridging
// by default up to 199 parameters, where the same fit on its rows in memory takes quasi-Newton
// from 40: a nominal model of 44 estimable parameters is fitted in the database as the local copy is
// with TECHNIQUE=NRRIDG (the same listing and estimates), and a technique the step names is
// kept.
TEST_F(KorvaFit, ManyParametersTakeNewtonRaphsonInTheDatabase) {
    loadTable("kor_many");
    copyLocal(dir, "kor_many");
    const std::string model =
        "class yn a; model yn = a x1 x2 f w x1*x1 x1*x2 x2*x2 x1*x1*x1 x1*x1*x2 x1*x2*x2 x2*x2*x2 x1*f x2*f x1*w "
        "x2*w f*w f*f w*w x1*x1*f x2*x2*f x1*x2*f / link=glogit;";
    const auto fit = [&](const std::string& data, const std::string& out, const std::string& nloptions) {
        LogCapture log;
        std::string listing;
        zavh::theListing().setObserver([&](std::string_view t) { listing += t; }, false);
        EXPECT_EQ(run(libs(dir) + "proc tirn data=" + data + " catalog=work.c; class a y yn; var x1 x2 f w; target yn; run;\n" +
                      "proc korva data=" + data + " tirncat=work.c outest=o." + out + "; " + model + " " + nloptions +
                      " run;\n"),
                  0)
            << out << log.text();
        zavh::theListing().setObserver(nullptr, true);
        if (data.rfind("td.", 0) == 0) {
            EXPECT_NE(log.text().find("run in the database"), std::string::npos) << out << log.text();
        }
        EXPECT_NE(listing.find("Number of Parameters    44"), std::string::npos) << out << listing.substr(0, 3000);
        return listing;
    };
    const std::string remote = fit("td.kor_many", "remote", "");
    const std::string localDefault = fit("loc.kor_many", "localdefault", "");
    const std::string localNewton = fit("loc.kor_many", "localnewton", "nloptions tech=nrridg;");
    const std::string remoteQuasi = fit("td.kor_many", "remotequasi", "nloptions tech=quanew;");
    EXPECT_NE(remote.find("Optimization Technique  Newton-Raphson Ridge"), std::string::npos) << remote;
    EXPECT_NE(localDefault.find("Optimization Technique  Quasi-Newton"), std::string::npos) << localDefault;
    EXPECT_NE(remoteQuasi.find("Optimization Technique  Quasi-Newton"), std::string::npos) << remoteQuasi;
    expectSameListing(std::regex_replace(remote, std::regex("TD\\.KOR_MANY"), "LIB.KOR_MANY"),
                      std::regex_replace(localNewton, std::regex("LOC\\.KOR_MANY"), "LIB.KOR_MANY"), "newton");
    expectSameEstimates(dir + "/remote.csv", dir + "/localnewton.csv", "newton");
    EXPECT_EQ(leftovers(), "");
}

// INDBMINROWS=: below its rows a likelihood fit of a TERADATA table reads the table (a note says
// why, the estimates are the local copy's), at or above them it is pushed down, and under
// SQLGENERATION=DBMUST it is pushed down whatever the setting; least squares (one pass) is not
// concerned.
TEST_F(KorvaFit, TablesBelowTheSettingsRowsAreRead) {
    loadTable("kor_rows");
    copyLocal(dir, "kor_rows");
    // The option stays for the steps after it, in this process as in a session.
    struct Unset {
        ~Unset() { run("options indbminrows=0;\n"); }
    } unset;
    const std::string binary = "class y a; model y = a x1 x2;", nominal = "class yn a; model yn = a x1 x2 / link=glogit;",
                      linear = "class a; model x2 = a x1;";
    const struct Case {
        const char* id;
        std::string model;
        const char* minrows;    // INDBMINROWS=
        const char* sqlgen;     // the library's SQLGENERATION=
        bool read;              // the table read into the procedure
    } cases[] = {
        {"binary below", binary, "1000000", "dbms", true},
        {"nominal below", nominal, "1000000", "dbms", true},
        {"binary below, all", binary, "1000000", "all", true},
        {"binary at the rows", binary, "%N", "dbms", false},
        {"binary above the rows", binary, "%N1", "dbms", true},
        {"binary unset", binary, "0", "dbms", false},
        {"binary below, dbmust", binary, "1000000", "dbmust", false},
        {"least squares below", linear, "1000000", "dbms", false},
    };
    const std::string target = "proc tirn data=loc.kor_rows catalog=work.c; class a y yn; var x1 x2 f; target ";
    // The table's rows, from the note of a run below them.
    std::string rows;
    for (const Case& c : cases) {
        std::string minrows = c.minrows;
        if (minrows[0] == '%') {
            ASSERT_FALSE(rows.empty()) << c.id;
            minrows = minrows == "%N" ? rows : std::to_string(std::stoll(rows) + 1);
        }
        const std::string t = c.model.find("model yn") != std::string::npos ? "yn" : c.model.find("model y ") != std::string::npos ? "y" : "x2";
        const std::string lib = std::regex_replace(libs(dir), std::regex("sqlgeneration=dbms"), std::string("sqlgeneration=") + c.sqlgen);
        for (const char* where : {"td", "loc"}) {
            LogCapture log;
            ASSERT_EQ(run(lib + "options indbminrows=" + minrows + ";\n" + target + t + "; run;\nproc korva data=" + where +
                          ".kor_rows tirncat=work.c outest=o." + where + "; " + c.model + " run;\n"),
                      0)
                << c.id << log.text();
            if (std::string(where) == "loc") continue;
            const std::string text = log.text();
            std::smatch m;
            const bool noted = std::regex_search(
                text, m, std::regex("NOTE:  INDB: The table has ([0-9]+) rows, fewer than INDBMINROWS=" + minrows +
                                    ": the likelihood fit reads them into the procedure rather than pass over the table in "
                                    "the database at each point of its optimizer\\.\nNOTE:  INDB: Proc korva will not continue "
                                    "with SQL\\."));
            EXPECT_EQ(noted, c.read) << c.id << text;
            EXPECT_EQ(text.find("run in the database") == std::string::npos, c.read) << c.id << text;
            if (noted) rows = m[1];
        }
        expectSameEstimates(dir + "/td.csv", dir + "/loc.csv", c.id);
    }
    EXPECT_EQ(leftovers(), "");
}

}  // namespace
