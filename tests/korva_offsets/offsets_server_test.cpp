// Inputs whose spread is small beside their level in fits whose passes run in the database (a
// TERADATA table on the test's own server): the least-squares crossproducts from zav_ols, the
// likelihood's objective, gradient and Hessian from zav_korva. The sweeps that follow judge each
// column on its spread about the mean as on a local table: the estimates and standard errors
// (COVOUT) of R (tests/oracles/korva_offsets), and an exact combination left out with its NOTE.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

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
