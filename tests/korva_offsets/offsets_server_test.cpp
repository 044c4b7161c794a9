// Inputs whose spread is small beside their level in fits whose passes run in the database (a
// TERADATA table on the test's own server): the least-squares crossproducts from zav_ols, the
// likelihood's objective, gradient and Hessian from zav_korva. The sweeps that follow judge each
// column on its spread about the mean as on a local table: the estimates and standard errors
// (COVOUT) of R (tests/oracles/korva_offsets), and an exact combination left out with its NOTE;
// the selection steps and Type 3 tests as on a local copy of the table, their statistics R's.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../pushdown/fit_compare.h"
#include "host/core/log.h"
#include "pg_server.h"

namespace {

const std::string kOracle = std::string(ZAV_SOURCE_DIR) + "/tests/oracles/korva_offsets/";

// The rows of a CSV file with a header, as cells.
struct Csv {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
    explicit Csv(const std::string& path) {
        std::vector<std::vector<std::string>> all = plainCsvRows(path);
        // plainCsvRows leaves the header out: read it here.
        FILE* f = std::fopen(path.c_str(), "r");
        char line[4096] = {0};
        if (f && std::fgets(line, sizeof line, f)) {
            std::string h(line), cell;
            for (char ch : h) {
                if (ch == ',' || ch == '\n' || ch == '\r') {
                    if (!cell.empty() || ch == ',') header.push_back(cell);
                    cell.clear();
                } else {
                    cell += ch;
                }
            }
            if (!cell.empty()) header.push_back(cell);
        }
        if (f) std::fclose(f);
        rows = std::move(all);
    }
    int col(const std::string& name) const {
        for (size_t i = 0; i < header.size(); ++i)
            if (header[i] == name) return (int)i;
        return -1;
    }
    std::string cell(size_t r, const std::string& name) const {
        const int c = col(name);
        return c < 0 || r >= rows.size() || (size_t)c >= rows[r].size() ? std::string() : rows[r][(size_t)c];
    }
};

// The value v1 or v2 of an oracle row.
double want(const std::string& c, const std::string& kind, const std::string& key, int v) {
    const Csv t(kOracle + "expected.csv");
    for (size_t r = 0; r < t.rows.size(); ++r)
        if (t.cell(r, "case") == c && t.cell(r, "kind") == kind && t.cell(r, "key") == key)
            return std::stod(t.cell(r, v == 1 ? "v1" : "v2"));
    ADD_FAILURE() << "no expected " << c << " " << kind << " " << key;
    return NAN;
}

// The oracle's data set file into table name (columns and their types given): every cell a
// quoted literal that the column's type reads.
void load(const std::string& name, const std::string& file, const std::string& columns) {
    std::string values;
    for (const auto& row : plainCsvRows(kOracle + file)) {
        values += values.empty() ? "(" : ", (";
        for (size_t i = 0; i < row.size(); ++i) values += (i ? ", '" : "'") + row[i] + "'";
        values += ")";
    }
    serverSql("drop table if exists " + name + " cascade; create table " + name + " (" + columns + "); insert into " + name +
              " values " + values);
}

std::string libs(const std::string& dir) {
    return "libname td teradata " + pgServer().libnameOptions() + " sqlgeneration=dbms;\nlibname o csv '" + dir + "';\n" +
           "options sql_ip_trace='source';\n";
}

::testing::AssertionResult near(double got, double w, double rel, const std::string& what) {
    if (std::fabs(got - w) <= rel * std::fabs(w)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what << ": got " << got << ", R has " << w;
}

class KorvaOffsetsInDatabase : public ServerTest {
protected:
    KorvaOffsetsInDatabase() : ServerTest("korva_offsets") {}
    void SetUp() override {
        ServerTest::SetUp();
        load("off_boston", "boston.csv",
             "medv float8, lstat float8, rm float8, crim float8, chas varchar(3), idn float8, medv3 varchar(2), "
             "idx2 float8, lin float8");
        load("off_aids", "aids.csv",
             "state varchar(5), sex varchar(1), age float8, status varchar(1), diag8 float8, days float8, diag8b float8");
        load("off_melanoma", "melanoma.csv",
             "time float8, status float8, sex float8, age float8, year float8, thickness float8, ulcer float8, "
             "yr2 float8, died varchar(3)");
    }
};

struct Case {
    const char* id;
    const char* oracle;                    // the case in expected.csv
    std::string steps;                     // PROC TIRN and PROC KORVA (OUTEST= o.est with COVOUT)
    const char* marker;                    // what the log shows of the passes in the database
    std::vector<std::pair<const char*, const char*>> parms;   // oracle key, OUTEST= column
    const char* aliased = nullptr;         // a column left out: its NOTE, missing in OUTEST=
};

}  // namespace

TEST_F(KorvaOffsetsInDatabase, EstimatesAsR) {
    const char* const ls = "zav_ols(1,";
    const char* const ml = "sel zav_buildvars(\"weights\",1) from zav_korInfo";
    const Case cases[] = {
        {"least-squares-identifier", "ls-boston-id",
         "proc tirn data=td.off_boston catalog=work.c; var medv lstat rm idn; target medv; run;\n"
         "proc korva data=td.off_boston tirncat=work.c outest=o.est covout; model medv = lstat rm idn; run;\n",
         ls, {{"Intercept", "Intercept"}, {"lstat", "lstat"}, {"rm", "rm"}, {"idn", "idn"}}},
        {"least-squares-alias", "ls-boston-alias-offset",
         "proc tirn data=td.off_boston catalog=work.c; var medv lstat idn idx2; target medv; run;\n"
         "proc korva data=td.off_boston tirncat=work.c outest=o.est covout; model medv = lstat idn idx2; run;\n",
         ls, {{"Intercept", "Intercept"}, {"lstat", "lstat"}, {"idn", "idn"}},
         "NOTE: idx2 is a linear combination of Intercept and idn: its parameter is not estimated."},
        {"binary-date", "bin-aids-date",
         "proc tirn data=td.off_aids catalog=work.c; class status; var age diag8; target status; run;\n"
         "proc korva data=td.off_aids tirncat=work.c descending outest=o.est covout; class status;\n"
         "  model status = age diag8; nloptions gconv=0 absgconv=1e-9; run;\n",
         ml, {{"Intercept", "Intercept"}, {"age", "age"}, {"diag8", "diag8"}}},
        {"binary-alias", "bin-aids-date",
         "proc tirn data=td.off_aids catalog=work.c; class status; var age diag8 diag8b; target status; run;\n"
         "proc korva data=td.off_aids tirncat=work.c descending outest=o.est covout; class status;\n"
         "  model status = age diag8 diag8b; nloptions gconv=0 absgconv=1e-9; run;\n",
         ml, {{"Intercept", "Intercept"}, {"age", "age"}, {"diag8", "diag8"}},
         "NOTE: diag8b is a linear combination of Intercept and diag8: its parameter is not estimated."},
        {"nominal-year", "nom-melanoma-year",
         "proc tirn data=td.off_melanoma catalog=work.c; class status; var year; target status; run;\n"
         "proc korva data=td.off_melanoma tirncat=work.c outest=o.est covout; class status;\n"
         "  model status = year / link=mlogit; nloptions gconv=0 absgconv=1e-9; run;\n",
         ml, {{"Intercept:1", "Intercept_1"}, {"Intercept:2", "Intercept_2"}, {"year:1", "year_1"}, {"year:2", "year_2"}}},
    };
    for (const Case& c : cases) {
        LogCapture log;
        ASSERT_EQ(run(libs(dir) + c.steps), 0) << c.id << "\n" << log.text();
        const std::string text = log.text();
        EXPECT_NE(text.find(c.marker), std::string::npos) << c.id << ": the passes did not run in the database\n" << text;
        EXPECT_EQ(text.find("WARNING"), std::string::npos) << c.id << "\n" << text;
        if (c.aliased)
            EXPECT_NE(text.find(c.aliased), std::string::npos) << c.id << "\n" << text;
        else
            EXPECT_EQ(text.find("is a linear combination"), std::string::npos) << c.id << "\n" << text;
        const Csv est(dir + "/est.csv");
        ASSERT_FALSE(est.rows.empty()) << c.id;
        ASSERT_EQ(est.cell(0, "_TYPE_"), "PARMS") << c.id;
        const double rel = std::string(c.marker) == ls ? 1e-7 : 1e-6;
        for (const auto& [key, column] : c.parms) {
            const std::string at = std::string(c.id) + " " + column;
            ASSERT_GE(est.col(column), 0) << at;
            EXPECT_TRUE(near(std::stod(est.cell(0, column)), want(c.oracle, "parm", key, 1), rel, at + " estimate"));
            bool found = false;
            for (size_t r = 1; r < est.rows.size(); ++r)
                if (est.cell(r, "_TYPE_") == "COV" && est.cell(r, "_NAME_") == column) {
                    found = true;
                    EXPECT_TRUE(near(std::sqrt(std::stod(est.cell(r, column))), want(c.oracle, "parm", key, 2), rel,
                                     at + " standard error"));
                }
            EXPECT_TRUE(found) << at << ": no COV row";
        }
    }
}

namespace {

// Copy a table of the server into the local library loc.
void copyLocal(const std::string& dir, const std::string& table) {
    ASSERT_EQ(run(libs(dir) + "libname loc '" + dir + "';\nproc sql; connect to teradata (" + pgServer().libnameOptions() +
                  "); create table loc." + table + " as select * from connection to teradata (sel * from " + table +
                  "); quit;\n"),
              0);
}

// The words of a text.
std::vector<std::string> words(const std::string& t) {
    std::vector<std::string> w;
    std::istringstream in(t);
    for (std::string s; in >> s;) w.push_back(s);
    return w;
}

// A listing without what only the rounding of the sums decides at the optimum: the iteration
// history (its changes are of the order of the rounding by the last iteration, and so is their
// ratio, whose width sets the table's) and the ratio of the actual to the predicted change. The
// number of iterations, the objective and every table of results stay.
std::string withoutRounding(const std::string& t) {
    std::string out, line;
    int history = 0;   // 1 in the iteration history's title and header, 2 in its rows
    for (size_t p = 0; p < t.size();) {
        const size_t e = t.find('\n', p);
        line = t.substr(p, e == std::string::npos ? std::string::npos : e - p);
        p = e == std::string::npos ? t.size() : e + 1;
        const bool blank = line.find_first_not_of(' ') == std::string::npos;
        if (line.rfind("Iteration History", 0) == 0) history = 1;
        if (history == 1 && line.rfind("---", 0) == 0) history = 2;
        if (history == 2 && blank) history = 0;
        if (history || line.rfind("Ratio Between Actual and Predicted Change", 0) == 0) continue;
        out += line + "\n";
    }
    return out;
}

// The number printed in a listing's row that begins with label (after the label's words), at
// position k of the row's numbers; NAN when no such row.
double listed(const std::string& listing, const std::string& label, size_t k, size_t from = 0) {
    size_t p = from;
    while ((p = listing.find(label, p)) != std::string::npos) {
        const bool start = p == 0 || listing[p - 1] == '\n' || listing[p - 1] == ' ';
        const size_t end = listing.find('\n', p);
        const std::string row = listing.substr(p + label.size(), end == std::string::npos ? std::string::npos : end - p - label.size());
        p += label.size();
        if (!start || row.empty() || row[0] != ' ') continue;
        std::vector<double> nums;
        for (const std::string& w : words(row)) {
            char* e = nullptr;
            const double v = std::strtod(w.c_str(), &e);
            if (*e == 0 && e != w.c_str()) nums.push_back(v);
        }
        if (k < nums.size()) return nums[k];
    }
    return NAN;
}

struct ListedCase {
    const char* id;
    const char* table;             // the server's table (a local copy has the same name in loc)
    std::string steps;             // PROC TIRN and PROC KORVA of data=%D
    const char* marker;            // what the log shows of the passes in the database
    // Numbers of the listing against R: a row's label, the section it is found after, the
    // position among the row's numbers, the oracle's case, kind, key and value (1 or 2).
    struct Check {
        const char* section;
        const char* label;
        size_t pos;
        const char* oracle;
        const char* kind;
        const char* key;
        int v;
    };
    std::vector<Check> checks;
    const char* note = nullptr;    // a NOTE both runs give
};

std::string withData(std::string s, const std::string& data) {
    for (size_t p; (p = s.find("%D")) != std::string::npos;) s.replace(p, 2, data);
    return s;
}

}  // namespace

// The selection steps and the Type 3 tests of such inputs with the passes in the database: the
// same listing as on a local copy of the table (which tests/korva_offsets checks against R), and
// their statistics R's: the nominal stepwise selection of the issue keeps year on its Wald test
// of 2 DF with no word of separation; the identifier competes in a forward selection of least
// squares; the date's Type 3 tests in binary and nominal fits; an exact combination left out with
// its NOTE in an ordinal fit.
TEST_F(KorvaOffsetsInDatabase, SelectionAndType3AsOnALocalCopy) {
    const char* const ls = "zav_ols(1,";
    const char* const ml = "sel zav_buildvars(\"weights\",1) from zav_korInfo";
    for (const char* t : {"off_boston", "off_aids", "off_melanoma"}) copyLocal(dir, t);
    const std::vector<ListedCase> cases = {
        {"nominal-stepwise", "off_melanoma",
         "proc tirn data=%D catalog=work.c; class status; var year; target status; run;\n"
         "proc korva data=%D tirncat=work.c; class status;\n"
         "  model status = year / link=mlogit selection=stepwise details; nloptions gconv=0 absgconv=1e-9; run;\n",
         ml,
         {{"Type 3 Analysis of Effects", "year", 1, "nom-melanoma-year", "type3", "year", 1},
          {"Type 3 Analysis of Effects", "year", 0, "nom-melanoma-year", "type3", "year", 2},
          {"Summary of Stepwise Selection", "year", 2, "nom-melanoma-year", "score", "1:year", 1}}},
        {"nominal-date-type3", "off_aids",
         "proc tirn data=%D catalog=work.c; class state; var age diag8; target state; run;\n"
         "proc korva data=%D tirncat=work.c; class state;\n"
         "  model state = age diag8 / link=mlogit; nloptions gconv=0 absgconv=1e-9; run;\n",
         ml,
         {{"Type 3 Analysis of Effects", "diag8", 1, "nom-aids-date", "type3", "diag8", 1},
          {"Type 3 Analysis of Effects", "age", 1, "nom-aids-date", "type3", "age", 1}}},
        {"binary-date-type3", "off_aids",
         "proc tirn data=%D catalog=work.c; class status sex; var age diag8; target status; run;\n"
         "proc korva data=%D tirncat=work.c descending; class status sex;\n"
         "  model status = age diag8 sex; nloptions gconv=0 absgconv=1e-9; run;\n",
         ml,
         {{"Type 3 Analysis of Effects", "diag8", 1, "bin-aids-sex", "type3", "diag8", 1},
          {"Type 3 Analysis of Effects", "sex", 1, "bin-aids-sex", "type3", "sex", 1}}},
        {"binary-forward", "off_aids",
         "proc tirn data=%D catalog=work.c; class status; var age diag8; target status; run;\n"
         "proc korva data=%D tirncat=work.c descending; class status;\n"
         "  model status = age diag8 / selection=forward details; nloptions gconv=0 absgconv=1e-9; run;\n",
         ml,
         {{"Analysis of Effects Eligible for Entry", "age", 1, "bin-aids-forward", "score", "2:age", 1}}},
        {"nominal-alias", "off_aids",
         "proc tirn data=%D catalog=work.c; class state; var age diag8 diag8b; target state; run;\n"
         "proc korva data=%D tirncat=work.c; class state;\n"
         "  model state = age diag8 diag8b / link=mlogit; nloptions gconv=0 absgconv=1e-9; run;\n",
         ml,
         {{"Type 3 Analysis of Effects", "diag8", 1, "nom-aids-date", "type3", "diag8", 1},
          {"Type 3 Analysis of Effects", "diag8", 0, "nom-aids-date", "type3", "diag8", 2}},
         "NOTE: diag8b is a linear combination of Intercept and diag8: its parameter is not estimated."},
        {"least-squares-forward", "off_boston",
         "proc tirn data=%D catalog=work.c; var medv lstat rm crim idn; target medv; run;\n"
         "proc korva data=%D tirncat=work.c;\n"
         "  model medv = lstat rm crim idn / selection=forward slentry=0.5; run;\n",
         ls,
         {{"Summary of Forward Selection", "crim", 2, "ls-boston-forward", "entryF", "3:crim", 1},
          {"Summary of Forward Selection", "idn", 2, "ls-boston-forward", "entryF", "4:idn", 1}}},
        {"least-squares-glm-type3", "off_boston",
         "proc tirn data=%D catalog=work.c; class chas; var medv lstat idn; target medv; run;\n"
         "proc korva data=%D tirncat=work.c; class chas;\n"
         "  model medv = lstat idn chas / coding=glm; run;\n",
         ls,
         {{"Type 3 Analysis of Effects", "idn", 2, "ls-boston-glm", "type3", "idn", 1},
          {"Type 3 Analysis of Effects", "chas", 2, "ls-boston-glm", "type3", "chas", 1}}},
    };
    for (const ListedCase& c : cases) {
        LogCapture log;
        std::string listing;
        zavh::theListing().setObserver([&](std::string_view t) { listing += t; }, false);
        const std::string prog = libs(dir) + "libname loc '" + dir + "';\n";
        const int rc = run(prog + withData(c.steps, std::string("td.") + c.table));
        const std::string remote = listing, remoteLog = log.text();
        listing.clear();
        const int lrc = run(prog + withData(c.steps, std::string("loc.") + c.table));
        const std::string local = listing;
        zavh::theListing().setObserver(nullptr, true);
        // Both listings stay in the test's folder.
        std::ofstream(dir + "/" + c.id + ".remote.lst") << remote;
        std::ofstream(dir + "/" + c.id + ".local.lst") << local;
        ASSERT_EQ(rc, 0) << c.id << "\n" << remoteLog;
        ASSERT_EQ(lrc, 0) << c.id << "\n" << log.text();
        EXPECT_NE(remoteLog.find(c.marker), std::string::npos) << c.id << ": the passes did not run in the database\n"
                                                                << remoteLog;
        EXPECT_EQ(remoteLog.find("WARNING"), std::string::npos) << c.id << "\n" << remoteLog;
        if (c.note) {
            EXPECT_NE(remoteLog.find(c.note), std::string::npos) << c.id << "\n" << remoteLog;
        } else {
            EXPECT_EQ(remoteLog.find("is a linear combination"), std::string::npos) << c.id << "\n" << remoteLog;
        }
        std::string upper = c.table;
        for (char& ch : upper) ch = (char)std::toupper((unsigned char)ch);
        auto same = [&](std::string s, const std::string& lib) {
            for (size_t p; (p = s.find(lib + "." + upper)) != std::string::npos;) s.replace(p, lib.size(), "LIB");
            return s;
        };
        expectSameListing(withoutRounding(same(remote, "TD")), withoutRounding(same(local, "LOC")), c.id);
        for (const auto& k : c.checks) {
            // The last such table: a selection's final model.
            const size_t from = remote.rfind(k.section);
            ASSERT_NE(from, std::string::npos) << c.id << ": no " << k.section << "\n" << remote;
            const double got = listed(remote, k.label, k.pos, from);
            // The listing prints four decimals.
            const double w = want(k.oracle, k.kind, k.key, k.v);
            EXPECT_NEAR(got, w, 0.5e-4 * std::max(1.0, std::fabs(w)) + 1e-12) << c.id << " " << k.label << "\n" << remote;
        }
    }
}
