// The separation check by class level of a likelihood fit whose training pass runs in the
// database (tests/oracles/pushdown_korva/make_levelsep.R: MASS::Melanoma, MASS::UScereal,
// datasets::mtcars). The pass in the database used to leave the frequencies by level and target
// level empty, so that the check found nothing there: a class level whose observations all
// have one outcome warned on a local copy (code 4) and ended with code 0 in the database. Now
// the database's crossproducts give the cells, and the TERADATA table gives the local copy's
// WARNING lines and code: the levels R's tables of the same data find, whose estimates run off
// in R's own fits.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "fit_compare.h"
#include "pg_server.h"

namespace {

const std::string kOracle = std::string(ZAV_SOURCE_DIR) + "/tests/oracles/pushdown_korva/";

std::string libs(const std::string& dir) {
    return "libname td teradata " + pgServer().libnameOptions() + " sqlgeneration=dbms;\nlibname loc '" + dir + "';\n";
}

// The table of file levelsep_<name>.csv (first column a text, the others numbers) on the server
// and its local copy.
void load(const std::string& dir, const std::string& name, const std::string& columns) {
    const std::string table = "lsep_" + name;
    serverSql("drop table if exists " + table + " cascade; create table " + table + " (" + columns + "); insert into " +
              table + " values " + valuesSql(plainCsvRows(kOracle + "levelsep_" + name + ".csv")));
    ASSERT_EQ(run(libs(dir) + "proc sql; connect to teradata (" + pgServer().libnameOptions() + "); create table loc." +
                  table + " as select * from connection to teradata (sel * from " + table + "); quit;\n"),
              0);
}

// The WARNING lines of the check by level in a log.
std::set<std::string> levelWarnings(const std::string& log) {
    static const std::regex re("WARNING: The training data are quasi-completely separated within level [^\n]*");
    std::set<std::string> out;
    for (std::sregex_iterator i(log.begin(), log.end(), re), e; i != e; ++i) out.insert(i->str());
    return out;
}

// The WARNING lines R's cells of the case call for.
std::set<std::string> expectedWarnings(const std::string& c, bool* runsOff) {
    static const std::vector<std::vector<std::string>> t = plainCsvRows(kOracle + "levelsep_expected.csv");
    std::set<std::string> out;
    *runsOff = false;
    // case, kind, input, level, word, target, tlevel
    for (const auto& r : t) {
        if (r.size() != 7 || r[0] != c) continue;
        if (r[1] == "r_runoff") {
            *runsOff = r[6] == "TRUE";
            continue;
        }
        out.insert("WARNING: The training data are quasi-completely separated within level " + r[3] + " of " + r[2] +
                   ": " + r[4] + " observation there has " + r[5] + "=" + r[6] +
                   ". The likelihood has no maximum; the estimates and their tests are not valid.");
    }
    return out;
}

class KorvaLevelSeparation : public ServerTest {
protected:
    KorvaLevelSeparation() : ServerTest("pushdown_korva_levelsep") {}
};

}  // namespace

TEST_F(KorvaLevelSeparation, TheDatabaseWarnsAsTheLocalCopy) {
    load(dir, "melanoma", "died varchar(4), thickness float8, age float8, year float8, status float8");
    load(dir, "uscereal", "mfr varchar(2), calories float8, sugars float8, shelf float8");
    load(dir, "mtcars", "vs varchar(4), mpg float8, wt float8, cyl float8, gear float8, am float8, carb float8");
    const struct Case {
        const char* id;
        const char* rcase;      // the oracle's case
        const char* table;      // lsep_<table>
        const char* tirn;       // the summary's CLASS, VAR and TARGET statements
        const char* step;       // the KORVA step's statements after the PROC statement's data sets
        int units;
    } cases[] = {
        {"melanoma", "melanoma", "melanoma", "class died year; var thickness; target died;",
         "class died year; model died = thickness year;", 2},
        {"melanoma-descending", "melanoma", "melanoma", "class died year; var thickness; target died;",
         "descending; class died year; model died = thickness year;", 3},
        {"uscereal-nominal", "uscereal", "uscereal", "class shelf mfr; var calories; target shelf;",
         "class shelf mfr; model shelf = calories mfr / link=glogit;", 3},
        {"mtcars-binary", "mtcars_vs", "mtcars", "class vs cyl; var mpg; target vs;", "class vs cyl; model vs = mpg cyl;",
         2},
        {"mtcars-reference-coding", "mtcars_vs", "mtcars", "class vs cyl; var mpg; target vs;",
         "class vs cyl(param=ref ref=first); model vs = cyl mpg;", 8},
        {"mtcars-fractional-frequency", "mtcars_vs_freq", "mtcars", "class vs cyl; var mpg wt; target vs;",
         "class vs cyl; freq wt; model vs = mpg cyl;", 3},
        {"mtcars-nominal", "mtcars_gear", "mtcars", "class gear cyl; var mpg; target gear;",
         "class gear cyl; model gear = mpg cyl / link=glogit;", 2},
        {"mtcars-three-levels", "mtcars_am", "mtcars", "class am carb; var wt; target am;",
         "class am carb; model am = wt carb;", 3},
        {"mtcars-not-separated", "mtcars_none", "mtcars", "class am cyl; var wt; target am;",
         "class am cyl; model am = wt cyl;", 2},
    };
    for (const Case& c : cases) {
        serverSql("alter role " + pgServer().user + " set zav.units = " + std::to_string(c.units), true);
        bool runsOff = false;
        const std::set<std::string> want = expectedWarnings(c.rcase, &runsOff);
        EXPECT_EQ(runsOff, !want.empty()) << c.id << ": R's own fit runs off where the cells are empty";
        const std::string table = std::string("lsep_") + c.table;
        std::string step(c.step);
        std::string options;
        if (step.rfind("descending;", 0) == 0) {
            options = " descending";
            step = step.substr(11);
        }
        // The catalog comes from the local copy in both runs: only the KORVA step reads the
        // TERADATA table.
        const std::string catalog = "proc tirn data=loc." + table + " catalog=work.c; " + c.tirn + " run;\n";
        const int code = want.empty() ? 0 : 4;
        RemoteLocal r;
        ASSERT_NO_FATAL_FAILURE(runRemoteThenLocal(
            libs(dir) + "options sql_ip_trace='source';\n" + catalog + "proc korva data=td." + table +
                " tirncat=work.c" + options + "; " + step + " run;\n",
            libs(dir) + catalog + "proc korva data=loc." + table + " tirncat=work.c" + options + "; " + step + " run;\n",
            code, c.id, &r));
        // The pass ran in the database and read no row into the procedure.
        expectLikelihoodInDatabase(r, c.id);
        EXPECT_EQ(levelWarnings(r.remoteLog), want) << c.id << "\n" << r.remoteLog;
        EXPECT_EQ(levelWarnings(r.localLog), want) << c.id << "\n" << r.localLog;
        if (want.empty()) {
            EXPECT_EQ(r.remoteLog.find("separated"), std::string::npos) << c.id << "\n" << r.remoteLog;
            expectSameListingOf(r, table, c.id);
        }
    }
    serverSql("alter role " + pgServer().user + " reset zav.units", true);
}

// Fractional frequencies: the cells of the last level of cyl and of the last target level are
// differences of sums that the database adds in its own order, and come out a few units of
// rounding off 0 (ten of the 24 runs below lost the warning without the allowance for
// rounding). Any positive frequencies leave R's empty cells empty: the same WARNING and code 4,
// in the database and on the local copy.
TEST_F(KorvaLevelSeparation, FractionalFrequenciesWithinRounding) {
    bool runsOff = false;
    const std::set<std::string> want = expectedWarnings("mtcars_vs_freq", &runsOff);
    ASSERT_EQ(want.size(), 1u);
    for (const char* f : {"wt", "wt * 0.1", "mpg / 7", "0.1 * gear", "sqrt(mpg)", "ln(mpg)", "1 / wt", "wt * wt / 3"}) {
        serverSql("drop table if exists lsep_frac cascade; create table lsep_frac (vs varchar(4), mpg float8, wt float8, "
                  "cyl float8, gear float8, am float8, carb float8); insert into lsep_frac values " +
                  valuesSql(plainCsvRows(kOracle + "levelsep_mtcars.csv")) +
                  "; alter table lsep_frac add column f float8; update lsep_frac set f = " + f);
        ASSERT_EQ(run(libs(dir) + "proc sql; connect to teradata (" + pgServer().libnameOptions() +
                      "); create table loc.lsep_frac as select * from connection to teradata (sel * from lsep_frac); "
                      "quit;\n"),
                  0);
        const std::string catalog = "proc tirn data=loc.lsep_frac catalog=work.c; class vs cyl; var mpg f; target vs; run;\n";
        const std::string step = " tirncat=work.c; class vs cyl; freq f; model vs = mpg cyl; run;\n";
        for (const int units : {2, 3, 5}) {
            const std::string id = std::string(f) + ", " + std::to_string(units) + " units";
            serverSql("alter role " + pgServer().user + " set zav.units = " + std::to_string(units), true);
            RemoteLocal r;
            ASSERT_NO_FATAL_FAILURE(runRemoteThenLocal(
                libs(dir) + "options sql_ip_trace='source';\n" + catalog + "proc korva data=td.lsep_frac" + step,
                libs(dir) + catalog + "proc korva data=loc.lsep_frac" + step, 4, id, &r));
            expectLikelihoodInDatabase(r, id);
            EXPECT_EQ(levelWarnings(r.remoteLog), want) << id << "\n" << r.remoteLog;
            EXPECT_EQ(levelWarnings(r.localLog), want) << id << "\n" << r.localLog;
        }
    }
    serverSql("alter role " + pgServer().user + " reset zav.units", true);
}
